/*
 * tramuxm: plays FastTracker 2 "Extended Modules" (XM) into float or 16-bit
 * stereo frames, exactly to the bit.
 *
 * A player holds everything one song's playback changes. Players share
 * nothing mutable: two threads may each use their own player at the same
 * time, with no locks, also when the players play one shared module
 * (tramuxm_module, which playing never changes). One player is used by one
 * thread at a time, with one exception: while one thread renders it
 * (tramuxm_render_float, _s16, _stems), any other thread may call
 * tramuxm_mute_channel, _set_channel_volume, _set_volume, _set_stereo,
 * _set_tempo_factor, _set_pitch_factor, _seek_seconds, _seek_position and
 * _poll_event on it. These never make the rendering thread wait on a lock.
 * Channel volumes, volume, stereo width and the tempo and pitch factors take
 * effect at the next tick the render reaches (a tick lasts 2.5 / BPM
 * seconds of output, 20 ms at 125 BPM, and ticks fall inside blocks too),
 * mutes at the next tick or block; a seek at the next render call (or
 * tramuxm_get_position, _get_channel_level). Set between two render calls,
 * they take effect at the first tick of the next block rendered: what is
 * left of the block in hand was rendered before.
 *
 * Frames are interleaved, left then right. Every frame count and position is
 * an int64_t, on every platform. Functions that can fail return 0 (or a
 * count) on success and a negative TRAMUXM_ERROR_ code on failure;
 * tramuxm_error_text says what a code means. A call that fails changes
 * nothing.
 *
 * Loading: a load that fails keeps the module loaded before, where it was.
 * A load that succeeds plays the new module from its start (its first
 * subsong) and empties the event queue; the settings made with
 * tramuxm_set_block, _set_repeat, _set_volume, _mute_channel,
 * _set_channel_volume, _set_stereo, _set_fade, _set_tempo_factor and
 * _set_pitch_factor stay as they were.
 */
#ifndef TRAMUXM_TRAMUXM_H
#define TRAMUXM_TRAMUXM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRAMUXM_VERSION "0.3.0" /* the version of this header; tramuxm_version() gives the library's */

#if defined(__GNUC__)
#define TRAMUXM_API __attribute__((visibility("default")))
#else
#define TRAMUXM_API
#endif

#define TRAMUXM_MIN_RATE 345
#define TRAMUXM_MAX_RATE 400000
#define TRAMUXM_MAX_PASS_SECONDS 1800 /* no pass is longer: one that would be is cut there (pass_cut) */

/* Error codes. */
#define TRAMUXM_OK 0
#define TRAMUXM_ERROR_ARGUMENT (-1)    /* a null pointer, a count or value out of range */
#define TRAMUXM_ERROR_NO_MODULE (-2)   /* nothing loaded yet */
#define TRAMUXM_ERROR_OPEN (-3)        /* the file cannot be opened or read (errno says why) */
#define TRAMUXM_ERROR_SIGNATURE (-4)   /* not an XM module */
#define TRAMUXM_ERROR_CHANNELS (-5)    /* more than 32 channels */
#define TRAMUXM_ERROR_SAMPLES (-6)     /* an instrument with more than 16 samples */
#define TRAMUXM_ERROR_TRUNCATED (-7)   /* the module ends before its first sample data */
#define TRAMUXM_ERROR_SAMPLE_SIZE (-8) /* a sample too large to hold */
#define TRAMUXM_ERROR_MEMORY (-9)      /* out of memory */
#define TRAMUXM_ERROR_POSITION (-10)   /* a position that one pass of the song never reaches */

typedef struct tramuxm_player tramuxm_player;

/* Event kinds (tramuxm_event.kind). */
#define TRAMUXM_EVENT_ROW 1      /* a row starts: its first frame */
#define TRAMUXM_EVENT_ORDER 2    /* an order starts (before the event of its first row played) */
#define TRAMUXM_EVENT_PASS_END 3 /* a pass ends: the frame after its last; order and row: the position played again */
#define TRAMUXM_EVENT_SONG_END 4 /* the song ends: end_frame; order and row: where it stopped */

