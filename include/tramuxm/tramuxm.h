/*
 * tramuxm: plays FastTracker 2 "Extended Modules" (XM) into float or 16-bit
 * stereo frames, exactly to the bit.
 *
 * A player holds everything one song's playback changes. Players share
 * nothing: two threads may each use their own player at the same time, with
 * no locks; one player is used by one thread at a time.
 *
 * Frames are interleaved, left then right. Functions that can fail return 0
 * (or a count) on success and a negative TRAMUXM_ERROR_ code on failure;
 * tramuxm_error_text says what a code means.
 */
#ifndef TRAMUXM_TRAMUXM_H
#define TRAMUXM_TRAMUXM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRAMUXM_VERSION "0.2.0"

#if defined(__GNUC__)
#define TRAMUXM_API __attribute__((visibility("default")))
#else
#define TRAMUXM_API
#endif

#define TRAMUXM_MIN_RATE 345
#define TRAMUXM_MAX_RATE 400000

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

/* Where playback is. The song renders in blocks: order, row and tick tell
   where the last block rendered ends, at most one block ahead of frame. */
typedef struct tramuxm_position {
    int order;      /* position in the order table, from 0 */
    int row;        /* row of the pattern, from 0 */
    int tick;       /* tick of the row, from 0 */
    long frame;     /* frames rendered (or skipped by a seek) since the start */
    double seconds; /* frame / rate */
    long end_frame; /* where rendering ends: the frames of the pass and its repeats; -1: never */
    int speed;      /* ticks per row now */
    int bpm;        /* tempo now */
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
    long pass_frames;    /* frames of one pass (of the subsong playing) at the player's rate */
    double pass_seconds; /* the same in seconds */
    int pass_cut;        /* 1: the song does not end within 30 minutes; a pass is cut there */
    int code_page;       /* the code page of the module's texts: TRAMUXM_CODE_PAGE_437 or _1252 */
} tramuxm_info;

/* One subsong: the first is what plays from order 0; each order that no earlier
   subsong plays starts the next, which plays one pass from there. */
typedef struct tramuxm_subsong {
    int start_order;
    long pass_frames;    /* one pass at the player's rate */
    double pass_seconds;
    int pass_cut;        /* 1: cut at 30 minutes */
} tramuxm_subsong;

