#include "module/song.h"

Sample emptySample;
Instrument emptyInstrument;
