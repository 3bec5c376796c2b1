// The module's facts: its info, instruments, samples, patterns and cells,
// and how loud each channel sounds now.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "engine/context.h"
#include "engine/song_lookup.h"
#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

namespace {

// Takes a fixed-size name field that need not end in a zero byte: it stops at the first zero or
// after `size` bytes, then drops trailing spaces. The terminator comes on top, so `to` needs
// `size` + 1 bytes. With `size` 4, "ab  " is cut from length 4 to 2 and ends at to[2]; a field of
// spaces alone gives an empty string.
void copyText(char* to, const char* from, size_t size) {
    size_t length = 0;
    while (length < size && from[length] != '\0') ++length;
    while (length > 0 && from[length - 1] == ' ') --length;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Slots that are null or point to the shared `emptySample` don't count. Only the upper bound is
// tested here, so a caller must rule out a negative slot itself.
bool isSample(const Instrument& instrument, int slot) {
    return slot < instrument.sampleCount && instrument.samples[slot] != nullptr &&
           instrument.samples[slot] != &emptySample;
}

// The number of a sample among all the song's samples, instrument by
// instrument.
int sampleIndex(const Song& song, int instrument, int slot) {
    int index = 0;
    for (int i = 0; i <= instrument && i < song.instrumentCount; ++i) {
        // Earlier instruments count in full, the last one only below `slot`. If instrument 0 has
        // two samples and slot 0 of instrument 1 is filled, slot 1 of instrument 1 gets 2 + 1 = 3.
        // Running to the maximum is fine because isSample refuses slots from `sampleCount` on.
        const int end = i == instrument ? slot : kMaxSamplesPerInstrument;
        for (int j = 0; j < end; ++j) index += isSample(song.instruments[i], j) ? 1 : 0;
    }
    return index;
}

// Asks for the index just past the last instrument, which is the total.
int countSamples(const Song& song) { return song.instrumentCount > 0 ? sampleIndex(song, song.instrumentCount, 0) : 0; }

// The message in UTF-8: the instrument names, a line each, without trailing
// spaces or trailing empty lines.
std::string messageOf(const Song& song) {
    std::string message;
    size_t kept = 0;  // the message without its trailing empty lines
    // Room for three UTF-8 bytes per byte of the name, and the terminator.
    char line[3 * kInstrumentNameBytes + 1];
    const int codePage = codePageOfTracker(song.trackerName, kTrackerNameBytes);
    for (int i = 0; i < song.instrumentCount; ++i) {
        char name[kInstrumentNameBytes + 1];
        copyText(name, song.instruments[i].name, kInstrumentNameBytes);
        const long length = tramuxm_text_to_utf8(name, kInstrumentNameBytes, codePage, line, sizeof line);
        if (i > 0) message += '\n';
        // An empty name, or one that gives no text, still has its line break but leaves `kept`
        // where it was. Names "A", "", "B", "" build "A\n\nB\n" with `kept` at 4, so the resize
        // below leaves "A\n\nB": inner empty lines stay, trailing ones go.
        if (length > 0) {
            message.append(line, static_cast<size_t>(length));
            kept = message.size();
        }
    }
    message.resize(kept);
    return message;
}

}  // namespace

namespace library_internal {

// The pattern that an order of the song plays, or null for an order outside it.
const Pattern* patternOf(const Song& song, int order) {
    if (order < 0 || order >= song.songLength) return nullptr;
    return engine_internal::patternAtOrder(&song, order);
}


}  // namespace library_internal

extern "C" {

int tramuxm_get_info(const tramuxm_player* player, tramuxm_info* info) {
    if (player == nullptr || info == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // Must come before measure(): it takes a newly set tempo factor and forgets measurements made
    // at another one, so the pass length below fits the current tempo. It writes to the player
    // despite the const pointer, so this call must not overlap with rendering in another thread.
    followTempoFactor(*player);
    // On failure the caller's struct is still untouched, as it is cleared only after this.
    if (const int code = measure(*player, false)) return code;
    const Song& song = *player->song;
    *info = tramuxm_info{};
    copyText(info->name, song.name, kModuleNameBytes);
    copyText(info->tracker, song.trackerName, kTrackerNameBytes);
    info->channels = song.channelCount;
    info->orders = song.songLength;
    info->restart = song.restartPosition;
    info->patterns = song.patternCount;
    info->instruments = song.instrumentCount > 0 ? song.instrumentCount : 0;
    info->samples = countSamples(song);
    info->linear = (song.flags & kSongLinearFrequencies) != 0;
    info->speed = song.defaultSpeed;
    info->bpm = song.defaultBpm;
    info->pass_frames = player->passFrames;
    info->pass_seconds = static_cast<double>(player->passFrames) / player->rate;
    info->pass_cut = player->passCut ? 1 : 0;
    info->code_page = codePageOfTracker(song.trackerName, kTrackerNameBytes);
    return TRAMUXM_OK;
}

int tramuxm_get_instrument(const tramuxm_player* player, int instrument, char name[23]) {
    if (player == nullptr || name == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    if (instrument < 0 || instrument >= song.instrumentCount) return TRAMUXM_ERROR_ARGUMENT;
    const Instrument& record = song.instruments[instrument];
    // The caller's 23 bytes must hold kInstrumentNameBytes and the terminator.
    copyText(name, record.name, kInstrumentNameBytes);
    // Counts slots, including those without a sample, so tramuxm_get_sample may refuse some
    // indexes below this number.
    return record.sampleCount;
}

int tramuxm_get_sample(const tramuxm_player* player, int instrument, int sample, tramuxm_sample* out) {
    if (player == nullptr || out == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    if (instrument < 0 || instrument >= song.instrumentCount) return TRAMUXM_ERROR_ARGUMENT;
    const Instrument& record = song.instruments[instrument];
    // The test for a negative index has to come first, since isSample would index the array with
    // it.
    if (sample < 0 || !isSample(record, sample)) return TRAMUXM_ERROR_ARGUMENT;
    const Sample& s = *record.samples[sample];
    *out = tramuxm_sample{};
    copyText(out->name, s.name, kSampleNameBytes);
    // Without a loop bit the loop fields are reported as 0, whatever the sample has stored in
    // them.
    const bool loops = (s.loopMode & (kLoopForward | kLoopPingPong)) != 0;
    out->length = static_cast<int64_t>(s.length);
    out->loop_start = loops ? static_cast<int64_t>(s.loopStart) : 0;
    out->loop_length = loops ? static_cast<int64_t>(s.loopLength) : 0;
    // Forward wins if both bits are set.
    out->loop_mode = (s.loopMode & kLoopForward) ? 1 : (s.loopMode & kLoopPingPong) ? 2 : 0;
    out->bits = s.fileBits;
    out->volume = s.volume;
    out->finetune = s.finetune;  // as loaded: E5y changes only the play context's
    out->panning = s.pan;
    out->relative_note = s.relativeNote;
    return TRAMUXM_OK;
}


int tramuxm_get_pattern_rows(const tramuxm_player* player, int order) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Pattern* pattern = patternOf(*player->song, order);
    return pattern == nullptr ? TRAMUXM_ERROR_ARGUMENT : pattern->rowCount;
}

int tramuxm_get_cell(const tramuxm_player* player, int order, int row, int channel, tramuxm_cell* cell) {
    if (player == nullptr || cell == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    const Pattern* pattern = patternOf(song, order);
    // A pattern can have rows but no cells: tramuxm_get_pattern_rows still gives its row count,
    // while any cell of it is an argument error here.
    if (pattern == nullptr || pattern->cells == nullptr || row < 0 || row >= pattern->rowCount || channel < 0 ||
        channel >= song.channelCount) {
        return TRAMUXM_ERROR_ARGUMENT;
    }
    // Cells lie row by row: with 8 channels, row 2 and channel 3 is cell 2 * 8 + 3 = 19.
    const NoteCell& at = pattern->cells[static_cast<size_t>(row) * song.channelCount + channel];
    // Key-off is handed out as 97, whatever value the song uses for it inside.
    cell->note = at.note == kNoteKeyOff ? 97 : at.note;
    cell->instrument = at.instrument;
    cell->volume = at.volume;
    cell->effect = at.effect;
    cell->parameter = at.parameter;
    return TRAMUXM_OK;
}

int tramuxm_get_channel_level(const tramuxm_player* player, int channel, float* level) {
    if (player == nullptr || level == nullptr || channel < 0 || channel >= kChannelCount) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    // Players are made by tramuxm_create, never const: a seek asked for is made.
    takePendingSeek(const_cast<tramuxm_player&>(*player));
    double sum = 0;
    // Both voices of the channel's pair may sound at once, so their levels are added.
    for (const int number : {channel, partnerOf(channel)}) {
        const Voice& voice = player->context.mixer.voices[number];
        if (voice.sample == nullptr || voice.sample->data == nullptr) continue;
        // A position at or past the sample's end counts as silence instead of reading beyond the
        // data.
        const int32_t point = voice.samplePosition < voice.sample->length ? voice.sample->data[voice.samplePosition] : 0;
        // Effects without limits can drive a voice's volumes out of 0..255,
        // below 0 too: a level is never below 0 nor above 1.
        const double volume =
            (std::max(0.0, double(voice.targetVolume0)) + std::max(0.0, double(voice.targetVolume1))) / 255.0;
        // A point of 16384 with target volumes 128 and 127 adds 0.5 * 1.0 = 0.5. Two voices can
        // add up to more than 1, hence the limit below.
        sum += std::fabs(point / 32768.0) * volume;
    }
    *level = static_cast<float>(std::min(sum, 1.0));
    return TRAMUXM_OK;
}

// Returns the full length in bytes without the terminator, even when the text was cut. A call with
// null and size 0 thus tells the length; a buffer one byte larger takes it all.
long tramuxm_get_message(const tramuxm_player* player, char* out, long size) {
    if (player == nullptr || size < 0 || (out == nullptr && size > 0)) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    std::string message;
    // Building the message allocates, and no exception may leave through the C interface.
    try {
        message = messageOf(*player->song);
    } catch (const std::bad_alloc&) {
        return TRAMUXM_ERROR_MEMORY;
    }
    if (size > 0) {
        // One byte is kept for the terminator. If the cut falls inside a character, the loop below
        // steps back to its first byte: for "aé" (3 bytes) and size 3, `fits` goes from 2 to 1 and
        // only "a" is copied.
        size_t fits = std::min(message.size(), static_cast<size_t>(size - 1));
        // Never the first bytes of a character without its last.
        if (fits < message.size()) {
            while (fits > 0 && (static_cast<uint8_t>(message[fits]) & 0xC0) == 0x80) --fits;
        }
        std::memcpy(out, message.data(), fits);
        out[fits] = '\0';
    }
    return static_cast<long>(message.size());
}

int tramuxm_get_order(const tramuxm_player* player, int order) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    const Song& song = *player->song;
    if (order < 0 || order >= song.songLength || order >= kOrderTableSize) return TRAMUXM_ERROR_ARGUMENT;
    // The raw table entry, which may be a number at or above the song's pattern count.
    return song.orderTable[order];
}

}  // extern "C"
