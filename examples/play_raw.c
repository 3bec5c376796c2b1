/*
 * play_raw MODULE.xm [RATE]
 *
 * Plays one pass of an XM module to standard output as raw 32-bit float
 * frames (left, then right, in the machine's byte order) through the
 * tramuxm C API. Build: cc play_raw.c $(pkg-config --cflags --libs tramuxm)
 *
 *   ./play_raw song.xm | aplay -f FLOAT_LE -c 2 -r 44100
 */
#include <stdio.h>
#include <stdlib.h>

#include <tramuxm/tramuxm.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#define FRAMES 4096

int main(int argc, char** argv) {
    static float frames[2 * FRAMES];
    tramuxm_player* player;
    long rate = 44100;
    int64_t count;
    int status;

#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); /* the frames as they are, not as text */
#endif
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: play_raw MODULE.xm [RATE] > out.raw\n");
        return 1;
    }
    if (argc == 3) {
        char* end;
        rate = strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || rate < TRAMUXM_MIN_RATE || rate > TRAMUXM_MAX_RATE) {
            fprintf(stderr, "play_raw: the rate must be %d to %d Hz: %s\n", TRAMUXM_MIN_RATE, TRAMUXM_MAX_RATE,
                    argv[2]);
            return 1;
        }
    }

    player = tramuxm_create((int)rate);
    if (player == NULL) {
        fprintf(stderr, "play_raw: %s\n", tramuxm_error_text(TRAMUXM_ERROR_MEMORY));
        return 1;
    }
    status = tramuxm_load_file(player, argv[1]);
    if (status < 0) {
        fprintf(stderr, "play_raw: %s: %s\n", argv[1], tramuxm_error_text(status));
        tramuxm_destroy(player);
        return 1;
    }
    /* One pass: render returns fewer frames once at the song's end, then 0. */
    while ((count = tramuxm_render_float(player, frames, FRAMES)) > 0) {
        if (fwrite(frames, 2 * sizeof(float), (size_t)count, stdout) != (size_t)count) {
            perror("play_raw: standard output");
            tramuxm_destroy(player);
            return 1;
        }
    }
    tramuxm_destroy(player);
    if (count < 0) {
        fprintf(stderr, "play_raw: %s: %s\n", argv[1], tramuxm_error_text((int)count));
        return 1;
    }
    if (fflush(stdout) != 0) {
        perror("play_raw: standard output");
        return 1;
    }
    return 0;
}
