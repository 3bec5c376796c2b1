// Binary layouts of the records shared across the plug-in boundary and between
// the engine's parts: on 32-bit targets exactly the host's layout, on 64-bit
// the natural one. The checks are static: this file fails to compile when a
// field moves or a record grows. (The host classes are checked in
// host/kyr_layout.h.)
#include "engine/channel.h"
#include "engine/context.h"
#include "host/kyr_layout.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "module/song.h"
#include "player/tramuxm.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

// Field order and widths of the channel record; on 32-bit the pointer is 4 bytes wide.
KYR_CHECK_FIELD(Channel, note, 0, 1, 0, 1);
KYR_CHECK_FIELD(Channel, updateFlags, 1, 1, 1, 1);
KYR_CHECK_FIELD(Channel, voice, 4, 4, 8, 8);
KYR_CHECK_FIELD(Channel, period, 8, 4, 16, 4);
KYR_CHECK_FIELD(Channel, volume, 12, 4, 20, 4);
KYR_CHECK_FIELD(Channel, pan, 16, 4, 24, 4);
KYR_CHECK_FIELD(Channel, volumeOffset, 20, 4, 28, 4);
KYR_CHECK_FIELD(Channel, periodOffset, 24, 4, 32, 4);
KYR_CHECK_FIELD(Channel, volumeEnvTime, 28, 4, 36, 4);
KYR_CHECK_FIELD(Channel, volumeEnvPoint, 32, 4, 40, 4);
KYR_CHECK_FIELD(Channel, volumeEnvFixed, 36, 4, 44, 4);
KYR_CHECK_FIELD(Channel, volumeEnvLevel, 40, 4, 48, 4);
KYR_CHECK_FIELD(Channel, volumeEnvStep, 44, 4, 52, 4);
KYR_CHECK_FIELD(Channel, volumeEnvEnded, 48, 1, 56, 1);
KYR_CHECK_FIELD(Channel, panEnvTime, 52, 4, 60, 4);
KYR_CHECK_FIELD(Channel, panEnvPoint, 56, 4, 64, 4);
KYR_CHECK_FIELD(Channel, panEnvFixed, 60, 4, 68, 4);
KYR_CHECK_FIELD(Channel, panEnvLevel, 64, 4, 72, 4);
KYR_CHECK_FIELD(Channel, panEnvStep, 68, 4, 76, 4);
KYR_CHECK_FIELD(Channel, panEnvEnded, 72, 1, 80, 1);
KYR_CHECK_FIELD(Channel, fadeLevel, 76, 4, 84, 4);
KYR_CHECK_FIELD(Channel, autoVibratoPhase, 80, 4, 88, 4);
KYR_CHECK_FIELD(Channel, autoVibratoSweep, 84, 4, 92, 4);
KYR_CHECK_FIELD(Channel, keyOff, 88, 1, 96, 1);
KYR_CHECK_FIELD(Channel, instrument, 89, 1, 97, 1);
KYR_CHECK_FIELD(Channel, transposedNote, 90, 1, 98, 1);
KYR_CHECK_FIELD(Channel, notePeriod, 92, 4, 100, 4);
KYR_CHECK_FIELD(Channel, previousEffect, 96, 1, 104, 1);
KYR_CHECK_FIELD(Channel, offsetMemory, 100, 4, 108, 4);
KYR_CHECK_FIELD(Channel, portaDownMemory, 104, 1, 112, 1);
KYR_CHECK_FIELD(Channel, portaUpMemory, 105, 1, 113, 1);
KYR_CHECK_FIELD(Channel, extraFinePortaDownMemory, 106, 1, 114, 1);
KYR_CHECK_FIELD(Channel, extraFinePortaUpMemory, 107, 1, 115, 1);
KYR_CHECK_FIELD(Channel, volumeSlideMemory, 108, 1, 116, 1);
KYR_CHECK_FIELD(Channel, panSlideMemory, 109, 1, 117, 1);
KYR_CHECK_FIELD(Channel, retrigVolumeMode, 110, 1, 118, 1);
KYR_CHECK_FIELD(Channel, retrigInterval, 111, 1, 119, 1);
KYR_CHECK_FIELD(Channel, tonePortaTarget, 112, 4, 120, 4);
KYR_CHECK_FIELD(Channel, tonePortaSpeed, 116, 1, 124, 1);
KYR_CHECK_FIELD(Channel, vibratoPhase, 117, 1, 125, 1);
KYR_CHECK_FIELD(Channel, vibratoSpeed, 118, 1, 126, 1);
KYR_CHECK_FIELD(Channel, vibratoDepth, 119, 1, 127, 1);
KYR_CHECK_FIELD(Channel, tremoloPhase, 120, 1, 128, 1);
KYR_CHECK_FIELD(Channel, tremoloSpeed, 121, 1, 129, 1);
KYR_CHECK_FIELD(Channel, tremoloDepth, 122, 1, 130, 1);
KYR_CHECK_FIELD(Channel, tremorCounter, 123, 1, 131, 1);
KYR_CHECK_FIELD(Channel, tremorOnTicks, 124, 1, 132, 1);
KYR_CHECK_FIELD(Channel, tremorOffTicks, 125, 1, 133, 1);
KYR_CHECK_FIELD(Channel, loopStartRow, 128, 4, 136, 4);
KYR_CHECK_FIELD(Channel, loopRepeatsLeft, 132, 4, 140, 4);
KYR_CHECK_FIELD(Channel, waveformBits, 136, 1, 144, 1);
KYR_CHECK_FIELD(Channel, fineVolumeSlideMemory, 137, 1, 145, 1);
KYR_CHECK_FIELD(Channel, finePortaUpMemory, 138, 1, 146, 1);
KYR_CHECK_FIELD(Channel, finePortaDownMemory, 139, 1, 147, 1);
KYR_CHECK_SIZE(Channel, 140, 152);