/* What happened where in the frames rendered. */
typedef struct tramuxm_event {
    int kind;      /* TRAMUXM_EVENT_ROW, _ORDER, _PASS_END, _SONG_END */
    int order;
    int row;
    int64_t frame; /* the frame of the output at which it happens, counted as tramuxm_position.frame */
} tramuxm_event;

/* Where playback is. The song renders in blocks: order, row and tick tell
   where the last block rendered ends, at most one block ahead of frame. */
typedef struct tramuxm_position {
    int order;         /* position in the order table, from 0 */
    int row;           /* row of the pattern, from 0 */
    int tick;          /* tick of the row, from 0 */
    int64_t frame;     /* frames rendered (or skipped by a seek) since the start */
    double seconds;    /* frame / rate */
    int64_t end_frame; /* where rendering ends: the frames of the pass, its repeats and the fade; -1: never */
    int speed;         /* ticks per row now */
    int bpm;           /* tempo now */
} tramuxm_position;

/* What a module is. Texts are the module's own bytes (in code_page), with
   trailing spaces removed and a terminating zero. */
typedef struct tramuxm_info {
    char name[21];
    char tracker[21];
    int channels;        /* 0..32 */
    int orders;          /* song length in the order table */
    int restart;         /* order the song restarts from after its last */
    int patterns;
    int instruments;
    int samples;         /* all instruments' samples together */
    int linear;          /* 1: linear frequency table, 0: Amiga table */
    int speed;           /* initial ticks per row */
    int bpm;             /* initial tempo */
    int64_t pass_frames; /* frames of one pass (of the subsong playing) at the player's rate */
    double pass_seconds; /* the same in seconds */
    int pass_cut;        /* 1: the song does not end within 30 minutes; a pass is cut there */
    int code_page;       /* the code page of the module's texts: TRAMUXM_CODE_PAGE_437 or _1252 */
} tramuxm_info;

/* One subsong: the first is what plays from order 0; each order that no earlier
   subsong plays starts the next, which plays one pass from there. */
typedef struct tramuxm_subsong {
    int start_order;
    int64_t pass_frames; /* one pass at the player's rate */
    double pass_seconds;
    int pass_cut;        /* 1: cut at 30 minutes */
} tramuxm_subsong;

/* One sample of an instrument. */
typedef struct tramuxm_sample {
    char name[23];
    int64_t length;      /* points */
    int64_t loop_start;  /* points; 0 without a loop */
    int64_t loop_length; /* points; 0 without a loop */
    int loop_mode;    /* 0 none, 1 forward, 2 ping-pong */
    int bits;         /* 8 or 16, as stored in the file */
    int volume;       /* as stored: 64 is full */
    int finetune;     /* -128..127 */
    int panning;      /* 0..255 */
    int relative_note;
} tramuxm_sample;

/* One cell of a pattern, as a tracker shows it. */
typedef struct tramuxm_cell {
    int note;       /* 0 none, 1..96 C-0..B-7, 97 key off */
    int instrument; /* 0 none, 1..128 */
    int volume;     /* the volume column's byte, 0 none */
    int effect;     /* as stored: 0..35 are 0-9, A-Z */
    int parameter;  /* 0..255 */
} tramuxm_cell;

/* Creates a player mixing at rate Hz. Null for a rate outside 345..400000, or without memory. */
TRAMUXM_API tramuxm_player* tramuxm_create(int rate);
/* Destroys the player; it lets go of its module. Null is fine. */
TRAMUXM_API void tramuxm_destroy(tramuxm_player* player);

