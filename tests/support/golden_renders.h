// The golden renders: rows of (module, rate, block, volume, frames, SHA-256
// of the frames as little-endian float32, left then right), computed
// independently, in ../shared/golden/renders.tsv beside the source tree.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sha256.h"

namespace tramuxm_test::golden {

struct GoldenRow {
    std::string module;  // a file name in the corpus
    int rate;
    int block;
    float volume;
    int64_t frames;
    std::string sha256;
    std::string line;  // as written, for messages
};

inline std::string goldenPath() { return TRAMUXM_SOURCE_DIR "/../shared/golden/renders.tsv"; }

inline std::vector<GoldenRow> readGoldenRows() {
    std::vector<GoldenRow> rows;
    std::ifstream in(goldenPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        GoldenRow row;
        std::string volume;
        fields >> row.module >> row.rate >> row.block >> volume >> row.frames >> row.sha256;
        row.volume = std::strtof(volume.c_str(), nullptr);
        row.line = line;
        rows.push_back(row);
    }
    return rows;
}

// render(row) for every row, in a few threads, the longest rows first so that
// no thread is left with one at the end; the results in the rows' order.
inline std::vector<std::string> forEachRowInThreads(const std::vector<GoldenRow>& rows,
                                                    const std::function<std::string(const GoldenRow&)>& render) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a].frames > rows[b].frames; });
    std::vector<std::string> results(rows.size());
    std::atomic<size_t> next{0};
    const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < order.size();) results[order[i]] = render(rows[order[i]]);
        });
    }
    for (std::thread& worker : workers) worker.join();
    return results;
}

}  // namespace tramuxm_test::golden
