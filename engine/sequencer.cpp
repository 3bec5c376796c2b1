// The sequencer: starts and stops play, and walks the current song through its
// order table, rows and ticks, one tick per call, in the play context's
// sequencer state.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "engine/arithmetic.h"
#include "engine/engine.h"
#include "engine/song_lookup.h"
#include "mixer/mixer.h"
#include "module/song.h"

using namespace engine_internal;

bool enginePlay(PlayContext& context, const Song* song, int32_t startOrder) {
    if (song == nullptr) return false;
    engineStop(context, song);
    EngineState& engine = context.engine;
    Voice* voices = context.mixer.voices;

    SequencerState& sequencer = engine.sequencer;
    sequencer = SequencerState{};
    sequencer.globalVolume = song->defaultGlobalVolume;
    sequencer.nextOrder = -1;
    sequencer.nextRow = -1;
    sequencer.speed = song->defaultSpeed;
    sequencer.order = startOrder > 0 && startOrder < song->songLength ? startOrder : 0;
    setTempo(context, song->defaultBpm);
    resetSongMemory(engine.memory, *song);
    engine.tickHook = sequencerTick;

    // Every play starts from silence: the mixed voices return to their state
    // after mixer set-up, so two plays of a song render the same frames.
    std::memset(static_cast<void*>(voices), 0, sizeof(Voice) * kMixedVoices);
    for (int i = 0; i < kMixedVoices; ++i) {
        voices[i].index = i;
        voices[i].step = 1;
    }

    const int32_t channelCount = atLeast(atMost(song->channelCount, kChannelCount), 0);
    mixerLimitVoices(context.mixer, channelCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        engine.channels[c] = Channel{};
        engine.channels[c].voice = &voices[c];
    }
    engine.playingRow = PlayingRow{};
    engine.tickRow = RowPosition{sequencer.order, 0};
    engine.tickOfRow = 0;

    engine.currentSong = song;
    engine.playPosition = PlayPosition{};
    engine.framesPlayed = 0;
    engine.pendingVoiceUpdates = 0;
    return true;
}

void resetSongMemory(SongMemory& memory, const Song& song) {
    memory.globalVolumeSlide = 0;
    std::memset(memory.finetunes, 0, sizeof memory.finetunes);
    const int32_t instruments = song.instruments == nullptr ? 0 : atMost(song.instrumentCount, kSampleSlots / kMaxSamplesPerInstrument);
    for (int32_t i = 0; i < instruments; ++i) {
        const Instrument& instrument = song.instruments[i];
        for (int j = 0; j < kMaxSamplesPerInstrument; ++j) {
            const Sample* sample = instrument.samples[j];
            if (sample != nullptr) memory.finetunes[i * kMaxSamplesPerInstrument + j] = sample->finetune;
        }
    }
}

bool engineStop(PlayContext& context, const Song* song) {
    if (song == nullptr) return false;
    context.engine.currentSong = nullptr;
    return true;
}

int32_t engineGetOrder(const PlayContext& context, const Song* song) {
    return song == nullptr ? 0 : context.engine.playPosition.order;
}

int32_t engineGetRow(const PlayContext& context, const Song* song) {
    return song == nullptr ? 0 : context.engine.playPosition.row;
}

int32_t engineGetTime(const PlayContext& context, const Song* song) {
    return song == nullptr ? 0 : static_cast<int32_t>(context.engine.playPosition.time);
}

void setTempo(PlayContext& context, int32_t bpm) {
    SequencerState& sequencer = context.engine.sequencer;
    sequencer.bpm = bpm;
    // A tick lasts 2.5 / BPM seconds. A BPM below 1 is taken as 1, and a tick
    // lasts at least one frame, so that rendering always moves on. Another
    // tempo factor than 1 divides the length, rounded down.
    const int64_t beats = bpm < 1 ? 1 : bpm;
    const int64_t rate = context.mixer.mixRate;
    const double factor = context.engine.tempoFactor;
    // (Positive: the cast rounds down. At factor 1 this is the integer
    // quotient: numerator and denominator are exact, and a quotient of
    // integers below 2^53 never rounds across a whole number.)
    const double scaled = 5.0 * double(rate) / (2.0 * double(beats) * factor);
    int64_t frames = scaled >= 0x1p62 ? INT64_MAX : static_cast<int64_t>(scaled);
    if (frames < 1) frames = 1;
    if (frames > INT32_MAX) frames = INT32_MAX;
    sequencer.samplesPerTick = static_cast<int32_t>(frames);
}

