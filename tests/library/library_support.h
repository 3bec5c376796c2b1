// Helpers for the C API tests: players that destroy themselves, renders in
// chunks of varying size, the corpus and the demo module, and small crafted
// modules with a sounding sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/xm_builder.h"
#include "tramuxm/tramuxm.h"

namespace tramuxm_library_test {

struct PlayerDeleter {
    void operator()(tramuxm_player* player) const { tramuxm_destroy(player); }
};
using PlayerPtr = std::unique_ptr<tramuxm_player, PlayerDeleter>;
using tramuxm_test::corpusDirectory;
using tramuxm_test::corpusModules;
using tramuxm_test::corpusPath;
using tramuxm_test::readFile;

inline PlayerPtr makePlayer(int rate = 44100) { return PlayerPtr(tramuxm_create(rate)); }

inline bool fileExists(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// The demo module of the repository: always there.
inline const std::string kDemoModule = TRAMUXM_SOURCE_DIR "/examples/finalman-quickie.xm";

// Renders up to `frames` frames (all that come when frames < 0: the song must
// end) in chunks that cycle through `chunks`; the floats rendered.
inline std::vector<float> renderFloats(tramuxm_player* player, int64_t frames,
                                       const std::vector<int64_t>& chunks = {1, 777, 5000}) {
    std::vector<float> out;
    size_t next = 0;
    for (int64_t done = 0; frames < 0 || done < frames;) {
        int64_t ask = chunks[next++ % chunks.size()];
        if (frames >= 0) ask = std::min(ask, frames - done);
        const size_t at = out.size();
        out.resize(at + 2 * size_t(ask));
        const int64_t got = tramuxm_render_float(player, out.data() + at, ask);
        EXPECT_GE(got, 0) << tramuxm_error_text(int(got));
        EXPECT_LE(got, ask);
        out.resize(at + 2 * size_t(std::max(got, int64_t{0})));
        if (got <= 0) break;
        done += got;
    }
    return out;
}

// All the floats to the end of the song.
inline std::vector<float> renderToEnd(tramuxm_player* player, const std::vector<int64_t>& chunks = {4096}) {
    return renderFloats(player, -1, chunks);
}

// The same floats, bit for bit (so +0.0 and -0.0 differ, and NaN equals
// itself); on a difference, says where.
inline testing::AssertionResult sameFloats(const std::vector<float>& expected, const std::vector<float>& actual,
                                           size_t expectedFrom = 0) {
    const size_t available = expected.size() > expectedFrom ? expected.size() - expectedFrom : 0;
    if (available != actual.size()) {
        return testing::AssertionFailure() << actual.size() / 2 << " frames instead of " << available / 2;
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::memcmp(&expected[expectedFrom + i], &actual[i], sizeof(float)) != 0) {
            return testing::AssertionFailure() << "frame " << i / 2 << (i % 2 ? " right: " : " left: ") << actual[i]
                                               << " instead of " << expected[expectedFrom + i];
        }
    }
    return testing::AssertionSuccess();
}

inline bool allZero(const std::vector<float>& floats, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, floats.size());
    for (size_t i = from; i < to; ++i) {
        if (floats[i] != 0.0f) return false;
    }
    return true;
}

// Loads bytes into a new player; fails the test when they do not load.
inline PlayerPtr playerWith(const std::vector<uint8_t>& bytes, int rate = 44100) {
    PlayerPtr player = makePlayer(rate);
    EXPECT_TRUE(player);
    if (!player) return player;
    const int result = tramuxm_load_memory(player.get(), bytes.data(), bytes.size());
    EXPECT_EQ(result, TRAMUXM_OK) << tramuxm_error_text(result);
    return player;
}

inline PlayerPtr playerWithFile(const std::string& path, int rate = 44100) {
    PlayerPtr player = makePlayer(rate);
    EXPECT_TRUE(player);
    if (!player) return player;
    const int result = tramuxm_load_file(player.get(), path.c_str());
    EXPECT_EQ(result, TRAMUXM_OK) << path << ": " << tramuxm_error_text(result);
    return player;
}

// ---- Crafted modules --------------------------------------------------------

using tramuxm_test::XmCell;
using tramuxm_test::XmInstrument;
using tramuxm_test::XmModule;
using tramuxm_test::XmPattern;
using tramuxm_test::XmPlacedCell;
using tramuxm_test::XmSample;

constexpr uint8_t kNoteC4 = 49;
constexpr uint8_t kNoteE4 = 53;
constexpr uint8_t kNoteG4 = 56;

// A loud forward-looping square wave: it sounds for as long as a note plays.
inline XmSample squareWave() {
    std::vector<int8_t> points;
    for (int i = 0; i < 32; ++i) points.push_back(i < 16 ? 100 : -100);
    XmSample sample = XmSample::pcm8(points);
    sample.loop(tramuxm_test::kXmForwardLoop, 0, 32);
    return sample;
}

// One pattern of `rows` rows on `channels` channels, the placed cells in it,
// one instrument (the square wave); speed 6, 125 BPM: at 44100 Hz a tick is
// 882 frames and a row 5292.
inline XmModule oneSquarePattern(int channels, uint16_t rows, const std::vector<XmPlacedCell>& cells) {
    XmModule module;
    module.channels = uint16_t(channels);
    module.patterns.push_back(XmPattern::fromCells(rows, channels, cells));
    module.instruments.push_back(XmInstrument::withSample(squareWave()));
    return module;
}

constexpr int64_t kTickFrames = 882;      // at 44100 Hz and 125 BPM
constexpr int64_t kRowFrames = 6 * 882;   // and speed 6

}  // namespace tramuxm_library_test
