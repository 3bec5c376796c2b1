// The loop sets (mixer/voice_kernels.h) that this processor runs, for tests
// that check every one of them.
#pragma once

#include <vector>

#include "mixer/voice_kernels.h"

namespace tramuxm_test {

// Portable first, then SSE2, AVX2 and AVX-512 where built and runnable here.
inline std::vector<const FrameLoops*> runnableLoopSets() {
    std::vector<const FrameLoops*> sets;
    for (const FrameLoops* set : {portableFrameLoops(), sse2FrameLoops(), avx2FrameLoops(), avx512FrameLoops()}) {
        if (set != nullptr) sets.push_back(set);
    }
    return sets;
}

}  // namespace tramuxm_test
