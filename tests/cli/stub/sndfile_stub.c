/* A libsndfile that writes WAV and FLAC only, for the tests of what the tool
   does where the machine's libsndfile cannot write a format: it answers the
   format check and refuses everything else. */
#include <sndfile.h>
#include <stddef.h>

int sf_format_check(const SF_INFO* info) {
    const int major = info->format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_FLAC;
}

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user_data) {
    (void)io, (void)mode, (void)info, (void)user_data;
    return NULL;
}

const char* sf_strerror(SNDFILE* file) {
    (void)file;
    return "this stub writes nothing";
}

const char* sf_error_number(int number) {
    (void)number;
    return "this stub writes nothing";
}

int sf_command(SNDFILE* file, int command, void* data, int size) {
    (void)file, (void)command, (void)data, (void)size;
    return 0;
}

sf_count_t sf_writef_float(SNDFILE* file, const float* frames, sf_count_t count) {
    (void)file, (void)frames, (void)count;
    return 0;
}

sf_count_t sf_writef_short(SNDFILE* file, const short* frames, sf_count_t count) {
    (void)file, (void)frames, (void)count;
    return 0;
}

int sf_close(SNDFILE* file) {
    (void)file;
    return 0;
}
