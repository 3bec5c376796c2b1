/*
 * Maps a running place number to a file: divided by the file count it gives the round, and the
 * remainder gives the position in that round.
 */
#include "cli/playlist.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tramuxm_cli {

Playlist::Playlist(std::vector<std::string> files, bool shuffle, bool repeat, uint32_t seed)
    : files_(std::move(files)), shuffle_(shuffle), repeat_(repeat), random_(seed) {}

const std::string& Playlist::file(size_t place) {
    const size_t count = files_.size();
    if (!shuffle_) return files_[place % count];
    const size_t round = place / count;
    // Rounds are drawn in turn and kept, so stepping back finds the same file again. With 3 files,
    // place 7 is position 1 of round 2, so rounds 0 to 2 must exist.
    while (rounds_.size() <= round) {
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), size_t(0));
        std::shuffle(order.begin(), order.end(), random_);
        // A new round does not start with the file that ended the last one.
        if (!rounds_.empty() && count > 1 && order.front() == rounds_.back().back()) {
            std::swap(order.front(), order.back());
        }
        rounds_.push_back(std::move(order));
    }
    return files_[rounds_[round][place % count]];
}

std::optional<size_t> Playlist::next(size_t place) const {
    if (!repeat_ && place + 1 >= files_.size()) return std::nullopt;
    return place + 1;
}

}  // namespace tramuxm_cli
