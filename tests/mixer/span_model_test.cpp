// The mixer against a span-by-span model of the mixing rules, on every mixer
// path: random voices on random samples, with ramps under way, running and
// newly set up, and targets, pitches and notes changed between calls, must give
// the same floats and leave the same voice state, to the bit. Where the
// frame-by-frame model (voice_model_test.cpp) checks positions, this one
// checks the ramps and the spans they cut.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/voice_mixer.h"
#include "mixer_fixture.h"

namespace {

// Mixes the same voices twice, once with the mixer and once with SpanModel, and demands equal bits
// in the floats and in the voice state. In the model, mixVoice takes the span from
// framesToBoundary, cuts it where a ramp ends, adds its frames to the buffer, then wraps, reflects
// or ends the voice, and goes round until the call's frames are used up. Several calls follow each
// other on the same voices, so what one call stores decides what the next one does. Changes
// between calls are made on the model's voices and copied to the mixer's, which keeps the two in
// step.
constexpr uint64_t kPoint = uint64_t{1} << 32;

// One voice mixed span by span as the mixing rules describe them: frames to
// the boundary counted exactly; the ramp set up or continued; pairs of frames
// at the steady gains and an odd last frame on the ramp path, or every frame
// on the ramp path; the ramp's bookkeeping; then a forward wrap one loop
// length at a time, or ping-pong reflections one at a time, or the end.
struct SpanModel {
    // The smallest k >= 1 after which position B + k*e + (s & 1) has reached
    // the boundary (B: the position with its lowest bit cleared; e: the
    // signed step s with its lowest bit cleared); 0 when it is there already.
    static uint64_t framesToBoundary(const Voice& v, const Sample& s) {
        const uint64_t position = positionOf(v);
        const uint64_t step = (uint64_t{v.step} << 32) | v.stepFraction;
        const uint64_t base = position & ~uint64_t{1};
        const uint64_t carry = step & 1;
        auto framesFor = [](uint64_t distance, uint64_t perFrame) {
            return distance / perFrame + (distance % perFrame != 0 ? 1 : 0);
        };
        if (v.direction != kBackward) {
            const uint64_t end = uint64_t{s.loopStart + s.loopLength} << 32;
            if (position >= end) return 0;
            // The lowest bit is cleared before each step, so the step's odd bit does not add up
            // over the frames: a frame gains step - carry, and the carry counts once. From
            // position 0 at step 1.5 with the end at point 6 this gives 6 / 1.5 = 4 frames.
            const uint64_t advance = step - carry;
            // Steps of 0 and 2^-32 land here. They gain nothing from frame to frame, so the end is
            // not reached, and framesFor would divide by zero.
            if (advance == 0) return UINT64_MAX;
            return framesFor(end - carry - base, advance);  // base + carry < end: at least 1
        }
        const uint64_t start = uint64_t{s.loopStart} << 32;
        if (position <= start) return 0;
        if (step == 0) return UINT64_MAX;
        // Each frame loses step + carry; the one step that would overflow it
        // reaches the start at once.
        if (step == UINT64_MAX || base + carry <= start) return 1;
        // With the start at 3:0, position 3:8 and a step of 3 * 2^-32, the distance is 8 + 1 = 9
        // and a frame loses 4, so 3 frames: 3:5, 3:1, then below the start.
        return framesFor(base + carry - start, step + carry);
    }

    // Handles one of the two gains. Without a difference, increment and rampCount stay as the
    // caller had them: if the other gain needs a ramp, this one runs along with an increment of 0;
    // if neither does, the span is steady.
    static void setUpRamp(const MixerState& mixer, int32_t target, int32_t& lastTarget, int32_t rampVolume,
                          float& rampStep, float& increment, int32_t& rampCount) {
        lastTarget = target;
        // Ramp volumes count in 1/256 of a volume step and only their whole part is compared: for
        // target 100 and ramp volume 25800, 25800 / 256 = 100, so there is no ramp although the
        // volume is 200/256 off.
        const int32_t diff = target - rampVolume / 256;
        if (diff != 0) {
            increment = rampIncrement(mixer, diff);
            rampStep = increment;
            rampCount = mixer.rampLength;
        } else {
            rampStep = 0.0f;
        }
    }

