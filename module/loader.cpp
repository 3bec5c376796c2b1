#include "module/loader.h"

#include <cstdlib>

#include "module/byte_reader.h"
#include "module/xm_reader.h"

namespace {

// What loadModule knows of each format: whether the first bytes of a source
// can begin one of its modules (fewer than kProbeBytes when the source is
// shorter), and its reader, which reads from offset 0.
struct ModuleFormat {
    bool (*mayBegin)(const uint8_t* bytes, uint32_t count);
    bool (*read)(Song* song, ByteReader& input, const LoadOptions& options, LoadStatus* status);
};

constexpr ModuleFormat kFormats[] = {
    {xmMayBegin, readXm},
};

// The longest signature a format is recognised by.
constexpr uint32_t kProbeBytes = kXmSignatureLength;

}  // namespace

const char* loadStatusText(LoadStatus status) {
    switch (status) {
        case kLoadOk: return "loaded";
        case kLoadBadSignature: return "wrong signature";
        case kLoadTooManyChannels: return "more than 32 channels";
        case kLoadTooManySamples: return "an instrument with more than 16 samples";
        case kLoadTruncated: return "file ends early";
        case kLoadSampleTooLarge: return "sample too large";
        case kLoadOutOfMemory: return "out of memory";
    }
    return "unknown status";
}

Song* loadModule(ByteSource& source, LoadStatus* status, const LoadOptions& options) {
    LoadStatus result = kLoadOk;
    ByteReader input(source);
    uint8_t probe[kProbeBytes];
    const uint32_t probed = input.readAvailable(probe, kProbeBytes);
    input.seek(0);
    const ModuleFormat* format = nullptr;
    for (const ModuleFormat& candidate : kFormats) {
        if (candidate.mayBegin(probe, probed)) {
            format = &candidate;
            break;
        }
    }
    Song* song = nullptr;
    if (format == nullptr) {
        result = kLoadBadSignature;
    } else if ((song = static_cast<Song*>(std::calloc(1, sizeof(Song)))) == nullptr) {
        result = kLoadOutOfMemory;
    } else if (!format->read(song, input, options, &result)) {
        songRelease(song);
        song = nullptr;
    }
    if (status != nullptr) *status = result;
    return song;
}