/* Loads the XM file at path, replacing any module loaded before, ready to play from its start; the settings stay (see above). A load that fails keeps the module before, where it was. 0, or a negative code. */
TRAMUXM_API int tramuxm_load_file(tramuxm_player* player, const char* path);
/* Loads a module from size bytes at data (never read beyond them; the bytes may be freed afterwards), as tramuxm_load_file does. 0, or a negative code. */
TRAMUXM_API int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size);
/* Shared modules: a module loaded once, which any number of players play at once, in any threads. Each holder counts: the caller that loads it, and every player that uses it until it loads or uses another module or is destroyed. */
typedef struct tramuxm_module tramuxm_module;
/* Loads the XM file at path into a module held by the caller. Null and *error set on failure (error may be null; 0 on success). */
TRAMUXM_API tramuxm_module* tramuxm_module_load_file(const char* path, int* error);
/* Loads a module from size bytes at data (the bytes may be freed afterwards), as tramuxm_module_load_file does. */
TRAMUXM_API tramuxm_module* tramuxm_module_load_memory(const void* data, size_t size, int* error);
/* Lets go of the caller's hold: the module is freed when its last holder lets go, so players still using it play on. Null is fine. */
TRAMUXM_API void tramuxm_module_release(tramuxm_module* module);
/* The player holds the module (the caller keeps its own hold) in place of the one before, ready to play from its start, as after a load. 0, or a negative code. */
TRAMUXM_API int tramuxm_use_module(tramuxm_player* player, tramuxm_module* module);

/* A short English text for a code, such as "wrong signature"; never null. */
TRAMUXM_API const char* tramuxm_error_text(int code);
/* The library's own version, "0.3.0", at run time (TRAMUXM_VERSION is the header's). */
TRAMUXM_API const char* tramuxm_version(void);

/* Renders up to count frames of two floats (full scale 1.0). The frames written: count until the song ends, fewer once, then 0; or a negative code. */
TRAMUXM_API int64_t tramuxm_render_float(tramuxm_player* player, float* frames, int64_t count);
/* The same frames as 16-bit samples, rounded and clipped. The frames written, or a negative code. */
TRAMUXM_API int64_t tramuxm_render_s16(tramuxm_player* player, int16_t* frames, int64_t count);

/* Renders up to count frames into mix (null: not wanted) as tramuxm_render_float does and, in the same pass, channel c alone into stems[c] for c below channels (0..32; null entries not wanted): bit for bit what a render with every other channel muted gives; a muted channel's stem is silent. After frames taken without stems, the block in hand is mixed again (a seek). The frames written, or a negative code. */
TRAMUXM_API int64_t tramuxm_render_stems(tramuxm_player* player, float* mix, float* const* stems, int channels, int64_t count);

/* Sets the frames mixed at a time, 1..1048576 (1024 as created, as tramuxm render mixes). Volume ramps are rounded where blocks end, so other sizes differ by a hair. Kept by a load. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_block(tramuxm_player* player, int frames);
/* Sets how often the song plays again after its first pass: 0 not at all (the default), n times (up to INT_MAX), -1 for ever. Takes effect at once; finding the end costs at most a few passes of the song's timing, whatever the count. Kept by a load. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_repeat(tramuxm_player* player, int count);
/* Sets the gain of the output (1.0 as created; 0 or more, not infinite) from the next tick rendered, the frames before it at the gain before. Kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_volume(tramuxm_player* player, float volume);
/* Mutes (muted 1) or unmutes (0) channel 0..31 from the next block or tick rendered; its voices go on playing silently, so unmuting is seamless. Kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_mute_channel(tramuxm_player* player, int channel, int muted);
/* Sets a factor 0..1 (1 as created: no bit changed) on everything channel 0..31 plays, its voices' final gains, from its next tick; 0 gives exactly the frames of a mute, and muting and volume combine. Kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_channel_volume(tramuxm_player* player, int channel, float volume);
/* Sets the tempo factor, 0.25..4 (1 as created: no bit changed): from the next tick every tick lasts 1/factor as long, so the song plays faster or slower at the same pitch. Passes, repeats, the end, seeks and events are then those of the song played at the factor from its start (measured again at the next render call). Kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_tempo_factor(tramuxm_player* player, double factor);
/* Sets the pitch factor, 0.25..4 (1 as created: no bit changed): from each channel's next tick every voice steps factor times as fast, so all notes sound higher or lower at the same tempo. Kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_pitch_factor(tramuxm_player* player, double factor);
/* Sets the stereo width, 0..200 percent of the final left/right pair's difference (100 as created: as the module pans, no bit changed; 0: both sides the same). From the next tick rendered, the frames before it at the width before; kept by a load; safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_stereo(tramuxm_player* player, int percent);
/* After the passes of tramuxm_set_repeat, plays on for seconds (0..86400; 0 as created: none) while the level falls smoothly (a raised cosine) to silence, and ends there; nothing while repeating for ever. Kept by a load. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_fade(tramuxm_player* player, double seconds);

/* The number of subsongs of the loaded module (1 or more; each one past the first costs a pass of it to find), or a negative code. */
TRAMUXM_API int tramuxm_count_subsongs(const tramuxm_player* player);
/* 1 when one of the first passes passes (1 or more) of the subsong playing is cut at TRAMUXM_MAX_PASS_SECONDS (tramuxm_info's pass_cut tells of the first alone), 0 when none is; or a negative code. Costs what finding the end of as many passes costs. */
TRAMUXM_API int tramuxm_passes_cut(const tramuxm_player* player, int passes);
/* Fills *subsong with subsong 0..count-1. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_subsong(const tramuxm_player* player, int subsong, tramuxm_subsong* out);
/* Plays subsong 0..count-1 from its start (a load plays subsong 0); passes, repeats, seeks and frame numbers are then the subsong's. 0, or a negative code. */
TRAMUXM_API int tramuxm_select_subsong(tramuxm_player* player, int subsong);

