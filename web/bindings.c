/*
 * The few calls the JavaScript API needs beyond the C API itself: records
 * copied into flat arrays of numbers (the JavaScript side then depends on no
 * struct layout), module texts turned to UTF-8, and frame counts carried as
 * doubles, which hold every count up to 2^53 exactly whatever C type the
 * library uses for them.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <tramuxm/tramuxm.h>

#define WEB_EXPORT(name) __attribute__((used, export_name(#name)))

/* Module texts are at most 22 bytes: 3 UTF-8 bytes each and a zero. */
enum { WEB_TEXT_SIZE = 3 * 22 + 1 };

/* In the code page of the player's module. */
static void to_utf8(const tramuxm_player* player, const char* text, long length, char* out) {
    const int code_page = tramuxm_get_code_page(player);
    if (tramuxm_text_to_utf8(text, length, code_page < 0 ? TRAMUXM_CODE_PAGE_437 : code_page, out, WEB_TEXT_SIZE) < 0) {
        out[0] = '\0';
    }
}

WEB_EXPORT(web_render_float)
double web_render_float(tramuxm_player* player, float* frames, double count) {
    return (double)tramuxm_render_float(player, frames, (long)count);
}

WEB_EXPORT(web_render_s16)
double web_render_s16(tramuxm_player* player, int16_t* frames, double count) {
    return (double)tramuxm_render_s16(player, frames, (long)count);
}

WEB_EXPORT(web_render_stems)
double web_render_stems(tramuxm_player* player, float* mix, float* const* stems, int channels, double count) {
    return (double)tramuxm_render_stems(player, mix, stems, channels, (long)count);
}

/* order, row, tick, frame, seconds, end_frame, speed, bpm */
WEB_EXPORT(web_position)
int web_position(const tramuxm_player* player, double* out) {
    tramuxm_position p;
    const int status = tramuxm_get_position(player, &p);
    if (status < 0) return status;
    out[0] = p.order;
    out[1] = p.row;
    out[2] = p.tick;
    out[3] = (double)p.frame;
    out[4] = p.seconds;
    out[5] = (double)p.end_frame;
    out[6] = p.speed;
    out[7] = p.bpm;
    return 0;
}

/* channels, orders, restart, patterns, instruments, samples, linear, speed,
   bpm, pass_frames, pass_seconds, pass_cut, code_page; the name and the tracker as
   UTF-8 into name and tracker (WEB_TEXT_SIZE bytes each). */
WEB_EXPORT(web_info)
int web_info(const tramuxm_player* player, double* out, char* name, char* tracker) {
    tramuxm_info info;
    const int status = tramuxm_get_info(player, &info);
    if (status < 0) return status;
    out[0] = info.channels;
    out[1] = info.orders;
    out[2] = info.restart;
    out[3] = info.patterns;
    out[4] = info.instruments;
    out[5] = info.samples;
    out[6] = info.linear;
    out[7] = info.speed;
    out[8] = info.bpm;
    out[9] = (double)info.pass_frames;
    out[10] = info.pass_seconds;
    out[11] = info.pass_cut;
    out[12] = info.code_page;
    to_utf8(player, info.name, (long)sizeof info.name, name);
    to_utf8(player, info.tracker, (long)sizeof info.tracker, tracker);
    return 0;
}

/* start_order, pass_frames, pass_seconds, pass_cut */
WEB_EXPORT(web_subsong)
int web_subsong(const tramuxm_player* player, int subsong, double* out) {
    tramuxm_subsong s;
    const int status = tramuxm_get_subsong(player, subsong, &s);
    if (status < 0) return status;
    out[0] = s.start_order;
    out[1] = (double)s.pass_frames;
    out[2] = s.pass_seconds;
    out[3] = s.pass_cut;
    return 0;
}

