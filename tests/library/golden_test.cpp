// The library renders the recorded floats: every row of the golden renders
// (module, rate, block, volume, frames, SHA-256 of the float32 frames, left
// then right) rendered through the C API, handed out in counts that never
// match the block, hashes to the recorded value. The rows run in parallel,
// one player per thread. And the SHA-256 used for it gives the published
// digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/library_support.h"
#include "support/golden_renders.h"
#include "support/sha256.h"

namespace {

using namespace tramuxm_library_test;
using tramuxm_test::Sha256;
using tramuxm_test::sha256Hex;
using namespace tramuxm_test::golden;

TEST(Sha256, GivesThePublishedDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two blocks: the padding does not fit after the message.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256Hex(c.message.data(), c.message.size()), c.digest) << c.message.substr(0, 60);
    }
}

TEST(Sha256, GivesTheSameDigestHoweverTheBytesAreSplit) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message += char(i * 7 + 3);
    const std::string whole = sha256Hex(message.data(), message.size());
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(200)}) {
        Sha256 hash;
        for (size_t at = 0; at < message.size(); at += piece) {
            hash.update(message.data() + at, std::min(piece, message.size() - at));
        }
        EXPECT_EQ(hash.hexDigest(), whole) << "pieces of " << piece;
    }
}

// The row rendered through the library; the digest, or what went wrong.
std::string renderRow(const GoldenRow& row) {
    PlayerPtr player(tramuxm_create(row.rate));
    if (!player) return "tramuxm_create refused the rate";
    int result = tramuxm_load_file(player.get(), corpusPath(row.module).c_str());
    if (result != TRAMUXM_OK) return std::string("load: ") + tramuxm_error_text(result);
    if ((result = tramuxm_set_block(player.get(), row.block)) != TRAMUXM_OK ||
        (result = tramuxm_set_volume(player.get(), row.volume)) != TRAMUXM_OK ||
        (result = tramuxm_set_repeat(player.get(), -1)) != TRAMUXM_OK) {
        return std::string("settings: ") + tramuxm_error_text(result);
    }
    static const int64_t kChunks[] = {1, 777, 5000};
    std::vector<float> chunk(2 * 5000);
    Sha256 hash;
    int64_t done = 0;
    for (size_t next = 0; done < row.frames; ++next) {
        const int64_t ask = std::min(kChunks[next % 3], row.frames - done);
        const int64_t got = tramuxm_render_float(player.get(), chunk.data(), ask);
        if (got != ask) {
            return "render gave " + std::to_string(got) + " frames of " + std::to_string(ask) + " at frame " +
                   std::to_string(done);
        }
        hash.updateFloats(chunk.data(), 2 * size_t(got));
        done += got;
    }
    return hash.hexDigest();
}

TEST(GoldenRenders, EveryRowHashesToItsRecordedDigest) {
    if (!fileExists(goldenPath())) GTEST_SKIP() << "no golden renders at " << goldenPath();
    if (corpusModules().empty()) GTEST_SKIP() << "no corpus at " << corpusDirectory();
    const std::vector<GoldenRow> rows = readGoldenRows();
    ASSERT_FALSE(rows.empty()) << goldenPath() << " has no rows";
    const std::vector<std::string> digests = forEachRowInThreads(rows, renderRow);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(digests[i], rows[i].sha256) << rows[i].line;
}

}  // namespace
