// The TramuXM plug-in as the tool drives it: loaded into the host stand-in,
// one TramuXM object, and its script commands run by name, exactly as a
// script would run them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standin/host.h"

namespace tramuxm_cli {

// libtramuxm.so next to the running executable, else where it is installed
// beside it (../lib/tramuxm/, from the executable's real path).
std::string defaultPluginPath();

class PluginPlayer {
public:
    PluginPlayer();
    ~PluginPlayer();
    PluginPlayer(const PluginPlayer&) = delete;
    PluginPlayer& operator=(const PluginPlayer&) = delete;

    // Loads the plug-in and creates a TramuXM object. False with a reason.
    bool open(const std::string& pluginPath, std::string& error);

    // The commands. init is true when the plug-in answered "TramuXM::init: OK".
    bool init(int32_t rate, int32_t blockSize);
    bool loadLocal(const std::string& path);
    void play();
    void pause(bool playing);
    void setVolume(float volume);
    int32_t getOrder();
    int32_t getRow();
    int32_t getTime();

    // Zeroes the float array and runs render on it: one block of blockSize
    // frames, two floats each, in the plug-in's channel order.
    float* render();
    // Tells that the caller has zeroed the whole block since the last
    // render (taking its floats out), so that the next render need not.
    void blockIsZero() { blockZero_ = true; }

private:
    int32_t runInt(const char* command);

    standin::Host host_;
    KYR_Object* player_ = nullptr;
    standin::FloatArray block_;
    // render runs once per block: its command and argument words are set up
    // once (the block, then zero words, as the host pads every call).
    KYR_Command* renderCommand_ = nullptr;
    KYR_ArgWord renderArguments_[8] = {};
    bool blockZero_ = false;
    std::string printed_;
};

}  // namespace tramuxm_cli

namespace tramuxm_cli {

// The plug-in's block carries in each frame first the share that grows toward
// pan 255 (right), then the share toward pan 0 (left). Audio files and devices
// want left first: this copies `frames` frames with the two floats of each
// frame swapped.
void toLeftRight(const float* block, float* out, size_t frames);

}  // namespace tramuxm_cli
