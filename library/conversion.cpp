// Float frames to the sample formats that files hold, with the mixer's own
// conversion loops (the vector ones where the processor has them): the same
// samples as tramuxm_render_s16 gives, at the same cost.

#include <cstddef>
#include <cstdint>

#include "mixer/pcm_conversion.h"
#include "tramuxm/tramuxm.h"

extern "C" {

int64_t tramuxm_convert_frames(const float* frames, int64_t count, int format, int flags, void* out) {
    int64_t frameBytes = 0;
    switch (format) {
        case TRAMUXM_FORMAT_S16: frameBytes = 4; break;
        case TRAMUXM_FORMAT_S24: frameBytes = 6; break;
        case TRAMUXM_FORMAT_F32: frameBytes = 8; break;
        default: return TRAMUXM_ERROR_ARGUMENT;
    }
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / 8 || (flags & ~TRAMUXM_CONVERT_SWAP) != 0) {
        return TRAMUXM_ERROR_ARGUMENT;
    }
    if (count == 0) return 0;
    if (frames == nullptr || out == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    const bool swapped = (flags & TRAMUXM_CONVERT_SWAP) != 0;
    // Without clearing, the loops only read the floats.
    float* source = const_cast<float*>(frames);
    const size_t taken = static_cast<size_t>(count);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    switch (format) {
        case TRAMUXM_FORMAT_S16: framesToPcm16(source, taken, swapped, false, bytes); break;
        case TRAMUXM_FORMAT_S24: framesToPcm24(source, taken, swapped, false, bytes); break;
        default: framesToFloat32(source, taken, swapped, false, bytes); break;
    }
    return count * frameBytes;
}

}  // extern "C"
