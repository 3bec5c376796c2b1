// Drives the plug-in's script commands through the host stand-in in an order
// taken from the input bytes: objects are made and deleted, the mixer is set
// up with odd rates and block sizes, modules are loaded (from the input, from
// a small module built here, cut short, missing, or with arguments of the
// wrong class), played, rendered into arrays of odd widths, paused, stopped
// and freed, across up to four objects. Shared by the plug-in fuzz target and
// by the regression test that replays its inputs.
//
// Input: two bytes (little-endian) give the length of the command script that
// follows; the bytes after the script are the "blob" module. Every command
// takes one opcode byte and a few argument bytes; bytes that run out read 0.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/kyr.h"
#include "player/tramuxm.h"
#include "standin/host.h"
#include "support/xm_builder.h"

namespace tramuxm_fuzz {

// A "File" whose contents are held by the host: opening it by a logic name
// or a local path looks the name up among the files the driver provides.
class ProvidedFile : public standin::ByteStream {
public:
    explicit ProvidedFile(const std::map<std::string, std::vector<uint8_t>>& files) : files_(files) {
        classId = KYR_CLASS_FILE_STREAM;
    }
    const char* kyrClassName() override { return "File"; }
    unsigned kyrStreamOpenLogic(char* name) override { return open(name); }
    unsigned kyrStreamOpenLocal(char* path, unsigned) override { return open(path); }

private:
    unsigned open(const char* name) {
        kyrStreamClose();
        if (name == nullptr) return 0;
        auto found = files_.find(name);
        if (found == files_.end()) return 0;
        data_.assign(found->second.begin(), found->second.end());
        offset_ = 0;
        open_ = true;
        return 1;
    }
    const std::map<std::string, std::vector<uint8_t>>& files_;
};

class DriverHost : public standin::Host {
public:
    DriverHost() {
        setPrintSink([](const char*) {});
    }
    KYR_Object* kyrNew(char* className) override {
        if (className != nullptr && std::strcmp(className, "File") == 0) return new ProvidedFile(files);
        return standin::Host::kyrNew(className);
    }
    std::map<std::string, std::vector<uint8_t>> files;
};

// A small module that loads and plays: two channels, two patterns with notes
// and effects, one instrument with a looping 8-bit and a ping-pong 16-bit sample.
inline std::vector<uint8_t> builtInModule() {
    using namespace tramuxm_test;
    XmModule m;
    m.channels = 2;
    m.speed = 3;
    m.bpm = 140;
    m.orders = {0, 1, 0};
    m.restartPosition = 1;
    m.patterns.push_back(XmPattern::fromCells(8, 2, {{0, 0, XmCell{49, 1, 0x40, 0, 0}},
                                                     {2, 1, XmCell{61, 1, 0, 0x04, 0x37}},
                                                     {4, 0, XmCell{97, 0, 0, 0, 0}},
                                                     {6, 1, XmCell{0, 0, 0, 0x0E, 0x62}}}));
    m.patterns.push_back(XmPattern::fromCells(4, 2, {{0, 0, XmCell{37, 1, 0, 0x09, 0x01}},
                                                     {1, 1, XmCell{73, 1, 0xC4, 0x0A, 0x0F}},
                                                     {3, 0, XmCell{0, 0, 0, 0x0D, 0x02}}}));
    std::vector<int8_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) square[i] = int8_t(i < 32 ? 90 : -90);
    std::vector<int16_t> ramp(48);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i) * 1300 - 30000);
    XmInstrument instrument;
    instrument.samples.push_back(XmSample::pcm8(square).loop(kXmForwardLoop, 8, 40));
    instrument.samples.push_back(XmSample::pcm16(ramp).loop(kXmPingPongLoop, 4, 40));
    for (int n = 48; n < 96; ++n) instrument.noteSampleMap[n] = 1;
    instrument.volumeEnvelope.points = {{0, 64}, {8, 20}, {16, 48}};
    instrument.volumeEnvelope.flags = 1 | 2 | 4;
    instrument.volumeEnvelope.sustain = 1;
    instrument.volumeEnvelope.loopStart = 1;
    instrument.volumeEnvelope.loopEnd = 2;
    instrument.fadeout = 0x400;
    instrument.vibratoType = 1;
    instrument.vibratoDepth = 8;
    instrument.vibratoRate = 20;
    instrument.vibratoSweep = 4;
    m.instruments.push_back(instrument);
    return m.bytes();
}

// Reads the command script byte by byte; 0 once it runs out.
class ScriptReader {
public:
    ScriptReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t u16() {
        uint16_t low = u8();
        return uint16_t(low | uint16_t(u8()) << 8);
    }
    uint32_t u32() {
        uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

[[noreturn]] inline void driverFail(const char* what, long a = 0) {
    std::fprintf(stderr, "plug-in driver: %s (%ld)\n", what, a);
    std::abort();
}

// The object's `initialised` field, read as the host sees the object's bytes
// (the object's class lives in the plug-in, so no cast to it is made here).
inline int32_t isInitialised(KYR_Object* player) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
    constexpr size_t offset = offsetof(TramuXM, initialised);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(player) + offset, sizeof value);
    return value;
}

