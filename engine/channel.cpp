// The 32 channel records of the engine. They start zero-filled; enginePlay
// clears the ones a song uses and attaches their voices.
#include "engine/channel.h"

Channel channels[kChannelCount];
