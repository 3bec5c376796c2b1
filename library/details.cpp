// What the tool's info tells beyond the facts: the module's code page, the
// effects its patterns use, its format version and where one pass ends.

#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

extern "C" {

int tramuxm_get_code_page(const tramuxm_player* player) {
    if (player == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    if (player->song == nullptr) return TRAMUXM_ERROR_NO_MODULE;
    return codePageOfTracker(player->song->trackerName, kTrackerNameBytes);
}

}  // extern "C"
