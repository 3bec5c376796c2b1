/*
 * golden_driver: checks a build of the library on its target, through the
 * public C API alone (plain C99, so that every toolchain builds it: mingw-w64
 * for wine, the Linux cross compilers for qemu, emcc for node).
 *
 *   golden_driver [--part K/N] [--each-module] RENDERS.tsv CORPUS
 *       renders the rows of RENDERS.tsv (module, rate, block, volume, frames,
 *       SHA-256 of the frames as little-endian float32, left then right) with
 *       the modules of the folder CORPUS, and compares the digests. --part
 *       K/N takes the rows whose number (from 0) is K modulo N, so that N
 *       processes share the rows; --each-module only the first row of each
 *       module.
 *   golden_driver --checks DEMO.xm
 *       the frame number after a seek to 20 hours of a song repeating for
 *       ever (past 2^31 frames), and the digest of a fade (the fade curve is
 *       computed, not taken from libm). DEMO.xm is examples/finalman-quickie.xm
 *       or a copy of it, under a name in any script: paths are UTF-8.
 *
 * Prints each mismatch as "BAD ..." and a count; exits with 0 when everything
 * matched, 1 on a mismatch, 2 when a file cannot be read or the command line
 * is wrong.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tramuxm/tramuxm.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32")
#endif

/* The arguments as UTF-8, which the library takes for paths: a Windows
   program's char arguments are in the ANSI code page instead. */
static char** utf8Arguments(int* count) {
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), count);
    char** arguments;
    int i;
    if (wide == NULL) return NULL;
    arguments = (char**)calloc((size_t)*count + 1, sizeof *arguments);
    for (i = 0; arguments != NULL && i < *count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        arguments[i] = (char*)malloc(bytes > 0 ? (size_t)bytes : 1);
        if (arguments[i] == NULL) return NULL;
        arguments[i][0] = '\0';
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arguments[i], bytes, NULL, NULL);
    }
    LocalFree(wide);
    return arguments;
}
#endif

#include "../support/sha256_core.h"

/* ---- Rendering ----------------------------------------------------------------- */

#define CHUNK 5000

/* Renders `frames` frames (all of the song when negative) of a prepared
   player into the digest, in counts that never match the block. The frames
   rendered, or a negative code. */
static int64_t renderDigest(tramuxm_player* player, int64_t frames, char digest[65]) {
    static const int64_t chunks[3] = {1, 777, CHUNK};
    static float buffer[2 * CHUNK];
    Sha256State h;
    int64_t done = 0;
    size_t next = 0;
    shaStart(&h);
    while (frames < 0 || done < frames) {
        int64_t ask = chunks[next++ % 3];
        int64_t got;
        if (frames >= 0 && ask > frames - done) ask = frames - done;
        got = tramuxm_render_float(player, buffer, ask);
        if (got < 0) return got;
        shaUpdateFloats(&h, buffer, 2 * (size_t)got);
        done += got;
        if (got < ask) {
            if (frames >= 0) return -1000 - done; /* the song ended early */
            break;
        }
    }
    shaHex(&h, digest);
    return done;
}

static tramuxm_player* playerFor(const char* path, int rate, const char* what) {
    tramuxm_player* player = tramuxm_create(rate);
    int status;
    if (player == NULL) {
        printf("BAD %s: no player at %d Hz\n", what, rate);
        return NULL;
    }
    if ((status = tramuxm_load_file(player, path)) != TRAMUXM_OK) {
        printf("BAD %s: %s: %s\n", what, path, tramuxm_error_text(status));
        tramuxm_destroy(player);
        return NULL;
    }
    return player;
}

/* ---- The golden rows ----------------------------------------------------------- */

typedef struct {
    char module[256];
    int rate, block;
    char volume[32];
    int64_t frames;
    char sha256[65];
} Row;

/* The row's line as the tool's golden check gives it, for messages. */
static void describe(const Row* row, char* out, size_t size) {
    snprintf(out, size, "%s %d %d %s %lld", row->module, row->rate, row->block, row->volume, (long long)row->frames);
}

static int checkRow(const Row* row, const char* corpus) {
    char path[1024], what[512], digest[65];
    tramuxm_player* player;
    int64_t got;
    describe(row, what, sizeof what);
    snprintf(path, sizeof path, "%s/%s", corpus, row->module);
    if ((player = playerFor(path, row->rate, what)) == NULL) return 0;
    if (tramuxm_set_block(player, row->block) != TRAMUXM_OK ||
        tramuxm_set_volume(player, strtof(row->volume, NULL)) != TRAMUXM_OK ||
        tramuxm_set_repeat(player, -1) != TRAMUXM_OK) {
        printf("BAD %s: settings refused\n", what);
        tramuxm_destroy(player);
        return 0;
    }
    got = renderDigest(player, row->frames, digest);
    tramuxm_destroy(player);
    if (got != row->frames) {
        printf("BAD %s: rendering failed (%lld)\n", what, (long long)got);
        return 0;
    }
    if (strcmp(digest, row->sha256) != 0) {
        printf("BAD %s: %s, not %s\n", what, digest, row->sha256);
        return 0;
    }
    return 1;
}

