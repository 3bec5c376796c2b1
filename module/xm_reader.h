// Reading XM modules from host streams into Songs, and releasing them.
#pragma once

#include "module/song.h"

class KYR_Object;

// Why a module was refused (or kXmOk). For messages; the plug-in only answers 0/1.
enum XmLoadStatus {
    kXmOk = 0,
    kXmBadSignature,      // does not begin with "Extended Module: "
    kXmTooManyChannels,   // more than 32 channels
    kXmTooManySamples,    // an instrument with more than 16 samples
    kXmTruncated,         // the stream ends before the first sample data
    kXmSampleTooLarge,    // a sample whose buffer would not fit in 2^31 bytes
    kXmOutOfMemory,
};

// A short English text for a status, such as "wrong signature".
const char* xmLoadStatusText(XmLoadStatus status);

// Creates a Song from a stream opened at offset 0. samplesDecoded: the sample
// data in the stream is already absolute (no delta decoding). Returns null when
// the module is refused; *status (when given) says why.
Song* songCreate(bool samplesDecoded, KYR_Object* stream, XmLoadStatus* status = nullptr);

// Reads the module into a zero-filled Song. False when refused.
bool readXm(Song* song, KYR_Object* stream, XmLoadStatus* status = nullptr);

// Releases everything the song owns. Null is ignored. Voices that may still
// play its samples are the engine's business: songFree and songDiscard
// (engine/engine.h) silence them first.
void songRelease(Song* song);
