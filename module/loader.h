// Loading a module of any format the player reads (XM today) from a byte
// source into a Song. loadModule looks at the first bytes to find the format
// and hands the source to that format's reader; every reader reads through
// the one ByteReader, so a source that ends early means the same to all.
#pragma once

#include "module/byte_source.h"
#include "module/song.h"

// Why a module was refused (or kLoadOk). For messages; the plug-in only answers 0/1.
enum LoadStatus {
    kLoadOk = 0,
    kLoadBadSignature,      // not the beginning of a module of a known format
    kLoadTooManyChannels,   // more than 32 channels
    kLoadTooManySamples,    // an instrument with more than 16 samples
    kLoadTruncated,         // the source ends before the first sample data
    kLoadSampleTooLarge,    // a sample whose buffer would not fit in 2^31 bytes
    kLoadOutOfMemory,
};

// A short English text for a status, such as "wrong signature".
const char* loadStatusText(LoadStatus status);

struct LoadOptions {
    // The sample data in the source is already absolute (no delta decoding).
    bool samplesDecoded = false;
};

// Reads the module that the source holds from offset 0. Returns null when it
// is refused; *status (when given) says why. A refused module was never
// played, so nothing of it reaches the engine.
Song* loadModule(ByteSource& source, LoadStatus* status = nullptr, const LoadOptions& options = {});