    // Expects at least one frame. Changes the voice in place and adds to out, two floats a frame;
    // what follows the end of the voice keeps its contents.
    static void mixVoice(const MixerState& mixer, Voice& v, float* out, int32_t frames) {
        int32_t remaining = frames;
        while (v.sample != nullptr) {
            const Sample& s = *v.sample;
            int32_t span = remaining;
            bool boundary = false;
            const uint64_t n = framesToBoundary(v, s);
            // Equality counts as a boundary: a span that reaches it with the call's last frame is
            // wrapped in this call, not in the next. A voice already there gets a span of 0
            // frames.
            if (n <= static_cast<uint64_t>(span)) {
                span = static_cast<int32_t>(n);
                boundary = true;
            }

            int32_t rampCount = 0;
            float inc0 = 0.0f, inc1 = 0.0f;
            // A ramp goes on only while both targets are unchanged; a change in either sets up
            // both anew from the volumes reached. A voice with no ramp frames left is checked too,
            // which is how a triggered note with zeroed ramp volumes fades in.
            if (v.rampFramesLeft != 0 && v.targetVolume0 == v.lastTargetVolume0 &&
                v.targetVolume1 == v.lastTargetVolume1) {
                rampCount = v.rampFramesLeft;
                inc0 = v.rampStep0;
                inc1 = v.rampStep1;
            } else {
                setUpRamp(mixer, v.targetVolume0, v.lastTargetVolume0, v.rampVolume0, v.rampStep0, inc0, rampCount);
                setUpRamp(mixer, v.targetVolume1, v.lastTargetVolume1, v.rampVolume1, v.rampStep1, inc1, rampCount);
            }
            // Kept so that the end of a ramp can be told from the boundary once the span has been
            // cut.
            int32_t spanBeforeRamp = span;
            if (rampCount > 0) {
                v.rampFramesLeft = rampCount;
                if (span > rampCount) span = rampCount;
            }

            const double g0 = gainOfVolume(v.targetVolume0);
            const double g1 = gainOfVolume(v.targetVolume1);
            double r0 = gainOfRampVolume(v.rampVolume0);
            double r1 = gainOfRampVolume(v.rampVolume1);
            const uint64_t magnitude = (uint64_t{v.step} << 32) | v.stepFraction;
            // Backward, the step is negated modulo 2^64, so the same addition moves either way.
            const uint64_t step = v.direction == kBackward ? 0 - magnitude : magnitude;
            uint64_t position = positionOf(v);
            auto frame = [&](double gain0, double gain1) {
                const auto i = static_cast<uint32_t>(position >> 32);
                const auto f = static_cast<uint32_t>(position);
                // The halving drops the lowest bit, leaving 31 bits: fraction 0xC0000001 gives
                // 0x60000000 * 2^-31 = 0.75.
                const double t = (f / 2) * 0x1p-31;
                const double a = s.data[i];
                // The index is widened so that adding 1 cannot wrap. At the last point this reads
                // data[end], so the data must go on one point past the end.
                const double b = s.data[uint64_t{i} + 1];
                const double point = a + t * (b - a);
                // The sum is formed in double and rounded to float once; rounding the product
                // first could change the last bit.
                out[0] = static_cast<float>(out[0] + point * gain0);
                out[1] = static_cast<float>(out[1] + point * gain1);
                position = (position & ~uint64_t{1}) + step;
                out += 2;
            };
            if (rampCount > 0) {
                for (int32_t k = 0; k < span; ++k) {
                    // The gain is used before it is advanced, so a ramp's first frame sounds at
                    // the volume already reached.
                    frame(r0, r1);
                    r0 += inc0;
                    r1 += inc1;
                }
            } else {
                // A span of 7 gives three pairs at the target's gain; the seventh frame takes the
                // ramp volume's gain, which differs when that volume is slightly off its target.
                for (int32_t k = 0; k + 1 < span; k += 2) {
                    frame(g0, g1);
                    frame(g0, g1);
                }
                if (span & 1) frame(r0, r1);
            }
            v.samplePosition = static_cast<uint32_t>(position >> 32);
            v.samplePositionFraction = static_cast<uint32_t>(position);
            remaining -= span;

            if (rampCount > 0) {
                // With no frames mixed the stored volumes must stay untouched, even though the
                // ramp has just been set up.
                if (span > 0) {
                    // Turns the gain back into a ramp volume, to the nearest: 0.5 * 255 * 256 =
                    // 32640.
                    v.rampVolume0 = static_cast<int32_t>(std::nearbyint(r0 * 255.0 * 256.0));
                    v.rampVolume1 = static_cast<int32_t>(std::nearbyint(r1 * 255.0 * 256.0));
                }
                rampCount -= span;
                v.rampFramesLeft = rampCount;
                if (rampCount == 0) {
                    v.rampStep0 = v.rampStep1 = 0.0f;
                    // Set exactly on the target, since the summed increments are rounded and may
                    // end slightly beside it.
                    v.rampVolume0 = v.targetVolume0 * 256;
                    v.rampVolume1 = v.targetVolume1 * 256;
                    // The ramp cut the span short, so the boundary found above is not reached yet.
                    // With 200 frames to it and 128 of ramp, the next pass counts the other 72
                    // afresh.
                    if (span < spanBeforeRamp) continue;
                }
            }
            if (!boundary) return;
            const uint32_t end = s.loopStart + s.loopLength;
            if (s.loopMode & kLoopForward) {
                // A long step may overshoot by several lengths: in a loop of 4 points from point
                // 2, 13 goes to 9 and then to 5. The fraction is kept.
                v.samplePosition -= s.loopLength;
                while (v.samplePosition >= end) v.samplePosition -= s.loopLength;
            } else if (s.loopMode & kLoopPingPong) {
                reflect(v, s);
            } else {
                v.sample = nullptr;
                v.samplePosition = v.samplePositionFraction = 0;
                return;
            }
            // A further pass would have no frames to mix but could still reflect a position
            // resting exactly on the loop start.
            if (remaining == 0) return;
        }
    }