/* Goes to frame round(seconds * rate), frame-exact: what renders next is what a render from the start gives from that frame on. Beyond the end, +infinity too: to the end (a song repeating for ever: at most 24 hours on). Negative seconds and NaN: TRAMUXM_ERROR_ARGUMENT, and the player stays where it was. Costs a fraction of rendering up to there, at the next render call; empties the event queue at once. Safe while another thread renders. 0, or a negative code. */
TRAMUXM_API int tramuxm_seek_seconds(tramuxm_player* player, double seconds);
/* Goes to where one pass of the song first plays row of order, frame-exact, as tramuxm_seek_seconds goes (the frame of that order's TRAMUXM_EVENT_ORDER, for row 0). Safe while another thread renders. 0, or a negative code (TRAMUXM_ERROR_POSITION: not reached; the player stays where it was). */
TRAMUXM_API int tramuxm_seek_position(tramuxm_player* player, int order, int row);

/* Fills *position with where playback is. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_position(const tramuxm_player* player, tramuxm_position* position);

/* Takes the oldest event not taken yet into *event: each row and order that starts, each pass's end and the song's end, in order, each with the output frame at which it happens. An event is handed out once the frames before it are (a row's or order's once its first frame is); events of frames not yet handed out stay queued. The queue holds the latest 4096 events: a program that never polls loses the oldest, and nothing grows. A seek or load empties it. Safe while another thread renders. 1: one taken, 0: none left; or a negative code. */
TRAMUXM_API int tramuxm_poll_event(tramuxm_player* player, tramuxm_event* event);

/* Fills *info with the loaded module's facts. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_info(const tramuxm_player* player, tramuxm_info* info);
/* The name (22 bytes and a zero) of instrument 0..instruments-1 into name, and its sample count; or a negative code. */
TRAMUXM_API int tramuxm_get_instrument(const tramuxm_player* player, int instrument, char name[23]);
/* Fills *sample with sample 0..count-1 of an instrument. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_sample(const tramuxm_player* player, int instrument, int sample, tramuxm_sample* out);

/* The module's message: its instrument names, one line each ('\n' between them; trailing spaces and trailing empty lines removed), as UTF-8. Writes as much as fits into out (size bytes with the terminating zero, never a character cut in two; out may be null when size is 0) and returns the bytes of the whole message without the zero, as snprintf does; or a negative code. */
TRAMUXM_API long tramuxm_get_message(const tramuxm_player* player, char* out, long size);
/* The pattern number that order 0..orders-1 of the order table plays; or a negative code. */
TRAMUXM_API int tramuxm_get_order(const tramuxm_player* player, int order);

