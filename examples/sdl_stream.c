/*
 * sdl_stream MODULE.xm [SECONDS]
 *
 * Adaptive game music through an SDL2 audio callback: the audio thread
 * renders the module, repeating for ever, straight into SDL's buffer, while
 * the main thread, as a game would, changes channel 1's volume and the tempo
 * now and then and prints each order that starts, at the frame it is heard.
 * No lock is taken around the render: the calls of the main thread are the
 * ones tramuxm.h names safe while another thread renders. Stops after
 * SECONDS (default 10).
 *
 * Build: cc sdl_stream.c $(pkg-config --cflags --libs tramuxm sdl2)
 * Without a sound card: SDL_AUDIODRIVER=dummy ./sdl_stream song.xm 3
 */
#include <stdio.h>
#include <stdlib.h>

#include <SDL.h>
#include <tramuxm/tramuxm.h>

#define RATE 48000

static void SDLCALL renderInto(void* user, Uint8* stream, int bytes) {
    /* The audio thread: two floats a frame. Past the end (never, here) the
       rest stays silent. */
    tramuxm_player* player = (tramuxm_player*)user;
    const int64_t frames = bytes / (int64_t)(2 * sizeof(float));
    int64_t got = tramuxm_render_float(player, (float*)stream, frames);
    if (got < 0) got = 0;
    SDL_memset(stream + got * 2 * sizeof(float), 0, (size_t)(frames - got) * 2 * sizeof(float));
}

int main(int argc, char** argv) {
    const double seconds = argc == 3 ? atof(argv[2]) : 10.0;
    tramuxm_player* player;
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device;
    tramuxm_event event;
    int status, step = 0;
    Uint32 start;

    if (argc < 2 || argc > 3 || !(seconds > 0)) {
        fprintf(stderr, "usage: sdl_stream MODULE.xm [SECONDS]\n");
        return 1;
    }
    player = tramuxm_create(RATE);
    if (player == NULL) return 1;
    status = tramuxm_load_file(player, argv[1]);
    if (status < 0) {
        fprintf(stderr, "sdl_stream: %s: %s\n", argv[1], tramuxm_error_text(status));
        tramuxm_destroy(player);
        return 1;
    }
    tramuxm_set_repeat(player, -1);

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "sdl_stream: %s\n", SDL_GetError());
        tramuxm_destroy(player);
        return 1;
    }
    SDL_zero(want);
    want.freq = RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = renderInto;
    want.userdata = player;
    /* Exactly this format, or none: the callback writes these floats. */
    device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
    if (device == 0) {
        fprintf(stderr, "sdl_stream: %s\n", SDL_GetError());
        SDL_Quit();
        tramuxm_destroy(player);
        return 1;
    }
    printf("tramuxm %s, %s driver, %d Hz\n", tramuxm_version(), SDL_GetCurrentAudioDriver(), have.freq);
    SDL_PauseAudioDevice(device, 0);

    start = SDL_GetTicks();
    while (SDL_GetTicks() - start < (Uint32)(seconds * 1000)) {
        SDL_Delay(50);
        /* Every two seconds the game changes its mood: channel 1 softer or
           louder, the tempo a little faster or back. */
        if ((SDL_GetTicks() - start) / 2000 > (Uint32)step) {
            ++step;
            tramuxm_set_channel_volume(player, 0, step % 2 ? 0.3f : 1.0f);
            tramuxm_set_tempo_factor(player, step % 2 ? 1.25 : 1.0);
            printf("channel 1 at %s, tempo %s\n", step % 2 ? "0.3" : "1", step % 2 ? "1.25" : "1");
        }
        /* Events come once the callback has taken their frames. */
        while (tramuxm_poll_event(player, &event) == 1) {
            if (event.kind != TRAMUXM_EVENT_ORDER) continue;
            printf("order %d (pattern %d) at frame %lld, %.3f s\n", event.order, tramuxm_get_order(player, event.order),
                   (long long)event.frame, (double)event.frame / RATE);
            fflush(stdout);
        }
    }

    SDL_CloseAudioDevice(device);
    SDL_Quit();
    tramuxm_destroy(player);
    return 0;
}
