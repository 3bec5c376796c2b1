// Drives the C API of include/tramuxm/tramuxm.h as a program would, from
// bytes: the first 16 say how, the rest is the module, loaded from memory.
// After every call it checks what the header promises: renders return no more
// frames than asked and write no more than they return, the position moves by
// what was rendered, seeks land where they say, and what the getters report
// stays in its documented range. A broken promise aborts, naming it. Shared
// by the API fuzz target and by the test that replays its inputs.
//
// The 16 control bytes:
//   0  mixing rate (low rates, so that the frames rendered reach many rows)
//   1  block size
//   2  volume
//   3  repeats (low two bits: -1, 0, 1, 0); top bit: the settings are made
//      before the module is loaded instead of after
//   4..15  operations, one byte each: the top three bits choose it, the low
//      five are its argument
//        0 render floats   1 render 16-bit frames   2 seek to seconds
//        3 seek to a row (order: the argument; row: the next byte)
//        4 a control, chosen by the next byte's low three bits (channel or
//          value: the argument): mute or unmute a channel, a channel's volume
//          (from the next byte's top bits), a volume out of range, the tempo
//          or pitch factor, poll the events, the stereo width, and the
//          version, message and order table
//        5 set the repeats   6 set the block size
//        7 read the position, the song, its instruments, samples and cells
// At the end the module is loaded once more into the same player and played
// a little.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tramuxm/tramuxm.h"