    // Both reflections mirror at the boundary and take off 2^-32. In a loop from 2 to 6, position
    // 13 becomes -1 - 2^-32 at the end, then exactly 5, moving forward, at the start.
    static void reflect(Voice& v, const Sample& s) {
        const uint32_t end = s.loopStart + s.loopLength;
        uint64_t p = positionOf(v);
        auto atEnd = [&] {
            p = ((uint64_t{end} << 32) - p) + ((uint64_t{end - 1} << 32) | 0xFFFFFFFFu);
            v.direction = kBackward;
        };
        auto atStart = [&] {
            // From a loop starting at point 0, reached exactly there: 0:0.
            const bool negative = s.loopStart == 0 && p == 0;
            p = (((uint64_t{s.loopStart - 1} << 32) | 0xFFFFFFFFu) - p) + (uint64_t{s.loopStart} << 32);
            if (negative) p = 0;
            v.direction = kForward;
        };
        // The first reflection is unconditional because the caller has found the boundary reached.
        // The loop below compares whole points and would miss a backward position exactly on the
        // start.
        if (v.direction == kBackward) {
            atStart();
        } else {
            atEnd();
        }
        for (;;) {
            // Read as signed, since a position below point 0 has wrapped to a huge unsigned value.
            const int64_t whole = static_cast<int32_t>(p >> 32);
            if (v.direction == kBackward && whole < int64_t{s.loopStart}) {
                atStart();
            } else if (v.direction != kBackward && whole >= int64_t{end}) {
                atEnd();
            } else {
                break;
            }
        }
        v.samplePosition = static_cast<uint32_t>(p >> 32);
        v.samplePositionFraction = static_cast<uint32_t>(p);
    }

