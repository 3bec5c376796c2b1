// Small fixtures for the mixer tests: samples laid out as the XM reader lays
// them out (points, guard point at the loop end, spare points, in a buffer of
// exactly that size so that the sanitizer build catches any stray read), and
// voices set up to play them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/context.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/voice_mixer.h"
#include "module/song.h"

struct TestSample {
    std::unique_ptr<int16_t[]> points;
    Sample sample{};
};

// A sample of the given points. loopLength 0 makes a sample without a loop.
inline std::unique_ptr<TestSample> makeSample(const std::vector<int16_t>& points,
                                              LoopMode mode = kLoopNone, uint32_t loopStart = 0,
                                              uint32_t loopLength = 0) {
    auto s = std::make_unique<TestSample>();
    const auto length = static_cast<uint32_t>(points.size());
    if (mode == kLoopNone || loopLength == 0) {
        mode = kLoopNone;
        loopStart = 0;
        loopLength = length;
    }
    s->points.reset(new int16_t[length + kSampleSparePoints]());
    std::memcpy(s->points.get(), points.data(), length * sizeof(int16_t));
    const uint32_t end = loopStart + loopLength;
    if (mode == kLoopForward) s->points[end] = s->points[loopStart];
    if (mode == kLoopPingPong) s->points[end] = s->points[end - 1];
    s->sample.data = length > 0 ? s->points.get() : nullptr;
    s->sample.length = length;
    s->sample.loopStart = loopStart;
    s->sample.loopLength = loopLength;
    s->sample.loopMode = mode;
    s->sample.bits = 16;
    return s;
}

// Points 0, 256, 512, ...: a point's value tells where it was read, and the
// interpolated value at position p is exactly 256 * p.
inline std::vector<int16_t> rampPoints(int count) {
    std::vector<int16_t> points(count);
    for (int i = 0; i < count; ++i) points[i] = static_cast<int16_t>(256 * i);
    return points;
}

// Volumes with no ramp pending: the voice sounds at its targets at once.
inline void setSteadyVolumes(Voice& voice, int32_t target0, int32_t target1) {
    voice.targetVolume0 = voice.lastTargetVolume0 = target0;
    voice.targetVolume1 = voice.lastTargetVolume1 = target1;
    voice.rampVolume0 = target0 * 256;
    voice.rampVolume1 = target1 * 256;
    voice.rampStep0 = voice.rampStep1 = 0.0f;
    voice.rampFramesLeft = 0;
}

// Starts one of the mixer's voices on a sample at a 32.32 position and step,
// moving forward.
inline Voice& startVoice(MixerState& mixer, int index, Sample& sample, uint32_t step, uint32_t stepFraction = 0,
                         uint32_t position = 0, uint32_t positionFraction = 0) {
    Voice& voice = mixer.voices[index];
    voice.sample = &sample;
    voice.step = step;
    voice.stepFraction = stepFraction;
    voice.samplePosition = position;
    voice.samplePositionFraction = positionFraction;
    voice.direction = kForward;
    setSteadyVolumes(voice, 255, 0);
    return voice;
}

inline uint64_t positionOf(const Voice& voice) {
    return (uint64_t{voice.samplePosition} << 32) | voice.samplePositionFraction;
}

// Gains as the mixing rules define them, worked out apart from the mixer: a
// steady volume's (volume / 255), a ramp volume's (8 fraction bits, then
// / 255), and the per-frame increment of a ramp over `diff` volume steps.
inline float gainOfVolume(int32_t volume) {
    const float oneOver255 = 1.0f / 255.0f;
    return static_cast<float>(volume * double{oneOver255});
}
inline float gainOfRampVolume(int32_t rampVolume) {
    const float oneOver255 = 1.0f / 255.0f;
    const float oneOver256 = 1.0f / 256.0f;
    return static_cast<float>(rampVolume * double{oneOver256} * double{oneOver255});
}
inline float rampIncrement(const MixerState& mixer, int32_t diff) {
    const float oneOver255 = 1.0f / 255.0f;
    return static_cast<float>(diff * double{oneOver255} * double{mixer.inverseRampLength});
}

// Every mixer test starts from a play context of its own whose mixer is
// freshly set up at 44100 Hz, with no current song.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mixerInit(mixer, 44100, 1024)); }

    // startVoice on this test's mixer.
    Voice& startVoice(int index, Sample& sample, uint32_t step, uint32_t stepFraction = 0,
                      uint32_t position = 0, uint32_t positionFraction = 0) {
        return ::startVoice(mixer, index, sample, step, stepFraction, position, positionFraction);
    }

    // Mixes the voices into `frames` frames that hold `fill` before.
    std::vector<float> mix(int32_t frames, float fill = 0.0f) {
        std::vector<float> out(2 * static_cast<size_t>(frames), fill);
        mixVoices(mixer, out.data(), frames);
        return out;
    }

    // Large: on the heap, value-initialised.
    std::unique_ptr<PlayContext> ownedContext = std::make_unique<PlayContext>();
    PlayContext& context = *ownedContext;
    MixerState& mixer = context.mixer;
};