/* note, instrument, volume, effect, parameter */
WEB_EXPORT(web_cell)
int web_cell(const tramuxm_player* player, int order, int row, int channel, int* out) {
    tramuxm_cell cell;
    const int status = tramuxm_get_cell(player, order, row, channel, &cell);
    if (status < 0) return status;
    out[0] = cell.note;
    out[1] = cell.instrument;
    out[2] = cell.volume;
    out[3] = cell.effect;
    out[4] = cell.parameter;
    return 0;
}

/* The instrument's sample count, its name as UTF-8 into name. */
WEB_EXPORT(web_instrument)
int web_instrument(const tramuxm_player* player, int instrument, char* name) {
    char raw[23];
    const int count = tramuxm_get_instrument(player, instrument, raw);
    if (count < 0) return count;
    to_utf8(player, raw, (long)sizeof raw, name);
    return count;
}

/* length, loop_start, loop_length, loop_mode, bits, volume, finetune,
   panning, relative_note; the name as UTF-8 into name. */
WEB_EXPORT(web_sample)
int web_sample(const tramuxm_player* player, int instrument, int sample, double* out, char* name) {
    tramuxm_sample s;
    const int status = tramuxm_get_sample(player, instrument, sample, &s);
    if (status < 0) return status;
    out[0] = (double)s.length;
    out[1] = (double)s.loop_start;
    out[2] = (double)s.loop_length;
    out[3] = s.loop_mode;
    out[4] = s.bits;
    out[5] = s.volume;
    out[6] = s.finetune;
    out[7] = s.panning;
    out[8] = s.relative_note;
    to_utf8(player, s.name, (long)sizeof s.name, name);
    return 0;
}

WEB_EXPORT(web_channel_level)
double web_channel_level(const tramuxm_player* player, int channel) {
    float level = 0.0f;
    const int status = tramuxm_get_channel_level(player, channel, &level);
    return status < 0 ? status : level;
}

/* kind, order, row, frame of the oldest event not taken yet; 1: one taken,
   0: none left, or a negative code. */
WEB_EXPORT(web_poll_event)
int web_poll_event(tramuxm_player* player, double* out) {
    tramuxm_event event;
    const int status = tramuxm_poll_event(player, &event);
    if (status != 1) return status;
    out[0] = event.kind;
    out[1] = event.order;
    out[2] = event.row;
    out[3] = (double)event.frame;
    return 1;
}

/* version, pass_rows, exact_tempo_seconds, end_order, end_row, endless_loop */
WEB_EXPORT(web_details)
int web_details(const tramuxm_player* player, double* out) {
    tramuxm_details d;
    const int status = tramuxm_get_details(player, &d);
    if (status < 0) return status;
    out[0] = d.version;
    out[1] = (double)d.pass_rows;
    out[2] = d.exact_tempo_seconds;
    out[3] = d.end_order;
    out[4] = d.end_row;
    out[5] = d.endless_loop;
    return 0;
}

/* The fields of tramuxm_channel_state in their order, sample_point and
   sample_fraction as doubles. */
WEB_EXPORT(web_channel_state)
int web_channel_state(const tramuxm_player* player, int channel, double* out) {
    tramuxm_channel_state s;
    const int status = tramuxm_get_channel_state(player, channel, &s);
    if (status < 0) return status;
    const int fields[] = {s.sounding, s.note, s.instrument, s.sample, s.key_off, s.period, s.period_offset,
                          s.frequency, s.volume, s.volume_offset, s.panning, s.volume_envelope_tick,
                          s.volume_envelope, s.panning_envelope_tick, s.panning_envelope, s.fadeout,
                          s.final_volume, s.final_panning, s.gain_left, s.gain_right};
    const int count = (int)(sizeof fields / sizeof fields[0]);
    for (int i = 0; i < count; ++i) out[i] = fields[i];
    out[count] = (double)s.sample_point;
    out[count + 1] = s.sample_fraction;
    out[count + 2] = s.direction;
    out[count + 3] = s.global_volume;
    return 0;
}
