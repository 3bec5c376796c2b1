// Builds small in-memory songs for tests, without the XM reader: a few
// channels, patterns of given row counts whose cells a test sets one by one,
// and one instrument with one looping sample. freeBuiltSong releases them.
// They play in a play context of the test's own (engine/context.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/context.h"
#include "engine/engine.h"
#include "mixer/mixer.h"
#include "module/song.h"

namespace testsong {

// Note numbers as stored in cells: C-0 is 1, B-7 is 96.
constexpr uint8_t note(int octave, int semitone) { return static_cast<uint8_t>(octave * 12 + semitone + 1); }
constexpr uint8_t kC4 = note(4, 0);  // 49, linear period 4608 with finetune 0
constexpr uint8_t kC5 = note(5, 0);  // 61, linear period 3840 with finetune 0
constexpr uint8_t kKeyOff = kNoteKeyOff;

// Effect numbers as stored in cells, written as the tracker shows them: '0'-'9', 'A'-'Z'.
constexpr uint8_t fx(char name) {
    return static_cast<uint8_t>(name <= '9' ? name - '0' : name - 'A' + 10);
}

constexpr uint32_t kSampleLength = 512;  // points of the built sample, all in its forward loop

struct Layout {
    int channels = 1;
    std::vector<int> patternRows = {64};
    std::vector<uint8_t> orders = {};  // empty: one order per pattern, in pattern order
    int restartPosition = 0;
    bool linearFrequencies = true;
};

// A song with the layout's channels, patterns and orders, speed 6, BPM 125,
// global volume 64. Its one instrument (number 1)
// maps every note to one 16-bit sample: 512 points, eight periods of a
// triangle wave, looping forward over all of them, volume 64, panning 128,
// finetune and relative note 0; no envelopes, no auto-vibrato, fade-out 0.
inline Song* buildSong(const Layout& layout = Layout{}) {
    Song* song = new Song();
    song->channelCount = static_cast<int16_t>(layout.channels);
    song->patternCount = static_cast<int32_t>(layout.patternRows.size());
    song->patterns = new Pattern[layout.patternRows.size()]();
    for (size_t p = 0; p < layout.patternRows.size(); ++p) {
        const int rows = layout.patternRows[p];
        song->patterns[p].rowCount = rows;
        song->patterns[p].cells = new NoteCell[static_cast<size_t>(rows) * layout.channels]();
    }
    std::vector<uint8_t> orders = layout.orders;
    if (orders.empty()) {
        for (size_t p = 0; p < layout.patternRows.size(); ++p) orders.push_back(static_cast<uint8_t>(p));
    }
    song->songLength = static_cast<int16_t>(orders.size());
    int highest = -1;
    for (size_t o = 0; o < orders.size(); ++o) {
        song->orderTable[o] = orders[o];
        if (orders[o] > highest) highest = orders[o];
    }
    song->usedPatternCount = highest + 1;
    song->restartPosition = static_cast<int16_t>(layout.restartPosition);
    song->flags = layout.linearFrequencies ? kSongLinearFrequencies : 0;
    song->defaultSpeed = 6;
    song->defaultBpm = 125;
    song->defaultGlobalVolume = 64;

    Sample* sample = new Sample();
    sample->data = new int16_t[kSampleLength + kSampleSparePoints]();
    for (uint32_t i = 0; i < kSampleLength; ++i) {
        const int32_t phase = static_cast<int32_t>(i % 64);
        const int32_t rise = phase < 32 ? phase : 64 - phase;
        sample->data[i] = static_cast<int16_t>(rise * 1000 - 16000);
    }
    sample->data[kSampleLength] = sample->data[0];  // guard point of the forward loop
    sample->length = kSampleLength;
    sample->loopStart = 0;
    sample->loopLength = kSampleLength;
    sample->volume = 64;
    sample->pan = 128;
    sample->bits = 16;
    sample->loopMode = kLoopForward;

    song->instrumentCount = 1;
    song->instruments = new Instrument[1]();
    Instrument& instrument = song->instruments[0];
    instrument.sampleCount = 1;
    instrument.samples[0] = sample;
    for (int s = 1; s < kMaxSamplesPerInstrument; ++s) instrument.samples[s] = &emptySample;
    return song;
}

// Releases a song made by buildSong. Like the engine's songFree, it stops the
// context's engine when the song is current there and silences the context's
// voices that play its samples.
inline void freeBuiltSong(PlayContext& context, Song* song) {
    if (song == nullptr) return;
    if (context.engine.currentSong == song) engineStop(context, song);
    for (Voice& voice : context.mixer.voices) {
        for (int16_t i = 0; i < song->instrumentCount; ++i) {
            const Instrument& instrument = song->instruments[i];
            for (int32_t s = 0; s < instrument.sampleCount; ++s) {
                if (voice.sample == instrument.samples[s]) voice.sample = nullptr;
            }
        }
    }
    for (int32_t p = 0; p < song->patternCount; ++p) delete[] song->patterns[p].cells;
    delete[] song->patterns;
    for (int16_t i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.sampleCount; ++s) {
            delete[] instrument.samples[s]->data;
            delete instrument.samples[s];
        }
    }
    delete[] song->instruments;
    delete song;
}

inline NoteCell& cellAt(Song* song, int pattern, int row, int channel) {
    return song->patterns[pattern].cells[row * song->channelCount + channel];
}

// Sets a cell: note, instrument, volume byte, effect, parameter.
inline void setCell(Song* song, int pattern, int row, int channel, NoteCell cell) {
    cellAt(song, pattern, row, channel) = cell;
}

inline Instrument& builtInstrument(Song* song) { return song->instruments[0]; }
inline Sample& builtSample(Song* song) { return *song->instruments[0].samples[0]; }

// Gives the built instrument a volume envelope (on, plus the given extra flag
// bits) with the points (position, value) in order.
inline void setVolumeEnvelope(Song* song, std::initializer_list<EnvelopePoint> points, uint8_t extraFlags = 0,
                              uint8_t sustain = 0) {
    Instrument& instrument = builtInstrument(song);
    int i = 0;
    for (const EnvelopePoint& point : points) instrument.volumePoints[i++] = point;
    instrument.volumePointCount = static_cast<uint8_t>(i);
    instrument.volumeSustain = sustain;
    instrument.volumeEnvelopeFlags = static_cast<uint8_t>(kEnvelopeOn | extraFlags);
}

}  // namespace testsong
