// The XM (FastTracker 2) reader, one of the formats loadModule knows
// (module/loader.h, which is what everyone else calls).
#pragma once

#include <cstdint>

#include "module/loader.h"
#include "module/song.h"

class ByteReader;

// "Extended Module: ", which every XM file begins with.
constexpr uint32_t kXmSignatureLength = 17;

// Whether the first count bytes of a source (fewer than the signature when
// the source is shorter) can begin an XM module.
bool xmMayBegin(const uint8_t* bytes, uint32_t count);

// Reads the module from the input's offset 0 into a zero-filled Song. False
// when refused, *status saying why (the song then holds what was read so far,
// for songRelease).
bool readXm(Song* song, ByteReader& input, const LoadOptions& options, LoadStatus* status);