KYR_CHECK_FIELD(Voice, index, 0, 4, 0, 4);
KYR_CHECK_FIELD(Voice, frequency, 4, 4, 4, 4);
KYR_CHECK_FIELD(Voice, finalVolume, 8, 4, 8, 4);
KYR_CHECK_FIELD(Voice, finalPan, 12, 4, 12, 4);
KYR_CHECK_FIELD(Voice, startOffset, 16, 4, 16, 4);
KYR_CHECK_FIELD(Voice, sample, 20, 4, 24, 8);
KYR_CHECK_FIELD(Voice, targetVolume0, 24, 4, 32, 4);
KYR_CHECK_FIELD(Voice, targetVolume1, 28, 4, 36, 4);
KYR_CHECK_FIELD(Voice, samplePosition, 32, 4, 40, 4);
KYR_CHECK_FIELD(Voice, samplePositionFraction, 36, 4, 44, 4);
KYR_CHECK_FIELD(Voice, stepFraction, 40, 4, 48, 4);
KYR_CHECK_FIELD(Voice, step, 44, 4, 52, 4);
KYR_CHECK_FIELD(Voice, direction, 48, 4, 56, 4);
KYR_CHECK_FIELD(Voice, lastTargetVolume0, 52, 4, 60, 4);
KYR_CHECK_FIELD(Voice, lastTargetVolume1, 56, 4, 64, 4);
KYR_CHECK_FIELD(Voice, rampVolume0, 60, 4, 68, 4);
KYR_CHECK_FIELD(Voice, rampVolume1, 64, 4, 72, 4);
KYR_CHECK_FIELD(Voice, rampStep0, 68, 4, 76, 4);
KYR_CHECK_FIELD(Voice, rampStep1, 72, 4, 80, 4);
KYR_CHECK_FIELD(Voice, rampFramesLeft, 76, 4, 84, 4);
KYR_CHECK_SIZE(Voice, 80, 88);

KYR_CHECK_FIELD(PlayPosition, order, 0, 1, 0, 1);
KYR_CHECK_FIELD(PlayPosition, row, 1, 1, 1, 1);
KYR_CHECK_FIELD(PlayPosition, time, 4, 4, 4, 4);
KYR_CHECK_SIZE(PlayPosition, 8, 8);

// The song model.
KYR_CHECK_SIZE(NoteCell, 5, 5);
KYR_CHECK_SIZE(EnvelopePoint, 4, 4);
KYR_CHECK_FIELD(Pattern, rowCount, 0, 4, 0, 4);
KYR_CHECK_FIELD(Pattern, cells, 4, 4, 8, 8);

KYR_CHECK_FIELD(Sample, data, 0, 4, 0, 8);
KYR_CHECK_FIELD(Sample, length, 4, 4, 8, 4);
KYR_CHECK_FIELD(Sample, loopStart, 8, 4, 12, 4);
KYR_CHECK_FIELD(Sample, loopLength, 12, 4, 16, 4);
KYR_CHECK_FIELD(Sample, volume, 16, 1, 20, 1);
KYR_CHECK_FIELD(Sample, finetune, 17, 1, 21, 1);
KYR_CHECK_FIELD(Sample, pan, 20, 4, 24, 4);
KYR_CHECK_FIELD(Sample, bits, 24, 1, 28, 1);
KYR_CHECK_FIELD(Sample, loopMode, 25, 1, 29, 1);
KYR_CHECK_FIELD(Sample, relativeNote, 26, 1, 30, 1);
// What only describes a sample comes after all of the above.
KYR_CHECK_FIELD(Sample, fileBits, 27, 1, 31, 1);
KYR_CHECK_FIELD(Sample, name, 28, 23, 32, 23);

KYR_CHECK_FIELD(Instrument, sampleCount, 0, 4, 0, 4);
KYR_CHECK_FIELD(Instrument, samples, 4, 64, 8, 128);
KYR_CHECK_FIELD(Instrument, noteSampleMap, 68, 96, 136, 96);
KYR_CHECK_FIELD(Instrument, volumePoints, 164, 80, 232, 80);
KYR_CHECK_FIELD(Instrument, panningPoints, 244, 80, 312, 80);
KYR_CHECK_FIELD(Instrument, volumePointCount, 324, 1, 392, 1);
KYR_CHECK_FIELD(Instrument, panningEnvelopeFlags, 333, 1, 401, 1);
KYR_CHECK_FIELD(Instrument, vibratoRate, 337, 1, 405, 1);
KYR_CHECK_FIELD(Instrument, fadeout, 338, 2, 406, 2);
KYR_CHECK_FIELD(Instrument, name, 340, 23, 408, 23);


// The script object's own fields follow the object base.
KYR_CHECK_FIELD(TramuXM, song, 8, 4, 16, 8);
KYR_CHECK_FIELD(TramuXM, initialised, 12, 4, 24, 4);
KYR_CHECK_FIELD(TramuXM, playing, 16, 4, 28, 4);
KYR_CHECK_FIELD(TramuXM, volume, 20, 4, 32, 4);

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