/* One sample of an instrument. */
typedef struct tramuxm_sample {
    char name[23];
    long length;      /* points */
    long loop_start;  /* points; 0 without a loop */
    long loop_length; /* points; 0 without a loop */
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
/* Destroys the player and its module. Null is fine. */
TRAMUXM_API void tramuxm_destroy(tramuxm_player* player);

/* Loads the XM file at path, replacing any module loaded before, ready to play from its start. 0, or a negative code. */
TRAMUXM_API int tramuxm_load_file(tramuxm_player* player, const char* path);
/* Loads a module from size bytes at data (never read beyond them; the bytes may be freed afterwards). 0, or a negative code. */
TRAMUXM_API int tramuxm_load_memory(tramuxm_player* player, const void* data, size_t size);
/* A short English text for a code, such as "wrong signature"; never null. */
TRAMUXM_API const char* tramuxm_error_text(int code);

/* Renders up to count frames of two floats (full scale 1.0). The frames written: count until the song ends, fewer once, then 0; or a negative code. */
TRAMUXM_API long tramuxm_render_float(tramuxm_player* player, float* frames, long count);
/* The same frames as 16-bit samples, rounded and clipped. The frames written, or a negative code. */
TRAMUXM_API long tramuxm_render_s16(tramuxm_player* player, int16_t* frames, long count);

/* Renders up to count frames into mix (null: not wanted) as tramuxm_render_float does and, in the same pass, channel c alone into stems[c] for c below channels (0..32; null entries not wanted): bit for bit what a render with every other channel muted gives; a muted channel's stem is silent. After frames taken without stems, the block in hand is mixed again (a seek). The frames written, or a negative code. */
TRAMUXM_API long tramuxm_render_stems(tramuxm_player* player, float* mix, float* const* stems, int channels, long count);

/* Sets the frames mixed at a time, 1..1048576 (1024 as created, as tramuxm render mixes). Volume ramps are rounded where blocks end, so other sizes differ by a hair. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_block(tramuxm_player* player, int frames);
/* Sets how often the song plays again after its first pass: 0 not at all (the default), n times, -1 for ever. Takes effect at once; 0, or a negative code. */
TRAMUXM_API int tramuxm_set_repeat(tramuxm_player* player, int count);
/* Sets the gain of the output (1.0 as loaded; 0 or more). 0, or a negative code. */
TRAMUXM_API int tramuxm_set_volume(tramuxm_player* player, float volume);
/* Mutes (muted 1) or unmutes (0) channel 0..31 from the next block mixed; its voices go on playing silently, so unmuting is seamless. 0, or a negative code. */
TRAMUXM_API int tramuxm_mute_channel(tramuxm_player* player, int channel, int muted);
/* Sets the stereo width, 0..200 percent of the final left/right pair's difference (100 as created: as the module pans, no bit changed; 0: both sides the same). From the next block rendered; 0, or a negative code. */
TRAMUXM_API int tramuxm_set_stereo(tramuxm_player* player, int percent);
/* After the passes of tramuxm_set_repeat, plays on for seconds (0..86400; 0 as created: none) while the level falls smoothly (a raised cosine) to silence, and ends there; nothing while repeating for ever. 0, or a negative code. */
TRAMUXM_API int tramuxm_set_fade(tramuxm_player* player, double seconds);

/* The number of subsongs of the loaded module (1 or more; each one past the first costs a pass of it to find), or a negative code. */
TRAMUXM_API int tramuxm_count_subsongs(const tramuxm_player* player);
/* Fills *subsong with subsong 0..count-1. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_subsong(const tramuxm_player* player, int subsong, tramuxm_subsong* out);
/* Plays subsong 0..count-1 from its start (0 as loaded); passes, repeats, seeks and frame numbers are then the subsong's. 0, or a negative code. */
TRAMUXM_API int tramuxm_select_subsong(tramuxm_player* player, int subsong);

/* Goes to frame round(seconds * rate), frame-exact: what renders next is what a render from the start gives from that frame on. Beyond the end: to the end (a song repeating for ever: at most 24 hours on). Costs a fraction of rendering up to there. 0, or a negative code. */
TRAMUXM_API int tramuxm_seek_seconds(tramuxm_player* player, double seconds);
/* Goes to where one pass of the song first plays row of order, frame-exact. 0, or a negative code (TRAMUXM_ERROR_POSITION: not reached). */
TRAMUXM_API int tramuxm_seek_position(tramuxm_player* player, int order, int row);

/* Fills *position with where playback is. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_position(const tramuxm_player* player, tramuxm_position* position);
/* Fills *info with the loaded module's facts. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_info(const tramuxm_player* player, tramuxm_info* info);
/* The name (22 bytes and a zero) of instrument 0..instruments-1 into name, and its sample count; or a negative code. */
TRAMUXM_API int tramuxm_get_instrument(const tramuxm_player* player, int instrument, char name[23]);
/* Fills *sample with sample 0..count-1 of an instrument. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_sample(const tramuxm_player* player, int instrument, int sample, tramuxm_sample* out);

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

/* The rows of the pattern that order plays; or a negative code. */
TRAMUXM_API int tramuxm_get_pattern_rows(const tramuxm_player* player, int order);
/* Fills *cell with the cell of channel 0..channels-1 in row of the pattern that order plays. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_cell(const tramuxm_player* player, int order, int row, int channel, tramuxm_cell* cell);
/* Sets *level to how loud channel 0..31 sounds now (0 silent .. 1 full scale): its voices' point under the play position times their volume. 0, or a negative code. */
TRAMUXM_API int tramuxm_get_channel_level(const tramuxm_player* player, int channel, float* level);

#ifdef __cplusplus
}
#endif

#endif /* TRAMUXM_TRAMUXM_H */