    static void mixVoices(const MixerState& mixer, Voice* modelVoices, float* buffer, int32_t frames) {
        if (frames < 1) return;
        // The order of the voices matters: each addition rounds to float, so another order could
        // give other bits.
        for (int i = 0; i < kMixedVoices; ++i) {
            if (modelVoices[i].sample != nullptr) mixVoice(mixer, modelVoices[i], buffer, frames);
        }
    }
};

// Returns the names of the differing groups, or an empty string when the voices agree.
std::string voiceDifference(const Voice& a, const Voice& b) {
    std::string d;
    auto check = [&](const char* name, bool same) {
        if (!same) d += std::string(" ") + name;
    };
    check("sample", a.sample == b.sample);
    check("position", positionOf(a) == positionOf(b));
    check("direction", a.direction == b.direction);
    check("lastTargetVolume", a.lastTargetVolume0 == b.lastTargetVolume0 &&
                                  a.lastTargetVolume1 == b.lastTargetVolume1);
    check("rampVolume", a.rampVolume0 == b.rampVolume0 && a.rampVolume1 == b.rampVolume1);
    // Compared as bytes, so 0.0 and -0.0 count as different.
    check("rampStep", std::memcmp(&a.rampStep0, &b.rampStep0, sizeof(float)) == 0 &&
                          std::memcmp(&a.rampStep1, &b.rampStep1, sizeof(float)) == 0);
    check("rampFramesLeft", a.rampFramesLeft == b.rampFramesLeft);
    // Fields that mixing does not write in the model; a difference means the mixer changed one.
    check("rest", a.index == b.index && a.targetVolume0 == b.targetVolume0 &&
                      a.targetVolume1 == b.targetVolume1 && a.step == b.step &&
                      a.stepFraction == b.stepFraction);
    return d;
}

class SpanModelTest : public MixerTest, public ::testing::WithParamInterface<MixerPath> {};

TEST_P(SpanModelTest, RandomVoicesWithRunningRampsMatchTheModel) {
    mixer.path = GetParam();
    // The fixed seed gives both mixer paths the same voices and calls.
    std::mt19937_64 rng(0x5EED0F11);
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
    auto volume = [&]() -> int32_t {
        switch (pick(4)) {
            case 0: return 0;
            case 1: return 255;
            default: return static_cast<int32_t>(pick(256));
        }
    };
    // Covers steps of a few 2^-32, where the lowest bit decides; steps below one point; 1 to 4
    // points; up to 200 points, which cross short loops many times; and simple ratios such as 3/2,
    // which tend to land on or next to a boundary.
    auto randomStep = [&]() -> uint64_t {
        switch (pick(5)) {
            case 0: return pick(4);
            case 1: return pick(kPoint);
            case 2: return kPoint + pick(3 * kPoint);
            case 3: return pick(200) * kPoint + pick(kPoint);
            default: return (pick(3) + 1) * kPoint / (pick(7) + 1);
        }
    };
    // The rate sets the ramp length, for example 128 frames at 44100 Hz and 139 at 48000 Hz.
    const int32_t rates[] = {44100, 48000, 22050, 8000, 345, 96000};

    for (int round = 0; round < 400; ++round) {
        ASSERT_TRUE(mixerInit(mixer, rates[pick(6)], 1024));
        std::vector<std::unique_ptr<TestSample>> samples;
        for (int k = 0; k < 6; ++k) {
            // A quarter of the samples have 1 to 3 points, so that one step can cross the whole
            // loop.
            std::vector<int16_t> points(1 + pick(pick(4) == 0 ? 3 : 48));
            for (auto& p : points) p = static_cast<int16_t>(rng());
            const auto length = static_cast<uint32_t>(points.size());
            const LoopMode modes[] = {kLoopNone, kLoopForward, kLoopPingPong};
            const LoopMode mode = modes[pick(3)];
            const auto loopStart = static_cast<uint32_t>(pick(2) ? 0 : pick(length));
            // At least 1 and within the sample; a wrap by a length of 0 would never end.
            const auto loopLength = static_cast<uint32_t>(1 + pick(length - loopStart));
            samples.push_back(makeSample(points, mode, loopStart, loopLength));
        }
        // Starts a note the way the ramps see it: volumes and count go to zero while targets, last
        // targets and step stay. One start in four may lie up to 2 points past the end.
        auto trigger = [&](Voice& v) {
            Sample& s = samples[pick(samples.size())]->sample;
            v.sample = &s;
            v.samplePosition = static_cast<uint32_t>(pick(4) ? 0 : pick(s.length + 3));
            v.samplePositionFraction = 0;
            v.direction = kForward;
            v.rampVolume0 = v.rampVolume1 = 0;
            v.rampFramesLeft = 0;
        };
        const int used = pick(2) ? 1 : kMixedVoices;
        for (int i = 0; i < used; ++i) {
            Voice& v = mixer.voices[i];
            if (pick(8) == 0) continue;
            trigger(v);
            const Sample& s = *v.sample;
            const uint64_t step = randomStep();
            v.step = static_cast<uint32_t>(step >> 32);
            v.stepFraction = static_cast<uint32_t>(step);
            const uint64_t end = uint64_t{s.loopStart + s.loopLength} << 32;
            // May lie at or past the end, which makes the first span one of no frames.
            v.samplePosition = static_cast<uint32_t>(pick(end + 2 * kPoint) >> 32);
            v.samplePositionFraction = static_cast<uint32_t>(rng());
            if ((s.loopMode & kLoopPingPong) && pick(2)) {
                v.direction = kBackward;
                const uint64_t start = uint64_t{s.loopStart} << 32;
                // A third of these start on the loop start or 2^-32 above it, the edge cases of
                // the backward count.
                const uint64_t p = pick(3) == 0 ? start + pick(2) : start + pick(end - start);
                v.samplePosition = static_cast<uint32_t>(p >> 32);
                v.samplePositionFraction = static_cast<uint32_t>(p);
            }
            v.targetVolume0 = volume();
            v.targetVolume1 = volume();
            v.lastTargetVolume0 = pick(3) ? v.targetVolume0 : volume();
            v.lastTargetVolume1 = pick(3) ? v.targetVolume1 : volume();
            v.rampVolume0 = pick(3) ? v.targetVolume0 * 256 : static_cast<int32_t>(pick(65281));
            v.rampVolume1 = pick(3) ? v.targetVolume1 * 256 : static_cast<int32_t>(pick(65281));
            if (pick(2)) {  // a ramp under way
                // The count is drawn independently of the distance left, so a ramp may run out
                // well short of its target and must then jump to it.
                v.rampFramesLeft = 1 + static_cast<int32_t>(pick(mixer.rampLength));
                v.rampStep0 = rampIncrement(mixer, v.lastTargetVolume0 - v.rampVolume0 / 256);
                v.rampStep1 = rampIncrement(mixer, v.lastTargetVolume1 - v.rampVolume1 / 256);
            }
        }
        Voice model[kMixedVoices];
        std::memcpy(model, mixer.voices, sizeof model);

        for (int call = 0; call < 8; ++call) {
            // Short calls of 0 to 8 frames are mixed with longer ones; a call of 0 must change
            // nothing.
            const auto frames = static_cast<int32_t>(pick(3) == 0 ? pick(9) : 1 + pick(400));
            // The two extra floats lie past the last frame and are compared as well, which shows a
            // write beyond the end.
            std::vector<float> got(2 * static_cast<size_t>(frames) + 2);
            // Multiples of 1/8 from -1250 to 1250, so mixing has to add to the buffer rather than
            // overwrite it.
            for (auto& f : got) f = static_cast<float>(static_cast<int32_t>(pick(20001)) - 10000) / 8.0f;
            std::vector<float> want = got;
            mixVoices(mixer, got.data(), frames);
            SpanModel::mixVoices(mixer, model, want.data(), frames);
            SCOPED_TRACE(::testing::Message() << "round " << round << ", call " << call << " of "
                                              << frames << " frames at " << mixer.mixRate << " Hz");
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(float)), 0)
                    << "float " << i << ": " << got[i] << ", the model gives " << want[i];
            }
            for (int i = 0; i < kMixedVoices; ++i) {
                const std::string d = voiceDifference(mixer.voices[i], model[i]);
                ASSERT_TRUE(d.empty()) << "voice " << i << " differs in" << d;
            }
            // What the voice update does between calls: new targets, a new
            // pitch, a new note.
            for (int i = 0; i < used; ++i) {
                Voice& m = model[i];
                // Eight cases in twelve change nothing, which lets ramps run on across calls.
                switch (pick(12)) {
                    case 0: m.targetVolume0 = volume(); break;
                    case 1: m.targetVolume1 = volume(); break;
                    case 2: {
                        const uint64_t step = randomStep();
                        m.step = static_cast<uint32_t>(step >> 32);
                        m.stepFraction = static_cast<uint32_t>(step);
                        break;
                    }
                    case 3: trigger(m); break;
                    default: break;
                }
                mixer.voices[i] = m;
            }
        }
        // The voices may still point into samples, which are freed when the round ends, so the
        // mixer is set up anew first.
        mixerInit(mixer, 44100, 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SpanModelTest,
                         ::testing::Values(MixerPath::Reference, MixerPath::Fast),
                         [](const ::testing::TestParamInfo<MixerPath>& info) {
                             return info.param == MixerPath::Reference ? "Reference" : "Fast";
                         });

}  // namespace