static int parseRow(const char* line, Row* row) {
    long long frames;
    if (sscanf(line, "%255s %d %d %31s %lld %64s", row->module, &row->rate, &row->block, row->volume, &frames,
               row->sha256) != 6) {
        return 0;
    }
    row->frames = frames;
    return strlen(row->sha256) == 64;
}

static int runRows(const char* renders, const char* corpus, int part, int parts, int eachModule) {
    char line[2048], seen[64][256];
    int seenCount = 0, number = 0, taken = 0, matched = 0;
    FILE* in = fopen(renders, "rb");
    if (in == NULL) {
        fprintf(stderr, "golden_driver: cannot read %s\n", renders);
        return 2;
    }
    while (fgets(line, sizeof line, in) != NULL) {
        Row row;
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        if (!parseRow(line, &row)) {
            fprintf(stderr, "golden_driver: %s: not a row: %s", renders, line);
            fclose(in);
            return 2;
        }
        if (eachModule) {
            int i, known = 0;
            for (i = 0; i < seenCount; ++i) known |= strcmp(seen[i], row.module) == 0;
            if (known) continue;
            if (seenCount < 64) strcpy(seen[seenCount++], row.module);
        }
        if (number++ % parts != part) continue;
        ++taken;
        matched += checkRow(&row, corpus);
        fflush(stdout);
    }
    fclose(in);
    printf("golden: %d of %d rows match\n", matched, taken);
    if (taken == 0) fprintf(stderr, "golden_driver: no rows in %s\n", renders);
    return taken > 0 && matched == taken ? 0 : 1;
}

/* ---- The seek and the fade ----------------------------------------------------- */

/* The digest of the demo module at 44100 Hz, the last second of its pass
   and a fade of 2.5 seconds, as the native build renders it. */
static const char kFadeDigest[] = "4c3d2233e09bca7ac43cc02b005bcab6ebcf97984f52768cc7a757a7670ad541";

static int runChecks(const char* demo) {
    char digest[65];
    tramuxm_position position;
    tramuxm_info info;
    int failures = 0;
    int64_t got;
    tramuxm_player* player = playerFor(demo, 44100, "seek");
    if (player == NULL) return 2;
    /* 20 hours at 44100 Hz: 3,175,200,000 frames, beyond a 32-bit count. */
    if (tramuxm_set_repeat(player, -1) != TRAMUXM_OK || tramuxm_seek_seconds(player, 72000.0) != TRAMUXM_OK ||
        tramuxm_get_position(player, &position) != TRAMUXM_OK) {
        printf("BAD seek: refused\n");
        ++failures;
    } else if ((int64_t)position.frame != INT64_C(3175200000) || position.seconds != 72000.0) {
        printf("BAD seek: at frame %lld (%.3f s), not 3175200000\n", (long long)position.frame, position.seconds);
        ++failures;
    } else if ((got = renderDigest(player, 44100, digest)) != 44100) {
        printf("BAD seek: %lld frames rendered after it, not 44100\n", (long long)got);
        ++failures;
    }
    tramuxm_destroy(player);

    /* The last second of the pass, then the fade. */
    player = playerFor(demo, 44100, "fade");
    if (player == NULL) return 2;
    if (tramuxm_set_fade(player, 2.5) != TRAMUXM_OK || tramuxm_get_info(player, &info) != TRAMUXM_OK ||
        tramuxm_seek_seconds(player, (double)(info.pass_frames - 44100) / 44100.0) != TRAMUXM_OK) {
        printf("BAD fade: refused\n");
        ++failures;
    } else if ((got = renderDigest(player, -1, digest)) < 0) {
        printf("BAD fade: rendering failed (%lld)\n", (long long)got);
        ++failures;
    } else if (strcmp(digest, kFadeDigest) != 0) {
        printf("BAD fade: %s (%lld frames), not %s\n", digest, (long long)got, kFadeDigest);
        ++failures;
    }
    tramuxm_destroy(player);
    printf("checks: %d of 2 match\n", 2 - failures);
    return failures == 0 ? 0 : 1;
}

static int usage(void) {
    fprintf(stderr,
            "usage: golden_driver [--part K/N] [--each-module] RENDERS.tsv CORPUS\n"
            "       golden_driver --checks DEMO.xm\n");
    return 2;
}

int main(int argc, char** argv) {
    int part = 0, parts = 1, eachModule = 0, i = 1;
#ifdef _WIN32
    if ((argv = utf8Arguments(&argc)) == NULL) {
        fprintf(stderr, "golden_driver: cannot read the command line\n");
        return 2;
    }
#endif
    if (argc == 3 && strcmp(argv[1], "--checks") == 0) return runChecks(argv[2]);
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--part") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%d/%d", &part, &parts) != 2 || parts < 1 || part < 0 || part >= parts) {
                return usage();
            }
        } else if (strcmp(argv[i], "--each-module") == 0) {
            eachModule = 1;
        } else {
            return usage();
        }
    }
    if (argc - i != 2) return usage();
    return runRows(argv[i], argv[i + 1], part, parts, eachModule);
}