/* Module texts and their code pages. FastTracker 2 (for DOS) wrote its
   texts in code page 437; trackers for Windows in Windows-1252. */
#define TRAMUXM_CODE_PAGE_437 437
#define TRAMUXM_CODE_PAGE_1252 1252
/* The code page of the texts of a module whose header names tracker (length bytes, as tramuxm_info's tracker):
   TRAMUXM_CODE_PAGE_1252 for MadTracker, ModPlug Tracker, OpenMPT and the other trackers for Windows (and those of
   Latin-1 systems: rst's SoundTracker, DigiBooster), else TRAMUXM_CODE_PAGE_437; or a negative code. */
TRAMUXM_API int tramuxm_code_page_of_tracker(const char* tracker, long length);
/* Writes up to length bytes of text in code_page (437 or 1252, as tramuxm_info's code_page says; a zero ends it
   early) as UTF-8 into out, size bytes with the terminating zero (3 a byte are always enough). The bytes written
   without the zero, or a negative code (also when out is too small). */
TRAMUXM_API long tramuxm_text_to_utf8(const char* text, long length, int code_page, char* out, long size);
/* The code page of the loaded module's texts (as tramuxm_info's code_page, without measuring anything), or a negative code. */
TRAMUXM_API int tramuxm_get_code_page(const tramuxm_player* player);

/* How a module is made and how one pass of it plays, beyond tramuxm_info. */
typedef struct tramuxm_details {
    int version;                /* the format version word of the header: 0x0104 as FastTracker 2 writes it */
    int64_t pass_rows;          /* rows that one pass (of the subsong playing) plays */
    double exact_tempo_seconds; /* that pass with ticks of exactly 2.5 / BPM seconds, not whole frames */
    int end_order;              /* where the pass ends: the order and row it would play again */
    int end_row;
    int endless_loop;           /* 1: pattern loops restart each other for ever; the pass ends where all repeats */
} tramuxm_details;
/* Fills *details (costs a pass of the song's timing). 0, or a negative code. */
TRAMUXM_API int tramuxm_get_details(const tramuxm_player* player, tramuxm_details* details);
/* The effects that the patterns of the order table use, as codes in rising order: the effect (0..35 for 0-9 and
   A-Z; more for bytes that do nothing) times 16, plus the sub-effect of E and X (0xE3 is E3, 0x211 is X1); and
   0x1000 plus the volume column's kind (1 set volume, 6..15 the column's upper digit). Writes up to size codes to
   codes (null with size 0) and returns how many there are, or a negative code. */
TRAMUXM_API int tramuxm_get_effects(const tramuxm_player* player, int* codes, int size);
/* An effect code's name ("tone portamento", "pattern loop", "set volume"); null for one that does nothing. */
TRAMUXM_API const char* tramuxm_effect_name(int code);

/* What 16-bit samples lost: the samples whose floats were at or beyond full scale (1.0 and more, or below -1.0),
   which clip, and the largest magnitude of those floats (their peak; left as it was when nothing clipped). */
typedef struct tramuxm_clipping {
    int64_t samples;
    float peak;
} tramuxm_clipping;
/* Renders as tramuxm_render_s16 does, the same samples, and adds what clipped to *clipping (which the caller
   zeroes first). The frames written, or a negative code. */
TRAMUXM_API int64_t tramuxm_render_s16_clipping(tramuxm_player* player, int16_t* frames, int64_t count,
                                                tramuxm_clipping* clipping);

