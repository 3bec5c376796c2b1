// The order in which tramuxm play goes through its files: as given, or
// shuffled (--shuffle), once or round after round (--repeat-list), a new
// shuffle each round. A place in the list is a count from the first file of
// the first round, so that next and previous are plain steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tramuxm_cli {

class Playlist {
public:
    Playlist(std::vector<std::string> files, bool shuffle, bool repeat, uint32_t seed);

    size_t size() const { return files_.size(); }
    // The file at a place.
    const std::string& file(size_t place);
    // Its number in its round, from 1.
    size_t numberInRound(size_t place) const { return place % files_.size() + 1; }
    // The place after, or none after the last file of a list that does not repeat.
    std::optional<size_t> next(size_t place) const;
    // The place before; the first file has none before it and stays.
    size_t previous(size_t place) const { return place > 0 ? place - 1 : 0; }

private:
    std::vector<std::string> files_;
    bool shuffle_;
    bool repeat_;
    std::mt19937 random_;
    // With --shuffle, the order of each round reached so far: indices into files_.
    std::vector<std::vector<size_t>> rounds_;
};

}  // namespace tramuxm_cli
