// The records the host and the plug-in share (KYR_*) cross a binary boundary:
// host/kyr_layout.h pins where each field sits with static checks, on 32-bit
// targets exactly the host's layout and on 64-bit the natural one. This file
// compiles those checks into every test build (the 32-bit one included), so
// a moved or resized field fails the build. The core's own records cross no
// boundary; tests reach them through their behaviour.
#include "host/kyr_layout.h"