// Runs one input against a host that has the plug-in loaded. Every object it
// makes is deleted again before it returns.
inline void runPluginScript(DriverHost& host, const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> goodModule = builtInModule();
    static const int32_t kRates[] = {44100, 48000, 8000, 345, 344, 0, -44100, 1,
                                     22050, 96000, 400000, 2147483647, 11025, 1000, 32000, 65535};
    static const int32_t kBlockSizes[] = {1024, 256, 1, 0, -1, 7, 333, 64,
                                          4096, 2, 1023, 100000, 16, 3, 8192, INT32_MIN};
    static const float kVolumes[] = {1.0f, 0.0f, 0.5f, -1.0f, 2.0f, 1e-30f, 1e6f, 0.25f};
    constexpr int kSlots = 4;
    constexpr int64_t kFloatBudget = 1 << 16;  // floats rendered per input
    constexpr unsigned kMaxWidth = 2 * 8192 + 2;

    host.resetCounters();
    size_t scriptLength = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
    const uint8_t* script = size >= 2 ? data + 2 : data;
    size_t rest = size >= 2 ? size - 2 : 0;
    if (scriptLength > rest) scriptLength = rest;
    host.files.clear();
    host.files["blob"].assign(script + scriptLength, script + rest);
    host.files["good"] = goodModule;

    KYR_Object* slots[kSlots] = {};
    float volumes[kSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t blockSize = 0;  // of the last init that the mixer took
    int64_t floatsRendered = 0;

    auto object = [&](uint8_t selector) -> KYR_Object*& {
        KYR_Object*& slot = slots[selector % kSlots];
        if (slot == nullptr) {
            slot = host.createObject("TramuXM");
            if (slot == nullptr) driverFail("the host cannot make a TramuXM object");
            volumes[selector % kSlots] = 1.0f;
        }
        return slot;
    };
    auto render = [&](KYR_Object* player, float volume, unsigned width, bool check) {
        if (width > kMaxWidth || floatsRendered + width > kFloatBudget) return;
        floatsRendered += width;
        standin::FloatArray array(width);
        host.run(player, "render", {standin::objectArgument(&array)});
        if (!check || !(std::fabs(volume) <= 1e6f)) return;
        for (float value : array.elements) {
            if (!std::isfinite(value)) driverFail("render gave a value that is not finite");
        }
    };

    ScriptReader in(script, scriptLength);
    while (!in.done()) {
        const uint8_t op = in.u8();
        const uint8_t selector = in.u8();
        switch (op % 16) {
        case 0: {  // a fresh object in the slot
            KYR_Object*& slot = slots[selector % kSlots];
            host.destroyObject(slot);
            slot = nullptr;
            object(selector);
            break;
        }
        case 1: {  // delete the slot's object
            KYR_Object*& slot = slots[selector % kSlots];
            host.destroyObject(slot);
            slot = nullptr;
            break;
        }
        case 2: {  // init
            const uint8_t choice = in.u8();
            const int32_t rate = kRates[choice % 16];
            const int32_t block = kBlockSizes[(choice >> 4) % 16];
            KYR_Object* player = object(selector);
            // Only the object's first init sets the one mixer up.
            const bool setsUp = isInitialised(player) == 0 && rate >= 345;
            host.run(player, "init", {standin::intArgument(rate), standin::intArgument(block)});
            if (setsUp) blockSize = block;
            break;
        }
        case 3: {  // load or loadLocal, with all kinds of arguments
            const uint8_t kind = in.u8();
            const char* command = (kind & 8) ? "loadLocal" : "load";
            std::unique_ptr<KYR_Object> argument;
            switch (kind % 8) {
            case 0: argument.reset(standin::makeString("blob")); break;
            case 1: argument.reset(standin::makeString("good")); break;
            case 2: {
                const std::vector<uint8_t>& blob = host.files["blob"];
                host.files["cut"].assign(blob.begin(), blob.begin() + std::min<size_t>(blob.size(), in.u16()));
                argument.reset(standin::makeString("cut"));
                break;
            }
            case 3: {
                host.files["cut"].assign(goodModule.begin(),
                                         goodModule.begin() + std::min<size_t>(goodModule.size(), in.u16()));
                argument.reset(standin::makeString("cut"));
                break;
            }
            case 4: argument.reset(standin::makeString("missing")); break;
            case 5: break;  // null argument
            case 6: argument.reset(new standin::FloatArray(4)); break;
            case 7: argument.reset(new KYR_String); break;  // a string without characters
            }
            host.run(object(selector), command, {standin::objectArgument(argument.get())});
            break;
        }
        case 4: host.run(object(selector), "play"); break;
        case 5: host.run(object(selector), "stop"); break;
        case 6: host.run(object(selector), "free"); break;
        case 7: host.run(object(selector), "pause", {standin::intArgument(int8_t(in.u8()))}); break;
        case 8: {  // render into an array of some width, or into something else
            KYR_Object* player = object(selector);
            const uint8_t kind = in.u8();
            const unsigned exact = blockSize > 0 ? 2u * unsigned(blockSize) : 0u;
            switch (kind % 8) {
            case 0: render(player, volumes[selector % kSlots], exact, true); break;
            case 1: render(player, volumes[selector % kSlots], exact + 1, false); break;
            case 2: render(player, volumes[selector % kSlots], exact >= 2 ? exact - 2 : 0, false); break;
            case 3: render(player, volumes[selector % kSlots], 0, false); break;
            case 4: render(player, volumes[selector % kSlots], in.u16() % kMaxWidth, false); break;
            case 5: host.run(player, "render", {standin::objectArgument(nullptr)}); break;
            case 6: {
                std::unique_ptr<KYR_String> text(standin::makeString("not an array"));
                host.run(player, "render", {standin::objectArgument(text.get())});
                break;
            }
            case 7: {
                const int times = 1 + in.u8() % 32;
                for (int i = 0; i < times; ++i) render(player, volumes[selector % kSlots], exact, true);
                break;
            }
            }
            break;
        }
        case 9: {  // setVolume
            const uint8_t kind = in.u8();
            float volume = kVolumes[kind % 8];
            if (kind & 0x80) {
                const uint32_t bits = in.u32();
                std::memcpy(&volume, &bits, sizeof volume);
            }
            host.run(object(selector), "setVolume", {standin::floatArgument(volume)});
            volumes[selector % kSlots] = volume;
            break;
        }
        case 10: {  // the getters
            KYR_Object* player = object(selector);
            const KYR_Value order = host.run(player, "getOrder");
            const KYR_Value row = host.run(player, "getRow");
            host.run(player, "getTime");
            host.run(player, "getVolume");
            if (order.type != KYR_VALUE_INT || order.value.i < 0 || order.value.i > 255) driverFail("getOrder");
            if (row.type != KYR_VALUE_INT || row.value.i < 0 || row.value.i > 255) driverFail("getRow");
            break;
        }
        case 11: {  // operator, with another object of some kind
            KYR_Object* player = object(selector);
            const int code = int8_t(in.u8());
            const uint8_t kind = in.u8();
            std::unique_ptr<KYR_Object> owned;
            KYR_Object* other = nullptr;
            switch (kind % 6) {
            case 0: break;
            case 1: other = player; break;
            case 2: other = slots[(selector + 1) % kSlots]; break;
            case 3: {
                const std::vector<uint8_t>& blob = host.files["blob"];
                owned.reset(new standin::MemoryStream(blob.data(), blob.size()));
                break;
            }
            case 4: owned.reset(new standin::FloatArray(2)); break;
            case 5: owned.reset(standin::makeString("TramuXM")); break;
            }
            if (owned) other = owned.get();
            KYR_Value result = host.run(player, "operator", {standin::intArgument(code), standin::objectArgument(other)});
            result.unsetFast();
            break;
        }
        case 12: {  // a command list of one's own: the host owns it
            __KYR_CommandList* list = object(selector)->kyrGetCommandList();
            if (list == nullptr) break;
            if (list->count != 14) driverFail("command count", long(list->count));
            for (uint32_t i = 0; i < list->count; ++i) delete list->commands[i];
            delete list;
            break;
        }
        case 13: {  // an object made from an object, as the host's templates do
            KYR_Object* made = object(selector)->kyrNew();
            if (made == nullptr) driverFail("kyrNew gave no object");
            host.run(made, "init", {standin::intArgument(8000), standin::intArgument(16)});
            blockSize = 16;
            delete made;
            break;
        }
        case 14: {  // the object's inherited operations on streams
            KYR_Object* player = object(selector);
            standin::MemoryStream stream;
            player->kyrSerializeClassName(&stream);
            player->kyrSerialize(&stream, 1);
            stream.kyrStreamSeek(0, 0);
            player->kyrCanDeserializeClass(&stream);
            const std::vector<uint8_t>& blob = host.files["blob"];
            standin::MemoryStream input(blob.data(), blob.size());
            player->kyrDeserialize(&input, in.u8() & 1);
            player->kyrOperatorInit(&input);
            player->kyrOperatorAssign(player);
            break;
        }
        case 15: {  // many blocks in a row, the way a script plays a module
            KYR_Object* player = object(selector);
            const unsigned exact = blockSize > 0 ? 2u * unsigned(blockSize) : 0u;
            const int times = 1 + in.u8();
            for (int i = 0; i < times; ++i) render(player, volumes[selector % kSlots], exact, true);
            break;
        }
        }
    }
    for (KYR_Object*& slot : slots) {
        host.destroyObject(slot);
        slot = nullptr;
    }
}

}  // namespace tramuxm_fuzz
