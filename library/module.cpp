// Shared modules: counted holds, and a player taking up a module.

#include <atomic>

#include "engine/engine.h"
#include "library/player.h"
#include "module/song.h"

using namespace library_internal;

namespace library_internal {

void letGoOfModule(tramuxm_player& player) {
    if (player.module == nullptr) return;
    engineStop(player.context, player.song);
    silenceVoicesOf(player.context, player.song);
    tramuxm_module_release(player.module);
    player.module = nullptr;
    player.song = nullptr;
}

void holdModule(tramuxm_player& player, tramuxm_module* module) {
    letGoOfModule(player);
    player.module = module;
    player.song = module->song;
    player.subsong = 0;
    forgetMeasurements(player);
    startFromScratch(player);
}

}  // namespace library_internal

extern "C" {

void tramuxm_module_release(tramuxm_module* module) {
    if (module == nullptr) return;
    // The last holder frees it: what the others did to it (nothing but
    // reading) happens before.
    if (module->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    songRelease(module->song);
    delete module;
}

int tramuxm_use_module(tramuxm_player* player, tramuxm_module* module) {
    if (player == nullptr || module == nullptr) return TRAMUXM_ERROR_ARGUMENT;
    // Counted before the player lets go of its module, which may be this one.
    module->holders.fetch_add(1, std::memory_order_relaxed);
    holdModule(*player, module);
    return TRAMUXM_OK;
}

}  // extern "C"
