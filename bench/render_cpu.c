/*
 * CPU time of the library rendering a module: loads each module given from
 * memory, renders SECONDS seconds at 44100 Hz (the song repeating as long as
 * needed) as float frames in calls of 1024, and prints the process CPU time
 * of the load and the render, in seconds. bench/web_render.mjs does the same
 * through the npm package; bench/web-compare.sh sets the two side by side.
 *   bench_render_cpu SECONDS MODULE.xm...
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <tramuxm/tramuxm.h>

static double cpu_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    unsigned char* data = NULL;
    size_t held = 0;
    size_t room = 0;
    for (;;) {
        if (held == room) {
            room = room ? 2 * room : 65536;
            unsigned char* grown = realloc(data, room);
            if (grown == NULL) break;
            data = grown;
        }
        const size_t got = fread(data + held, 1, room - held, file);
        held += got;
        if (got == 0) break;
    }
    fclose(file);
    *size = held;
    return data;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bench_render_cpu SECONDS MODULE.xm...\n");
        return 2;
    }
    const long total = (long)(atof(argv[1]) * 44100.0 + 0.5);
    static float frames[2 * 1024];
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        size_t size = 0;
        unsigned char* data = read_file(argv[i], &size);
        if (data == NULL) {
            fprintf(stderr, "bench_render_cpu: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        const double start = cpu_seconds();
        tramuxm_player* player = tramuxm_create(44100);
        const int loaded = tramuxm_load_memory(player, data, size);
        tramuxm_set_repeat(player, -1);
        long left = total;
        while (loaded == 0 && left > 0) {
            const long written = tramuxm_render_float(player, frames, left < 1024 ? left : 1024);
            if (written <= 0) break;
            left -= written;
        }
        const double spent = cpu_seconds() - start;
        tramuxm_destroy(player);
        free(data);
        if (loaded != 0 || left != 0) {
            fprintf(stderr, "bench_render_cpu: %s: %s\n", argv[i], tramuxm_error_text(loaded));
            status = 1;
            continue;
        }
        printf("%.6f\n", spent);
    }
    return status;
}
