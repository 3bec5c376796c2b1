/*
 * Drives one plug-in object through its script commands: open loads the library and creates the
 * object, init sizes the sample block, and most commands then run by name through the host. render
 * calls the command that open looked up and returns a pointer into the block, which the next
 * render overwrites.
 */
#include "cli/plugin_player.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace tramuxm_cli {

// Installed, the plug-in lives in this folder relative to the tool's own
// (set by the install rules from the configured layout).
#ifndef TRAMUXM_PLUGIN_DIR_FROM_BIN
#define TRAMUXM_PLUGIN_DIR_FROM_BIN "../lib/tramuxm"
#endif

std::string defaultPluginPath() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "libtramuxm.so";
    std::string executable(path, size_t(length));
    size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
    // Next to the executable (the build folder), else where it is installed.
    const std::string beside = folder + "/libtramuxm.so";
    if (access(beside.c_str(), F_OK) == 0) return beside;
    const std::string installed = folder + "/" TRAMUXM_PLUGIN_DIR_FROM_BIN "/libtramuxm.so";
    if (access(installed.c_str(), F_OK) == 0) return installed;
    // With neither file there, this path is the one that the message of a failed open will name.
    return beside;
}

PluginPlayer::PluginPlayer() {
    // The plug-in's init lines are not for the user; keep them to check init.
    host_.setPrintSink([this](const char* text) { printed_ += text; });
}

PluginPlayer::~PluginPlayer() {
    // The object goes before the library is unloaded, since its code lives in the library.
    if (player_ != nullptr) host_.destroyObject(player_);
    host_.unloadPlugin();
}

bool PluginPlayer::open(const std::string& pluginPath, std::string& error) {
    if (!host_.loadPlugin(pluginPath)) {
        error = "cannot load the plug-in " + pluginPath + ": " + host_.error();
        return false;
    }
    player_ = host_.createObject("TramuXM");
    if (player_ == nullptr) {
        error = "the plug-in " + pluginPath + " has no TramuXM class";
        return false;
    }
    renderCommand_ = host_.findCommand("TramuXM", "render");
    // This refers to the block object, not to its floats, so it stays right when init resizes the
    // elements.
    renderArguments_[0] = standin::objectArgument(&block_);
    return true;
}

bool PluginPlayer::init(int32_t rate, int32_t blockSize) {
    // Cleared so that the OK line of an earlier init cannot count for this one.
    printed_.clear();
    host_.run(player_, "init", {standin::intArgument(rate), standin::intArgument(blockSize)});
    block_.elements.assign(size_t(blockSize) * 2, 0.0f);
    blockZero_ = true;
    return printed_.find("TramuXM::init: OK\n") != std::string::npos;
}

bool PluginPlayer::loadLocal(const std::string& path) {
    // The string is owned here and outlives the command that takes it as an argument.
    std::unique_ptr<KYR_String> name(standin::makeString(path.c_str()));
    KYR_Value result = host_.run(player_, "loadLocal", {standin::objectArgument(name.get())});
    return result.type == KYR_VALUE_INT && result.value.i == 1;
}

void PluginPlayer::play() { host_.run(player_, "play"); }

void PluginPlayer::pause(bool playing) { host_.run(player_, "pause", {standin::intArgument(playing ? 1 : 0)}); }

void PluginPlayer::setVolume(float volume) { host_.run(player_, "setVolume", {standin::floatArgument(volume)}); }

int32_t PluginPlayer::runInt(const char* command) {
    KYR_Value result = host_.run(player_, command);
    return result.type == KYR_VALUE_INT ? result.value.i : 0;
}

int32_t PluginPlayer::getOrder() { return runInt("getOrder"); }
int32_t PluginPlayer::getRow() { return runInt("getRow"); }
int32_t PluginPlayer::getTime() { return runInt("getTime"); }

float* PluginPlayer::render() {
    // The flag holds for one render only: it is dropped here because the command below may write
    // into the block. blockIsZero or init sets it again.
    if (!blockZero_) std::fill(block_.elements.begin(), block_.elements.end(), 0.0f);
    blockZero_ = false;
    if (renderCommand_ != nullptr) {
        // What the host's run does for this command, without looking it up
        // by name on every block.
        _kyrmemptr words;
        words.words = renderArguments_;
        KYR_Value result;
        result.initVoid();
        if (renderCommand_->resultType != 0) {
            renderCommand_->exec(player_, words, &result);
        } else {
            renderCommand_->exec(player_, words);
        }
    }
    return block_.elements.data();
}

}  // namespace tramuxm_cli

namespace tramuxm_cli {

void toLeftRight(const float* block, float* out, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        // Held in a local because the next line may overwrite it: this way out may also be the
        // block itself.
        float right = block[2 * f];
        out[2 * f] = block[2 * f + 1];
        out[2 * f + 1] = right;
    }
}

}  // namespace tramuxm_cli