namespace tramuxm_fuzz {

constexpr size_t kApiControlBytes = 16;

[[noreturn]] inline void apiFail(const char* what, int64_t a = 0, int64_t b = 0) {
    std::fprintf(stderr, "api driver: %s (%lld, %lld)\n", what, static_cast<long long>(a), static_cast<long long>(b));
    std::abort();
}

class ApiDriver {
public:
    ApiDriver(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Runs the operations; whether the module loaded.
    bool run() {
        if (size_ < kApiControlBytes) return false;
        static const int kRates[] = {1000, 2000, TRAMUXM_MIN_RATE, 8000, 4000, 11025, 22050, 1000};
        rate_ = kRates[data_[0] % 8];
        player_ = tramuxm_create(rate_);
        if (player_ == nullptr) apiFail("create refused a rate in range", rate_);
        const bool settingsFirst = (data_[3] & 0x80) != 0;
        if (settingsFirst) applySettings();
        const uint8_t* module = data_ + kApiControlBytes;
        const size_t moduleSize = size_ - kApiControlBytes;
        const int loaded = tramuxm_load_memory(player_, module, moduleSize);
        checkCode(loaded, "load_memory");
        if (loaded != TRAMUXM_OK) {
            float frame[2];
            if (tramuxm_render_float(player_, frame, 1) != TRAMUXM_ERROR_NO_MODULE) apiFail("render without a module");
            tramuxm_destroy(player_);
            return false;
        }
        if (!settingsFirst) applySettings();
        readInfo();
        for (size_t i = 4; i < kApiControlBytes; ++i) {
            const uint8_t op = data_[i];
            const uint8_t next = i + 1 < kApiControlBytes ? data_[i + 1] : 0;
            if (operate(op >> 5, op & 31, next)) ++i;
        }
        // The same module loaded again over the one that played (with no
        // repeats to measure again in a long song).
        if (repeat_ > 0 && !shortSong()) setRepeat(0);
        if (tramuxm_load_memory(player_, module, moduleSize) != TRAMUXM_OK) apiFail("a module loaded once is refused");
        lastEvent_ = 0;
        readInfo();
        pollEvents();
        render(false, 100);
        tramuxm_destroy(player_);
        return true;
    }

private:
    void checkCode(int64_t code, const char* call) {
        if (code < TRAMUXM_ERROR_POSITION || code > 0) apiFail(call, code);
        if (tramuxm_error_text(int(code)) == nullptr) apiFail("null error text", code);
    }

    void applySettings() {
        static const int kBlocks[] = {1, 7, 64, 333, 1024, 4096, 77, 2048};
        static const float kVolumes[] = {1.0f, 0.0f, 0.5f, 2.0f, 64.0f, 1e-3f, 1e6f, 1.0f};
        if (tramuxm_set_block(player_, kBlocks[data_[1] % 8]) != TRAMUXM_OK) apiFail("set_block refused a size in range");
        if (tramuxm_set_volume(player_, kVolumes[data_[2] % 8]) != TRAMUXM_OK) apiFail("set_volume refused a volume");
        setRepeat(repeats(data_[3]));
    }

    // Repeats cost a measure of the song: one more pass, up to 30 minutes of
    // ticks for a song that never ends. So at most one, and none once a long
    // song is known.
    int repeats(int argument) const {
        static const int kRepeats[] = {-1, 0, 1, 0};
        const int repeat = kRepeats[argument % 4];
        return repeat > 0 && info_.pass_frames > int64_t{60} * rate_ ? 0 : repeat;
    }

    void setRepeat(int repeat) {
        if (tramuxm_set_repeat(player_, repeat) != TRAMUXM_OK) apiFail("set_repeat refused", repeat);
        repeat_ = repeat;
    }

    tramuxm_position position() {
        tramuxm_position p;
        std::memset(&p, 0xA5, sizeof p);
        if (tramuxm_get_position(player_, &p) != TRAMUXM_OK) apiFail("get_position");
        // Patterns may have more rows than a tracker makes (the file's 16 bits).
        if (p.order < 0 || p.order > 255 || p.row < 0 || p.row > 65535 || p.tick < 0) {
            apiFail("position outside the order table", p.order, p.row);
        }
        if (p.frame < 0) apiFail("negative frame", p.frame);
        // (The frame may lie beyond the end: fewer repeats set after more played.)
        if (p.end_frame < -1) apiFail("end frame", p.end_frame);
        if ((p.end_frame == -1) != (repeat_ == -1)) apiFail("end frame against the repeats", p.end_frame, repeat_);
        if (repeat_ == 0 && p.end_frame != info_.pass_frames) apiFail("one pass ends elsewhere", p.end_frame, info_.pass_frames);
        if (repeat_ > 0 && p.end_frame < info_.pass_frames) apiFail("repeats end before one pass", p.end_frame);
        return p;
    }

    // Renders `count` frames into a buffer marked beyond them; the frames
    // rendered.
    int64_t render(bool pcm16, int64_t count) {
        const int64_t before = position().frame;
        const size_t values = 2 * size_t(count) + 16;
        int64_t got;
        if (pcm16) {
            std::vector<int16_t> buffer(values, int16_t(0x5A5A));
            got = tramuxm_render_s16(player_, buffer.data(), count);
            if (got >= 0) {
                for (size_t i = 2 * size_t(got); i < values; ++i) {
                    if (buffer[i] != int16_t(0x5A5A)) apiFail("render_s16 wrote beyond the frames it returned", got);
                }
            }
        } else {
            std::vector<uint32_t> buffer(values, 0x7FC0DEADu);
            got = tramuxm_render_float(player_, reinterpret_cast<float*>(buffer.data()), count);
            if (got >= 0) {
                for (size_t i = 2 * size_t(got); i < values; ++i) {
                    if (buffer[i] != 0x7FC0DEADu) apiFail("render_float wrote beyond the frames it returned", got);
                }
            }
        }
        if (got < 0 || got > count) apiFail("render returned a count it was not asked for", got, count);
        const tramuxm_position after = position();
        if (after.frame != before + got) apiFail("the position moved by other than the frames rendered", after.frame - before, got);
        if (after.end_frame == -1 && got != count) apiFail("a song that never ends ended", got, count);
        if (after.end_frame >= 0 && got != count && after.frame < after.end_frame) apiFail("rendering stopped before the end", after.frame);
        if (after.end_frame >= 0 && before >= after.end_frame && got != 0) apiFail("rendering went on beyond the end", before);
        return got;
    }

    // Whether the operation took the next byte too.
    bool operate(int op, int argument, uint8_t next) {
        static const int64_t kCounts[] = {0, 1, 2, 17, 100, 777, 1024, 2500};
        static const int kBlocks[] = {1, 7, 64, 333, 1024, 4096, 77, 2048};
        switch (op) {
            case 0:
            case 1: {
                const int64_t count = kCounts[argument % 8];
                const int64_t got = render(op == 1, count);
                if (got < count && render(op == 1, 1) != 0) apiFail("render went on after the end");
                return false;
            }
            case 2: seekSeconds(argument); return false;
            case 3: seekRow(argument, next); return true;
            case 4: control(argument, next); return true;
            case 5: setRepeat(repeats(argument)); return false;
            case 6:
                if (tramuxm_set_block(player_, kBlocks[argument % 8]) != TRAMUXM_OK) apiFail("set_block");
                return false;
            default: readInfo(); return false;
        }
    }

    void control(int argument, uint8_t next) {
        static const double kFactors[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0, 0.2, 4.5};  // the last two refused
        const int which = next & 7;
        switch (which) {
            case 0:
                muted_ ^= 1u << argument;
                if (tramuxm_mute_channel(player_, argument, (muted_ >> argument) & 1) != TRAMUXM_OK) apiFail("mute", argument);
                break;
            case 1:
                if (tramuxm_set_channel_volume(player_, argument, float(next >> 3) / 31.0f) != TRAMUXM_OK) {
                    apiFail("set_channel_volume refused a volume in range", argument, next >> 3);
                }
                break;
            case 2:
                if (tramuxm_set_channel_volume(player_, 32 + argument, 1.0f) != TRAMUXM_ERROR_ARGUMENT ||
                    tramuxm_set_channel_volume(player_, argument, 1.0f + float(next >> 3)) != TRAMUXM_ERROR_ARGUMENT) {
                    apiFail("set_channel_volume took a channel or volume out of range", argument);
                }
                break;
            case 3:
            case 4: {
                const double factor = kFactors[argument % 8];
                const int result = which == 3 ? tramuxm_set_tempo_factor(player_, factor)
                                              : tramuxm_set_pitch_factor(player_, factor);
                if (result != (argument % 8 >= 6 ? TRAMUXM_ERROR_ARGUMENT : TRAMUXM_OK)) apiFail("set factor", argument, result);
                // The passes follow the tempo.
                if (which == 3) readInfo();
                break;
            }
            case 5: pollEvents(); break;
            case 6:
                if (tramuxm_set_stereo(player_, argument * 6) != TRAMUXM_OK) apiFail("set_stereo", argument);
                break;
            default: {
                if (std::strcmp(tramuxm_version(), TRAMUXM_VERSION) != 0) apiFail("version");
                const long length = tramuxm_get_message(player_, nullptr, 0);
                if (length < 0) apiFail("message length", length);
                std::vector<char> text(size_t(argument) + 1, 'x');
                if (tramuxm_get_message(player_, text.data(), long(text.size())) != length) apiFail("message", length);
                if (std::strlen(text.data()) > size_t(argument) || std::strlen(text.data()) > size_t(length)) {
                    apiFail("message beyond its room", argument);
                }
                const int pattern = tramuxm_get_order(player_, argument);
                if (argument < info_.orders ? pattern < 0 || pattern > 255 : pattern != TRAMUXM_ERROR_ARGUMENT) {
                    apiFail("get_order", argument, pattern);
                }
                break;
            }
        }
    }

    // The events so far: known kinds, in order, and none of frames not
    // handed out yet.
    void pollEvents() {
        const int64_t handedOut = position().frame;
        tramuxm_event event;
        int result;
        while ((result = tramuxm_poll_event(player_, &event)) == 1) {
            if (event.kind < TRAMUXM_EVENT_ROW || event.kind > TRAMUXM_EVENT_SONG_END) apiFail("event kind", event.kind);
            const bool boundary = event.kind == TRAMUXM_EVENT_PASS_END || event.kind == TRAMUXM_EVENT_SONG_END;
            if (boundary ? event.frame > handedOut : event.frame >= handedOut) apiFail("event ahead", event.frame, handedOut);
            if (event.frame < lastEvent_) apiFail("events out of order", event.frame, lastEvent_);
            if (event.order < 0 || event.order > 255 || event.row < 0) apiFail("event position", event.order, event.row);
            lastEvent_ = event.frame;
        }
        if (result != 0) apiFail("poll_event", result);
    }

    // Seeks that skip at most a minute of frames: a seek moves through every
    // frame before its target.
    bool shortSong() const { return info_.pass_frames <= int64_t{60} * rate_; }

    void seekSeconds(int argument) {
        if (argument == 30 || argument == 29) {
            const double bad = argument == 30 ? std::nan("") : -1.0;
            if (tramuxm_seek_seconds(player_, bad) != TRAMUXM_ERROR_ARGUMENT) apiFail("seek to a bad time", argument);
            return;
        }
        double seconds = argument * 0.25;
        const int64_t end = position().end_frame;
        // Beyond the end, when the end is near.
        if (argument == 31 && end >= 0 && end <= int64_t{60} * rate_) seconds = double(end) / rate_ + 1.5;
        if (tramuxm_seek_seconds(player_, seconds) != TRAMUXM_OK) apiFail("seek_seconds", argument);
        lastEvent_ = 0;
        // The nearest frame; halfway between two, either.
        const double exact = seconds * rate_;
        const int64_t frame = position().frame;
        const bool nearest = std::fabs(double(frame) - exact) <= 0.5;
        if (end >= 0 && exact > double(end) ? frame != end : !nearest) apiFail("seek landed elsewhere", frame, int64_t(exact));
    }

    void seekRow(int order, int row) {
        if (!shortSong()) return;
        const int result = tramuxm_seek_position(player_, order, row);
        checkCode(result, "seek_position");
        if (result == TRAMUXM_OK) lastEvent_ = 0;
        if (order >= info_.orders) {
            if (result != TRAMUXM_ERROR_ARGUMENT) apiFail("seek to an order beyond the song", order, result);
            return;
        }
        // A row that the order's pattern lacks is refused.
        const bool rowExists = row >= 0 && row < tramuxm_get_pattern_rows(player_, order);
        if (!rowExists) {
            if (result != TRAMUXM_ERROR_ARGUMENT) apiFail("seek to a row the pattern lacks", row, result);
            return;
        }
        if (result != TRAMUXM_OK && result != TRAMUXM_ERROR_POSITION) apiFail("seek_position", result);
        if (result == TRAMUXM_OK && position().frame >= info_.pass_frames) {
            apiFail("a row of the pass found beyond it", position().frame, info_.pass_frames);
        }
    }

    static void checkText(const char* text, size_t size, const char* what) {
        if (std::memchr(text, 0, size) == nullptr) apiFail(what);
    }

    void readInfo() {
        std::memset(&info_, 0xA5, sizeof info_);
        if (tramuxm_get_info(player_, &info_) != TRAMUXM_OK) apiFail("get_info");
        checkText(info_.name, sizeof info_.name, "song name without an end");
        checkText(info_.tracker, sizeof info_.tracker, "tracker name without an end");
        // A module of no channels loads (and plays silence), although the
        // header says 1..32.
        if (info_.channels < 0 || info_.channels > 32) apiFail("channels", info_.channels);
        if (info_.orders < 1 || info_.orders > 256) apiFail("orders", info_.orders);
        if (info_.instruments < 0 || info_.instruments > 65535) apiFail("instruments", info_.instruments);
        if (info_.samples < 0 || info_.samples > 16 * info_.instruments) apiFail("samples", info_.samples);
        if (info_.linear != 0 && info_.linear != 1) apiFail("linear", info_.linear);
        if (info_.pass_frames < 0 || (info_.pass_cut != 0 && info_.pass_cut != 1)) apiFail("pass", info_.pass_frames);
        const tramuxm_position at = position();

        int samples = 0;
        for (int i = 0; i < info_.instruments; ++i) {
            char name[23];
            std::memset(name, 'x', sizeof name);
            const int count = tramuxm_get_instrument(player_, i, name);
            if (count < 0 || count > 16) apiFail("instrument's sample count", i, count);
            checkText(name, sizeof name, "instrument name without an end");
            for (int s = 0; s < count; ++s) {
                tramuxm_sample sample;
                std::memset(&sample, 0xA5, sizeof sample);
                const int result = tramuxm_get_sample(player_, i, s, &sample);
                if (result == TRAMUXM_ERROR_ARGUMENT) continue;  // an empty slot
                if (result != TRAMUXM_OK) apiFail("get_sample", result);
                ++samples;
                checkText(sample.name, sizeof sample.name, "sample name without an end");
                if (sample.length < 0 || sample.loop_start < 0 || sample.loop_length < 0 ||
                    sample.loop_start + sample.loop_length > sample.length) {
                    apiFail("sample loop outside the sample", sample.loop_start, sample.loop_length);
                }
                if (sample.loop_mode < 0 || sample.loop_mode > 2) apiFail("loop mode", sample.loop_mode);
                if (sample.loop_mode == 0 && (sample.loop_start != 0 || sample.loop_length != 0)) apiFail("a loop without a loop mode");
                if (sample.loop_mode != 0 && sample.loop_length == 0) apiFail("a loop of no points");
                if (sample.bits != 8 && sample.bits != 16) apiFail("bits", sample.bits);
                if (sample.finetune < -128 || sample.finetune > 127) apiFail("finetune", sample.finetune);
                if (sample.panning < 0 || sample.panning > 255) apiFail("panning", sample.panning);
            }
        }
        if (samples != info_.samples) apiFail("samples counted against the song's", samples, info_.samples);

        const int rows = tramuxm_get_pattern_rows(player_, at.order);
        if (at.order < info_.orders && rows != TRAMUXM_ERROR_ARGUMENT && (rows < 1 || rows > 65535)) apiFail("rows", rows);
        for (int row : {0, rows - 1, at.row}) {
            for (int channel = 0; channel < info_.channels; ++channel) {
                tramuxm_cell cell;
                if (tramuxm_get_cell(player_, at.order, row, channel, &cell) != TRAMUXM_OK) continue;
                if (cell.note < 0 || cell.note > 97) apiFail("cell note", cell.note);
                if (cell.instrument < 0 || cell.instrument > 128) apiFail("cell instrument", cell.instrument);
                if (cell.volume < 0 || cell.volume > 255 || cell.parameter < 0 || cell.parameter > 255) apiFail("cell bytes");
            }
        }
        for (int channel = 0; channel < 32; ++channel) {
            float level = -1.0f;
            if (tramuxm_get_channel_level(player_, channel, &level) != TRAMUXM_OK) apiFail("get_channel_level", channel);
            if (!(level >= 0.0f && level <= 1.0f)) apiFail("channel level outside 0..1", channel);
        }
    }

    const uint8_t* data_;
    size_t size_;
    tramuxm_player* player_ = nullptr;
    int rate_ = 0;
    int repeat_ = 0;
    uint32_t muted_ = 0;
    int64_t lastEvent_ = 0;  // the frame of the last event polled since a seek or load
    tramuxm_info info_{};
};

inline bool runApiInput(const uint8_t* data, size_t size) { return ApiDriver(data, size).run(); }

}  // namespace tramuxm_fuzz