/* Sample formats that float frames convert to (tramuxm_convert_frames). */
#define TRAMUXM_FORMAT_S16 1 /* 16-bit signed integers: 4 bytes a frame */
#define TRAMUXM_FORMAT_S24 2 /* 24-bit signed integers: 6 bytes a frame */
#define TRAMUXM_FORMAT_F32 3 /* 32-bit floats, their bits kept: 8 bytes a frame */
#define TRAMUXM_CONVERT_SWAP 1 /* the two floats of each frame trade places (frames given right first) */
/* Converts count frames of two floats (full scale 1.0) to samples of format, written to out as little-endian bytes on every machine. The integers are those of tramuxm_render_s16: the float times 2^31 rounded to the nearest (ties to even) and clipped (1.0 and above give the largest, -1.0 and below and NaN the smallest), of which the upper 16 or 24 bits are kept. flags: 0 or TRAMUXM_CONVERT_SWAP. The bytes written, or a negative code. */
TRAMUXM_API int64_t tramuxm_convert_frames(const float* frames, int64_t count, int format, int flags, void* out);

/* The rows of the pattern that order plays; or a negative code. */
TRAMUXM_API int tramuxm_get_pattern_rows(const tramuxm_player* player, int order);
/* Fills *cell with the cell of channel 0..channels-1 in row of the pattern that order plays. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_cell(const tramuxm_player* player, int order, int row, int channel, tramuxm_cell* cell);
/* Sets *level to how loud channel 0..31 sounds now (0 silent .. 1 full scale): its voices' point under the play position times their volume. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_channel_level(const tramuxm_player* player, int channel, float* level);

/* Tracing: what each channel does, tick by tick. tramuxm_step_tick plays on
   to the start of the next tick and runs it; then tramuxm_get_position tells
   its order, row and tick (and the frame it starts at), and
   tramuxm_get_channel_state what it set. */
typedef struct tramuxm_channel_state {
    int sounding;              /* 1: the channel's voice plays a sample; 0: silent (the rest tells its last note) */
    int note;                  /* the note it plays, 1..96 (C-0..B-7), before the sample's relative note */
    int instrument;            /* the instrument of the sample that sounds, 1..128; 0 none */
    int sample;                /* that sample's number in the instrument, 0..15; -1 none */
    int key_off;               /* 1 once the note is keyed off */
    int period;                /* the channel's period, slides and portamento included */
    int period_offset;         /* this tick's vibrato, arpeggio and auto-vibrato offset */
    int frequency;             /* Hz, as the voice plays it */
    int volume;                /* 0..64, slides included */
    int volume_offset;         /* this tick's tremolo and tremor offset */
    int panning;               /* 0..255 */
    int volume_envelope_tick;  /* ticks into the volume envelope */
    int volume_envelope;       /* its level, 0..64 */
    int panning_envelope_tick; /* ticks into the panning envelope */
    int panning_envelope;      /* its level, 0..64 (32 the centre) */
    int fadeout;               /* 65536 until a key off starts the fade-out, down to 0 */
    int final_volume;          /* what all of the above gives the voice: 0..255 */
    int final_panning;         /* 0..255 */
    int gain_left;             /* the voice's target gains in the mixer's units (255 full) */
    int gain_right;
    int64_t sample_point;      /* where the voice stands in its sample, in points */
    uint32_t sample_fraction;  /* and the fraction of a point beyond, in 1/2^32 */
    int direction;             /* 1 forward, -1 backward (in a ping-pong loop) */
    int global_volume;         /* the song's global volume, 0..64: the same for every channel */
} tramuxm_channel_state;

/* Plays on to the start of the next tick and runs that tick. The frames up to it are not handed out (nor what is left of the block in hand): the voices move on exactly as rendering in the player's blocks moves them. 1 when a tick ran, 0 at the end (nothing ran), or a negative code. Frames rendered afterwards follow on in blocks from there, so they may differ by a hair from a render from the start; a seek gives those again. */
TRAMUXM_API int tramuxm_step_tick(tramuxm_player* player);
/* Fills *state with what channel 0..31 does now: after tramuxm_step_tick, what that tick set, with the voice where the tick's first frame finds it. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_channel_state(const tramuxm_player* player, int channel, tramuxm_channel_state* state);

#ifdef __cplusplus
}
#endif

#endif /* TRAMUXM_TRAMUXM_H */