void engineSetTempoFactor(PlayContext& context, double factor) {
    context.engine.tempoFactor = factor;
    if (context.engine.currentSong != nullptr) setTempo(context, context.engine.sequencer.bpm);
}

void engineSetPitchFactor(PlayContext& context, double factor) {
    EngineState& engine = context.engine;
    if (engine.pitchFactor == factor) return;
    engine.pitchFactor = factor;
    // Every step kept is one of the old factor; every voice takes a new one.
    for (FrequencyMemo& memo : engine.linearFrequencyMemo) memo.stepRate = 0;
    for (FrequencyMemo& memo : engine.amigaFrequencyMemo) memo.stepRate = 0;
    engine.pendingVoiceUpdates = ~uint32_t{0};
}

RowPosition upcomingRow(const SequencerState& sequencer, const Song& song) {
    RowPosition p{sequencer.nextOrder >= 0 ? sequencer.nextOrder : sequencer.order,
                  sequencer.nextRow >= 0 ? sequencer.nextRow : sequencer.row};
    const int pattern = p.order >= 0 && p.order < kOrderTableSize ? song.orderTable[p.order] : -1;
    if (pattern >= 0 && pattern < song.patternCount && (p.row < 0 || p.row >= song.patterns[pattern].rowCount)) {
        p.row = 0;
    }
    return p;
}

namespace {

// One tick: the one place that decides which row plays next and when. Play
// and the timing alone differ only in what runs for each channel.
void stepSequencer(PlayContext& context, const Song* song, ChannelWork work) {
    EngineState& engine = context.engine;
    SequencerState& sequencer = engine.sequencer;
    engine.tickOfRow = sequencer.tick;
    if (sequencer.tick == 0) {
        engine.tickRow = upcomingRow(sequencer, *song);
        // Requests made on the previous row's first tick take effect now.
        if (sequencer.nextOrder >= 0) sequencer.order = sequencer.nextOrder;
        if (sequencer.nextRow >= 0) sequencer.row = sequencer.nextRow;
        processRow(context, song, work);
        if (sequencer.nextRow == -1) {
            // No jump or break: the next row, or the next order position
            // after the pattern's last row (a pattern loop has left row at
            // one before its start).
            sequencer.nextRow = add32(sequencer.row, 1);
            if (sequencer.nextRow >= rowCountAtOrder(song, sequencer.order)) {
                const int32_t following = sequencer.order + 1;
                sequencer.nextOrder = following < song->songLength ? following : song->restartPosition;
                sequencer.nextRow = 0;
            }
        }
    } else if (work == ChannelWork::kPlay) {
        // No effect steers the sequencer after a row's first tick.
        processTick(context, song);
    }

    sequencer.tick = add32(sequencer.tick, 1);
    if (sequencer.tick >= add32(sequencer.speed, sequencer.patternDelayTicks)) {
        sequencer.tick = 0;
        sequencer.patternDelayTicks = 0;
    }
}

}  // namespace

void sequencerTick(PlayContext& context, const Song* song) { stepSequencer(context, song, ChannelWork::kPlay); }

void sequencerTimingTick(PlayContext& context, const Song* song) { stepSequencer(context, song, ChannelWork::kTimingOnly); }

void silenceVoicesOf(PlayContext& context, const Song* song) {
    if (song == nullptr) return;
    Voice* voices = context.mixer.voices;
    if (song->instruments == nullptr) return;
    struct VoiceRef {
        const Sample* sample;
        int index;
    };
    VoiceRef refs[kVoiceCount];
    int refCount = 0;
    for (int i = 0; i < kVoiceCount; ++i) {
        if (voices[i].sample != nullptr && voices[i].sample != &emptySample) {
            refs[refCount++] = VoiceRef{voices[i].sample, i};
        }
    }
    if (refCount == 0) return;
    auto bySample = [](const VoiceRef& a, const VoiceRef& b) {
        return std::less<const Sample*>()(a.sample, b.sample);
    };
    std::sort(refs, refs + refCount, bySample);
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int j = 0; j < instrument.sampleCount; ++j) {
            const Sample* owned = instrument.samples[j];
            if (owned == nullptr) continue;
            auto range = std::equal_range(refs, refs + refCount, VoiceRef{owned, 0}, bySample);
            for (VoiceRef* ref = range.first; ref != range.second; ++ref) {
                voices[ref->index].sample = nullptr;
            }
        }
    }
}

void songDiscard(PlayContext& context, Song* song) {
    if (song == nullptr) return;
    silenceVoicesOf(context, song);
    songRelease(song);
}

bool songFree(PlayContext& context, Song* song) {
    if (song == nullptr) return false;
    engineStop(context, song);
    songDiscard(context, song);
    return true;
}
