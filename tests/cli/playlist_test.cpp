// The order in which play goes through its files: as given or shuffled, once
// or round after round, with a new shuffle each round.
#include "cli/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tramuxm_cli {
namespace {

// Kept in sorted order, because the shuffle test sorts a round and compares it with this list.
const std::vector<std::string> kFiles = {"a.xm", "b.xm", "c.xm", "d.xm", "e.xm"};

// Reads one round from place `first` on. Places keep counting across rounds: with five files the
// second round is places 5 to 9.
std::vector<std::string> round(Playlist& list, size_t first) {
    std::vector<std::string> files;
    for (size_t place = first; place < first + list.size(); ++place) files.push_back(list.file(place));
    return files;
}

TEST(Playlist, StepsThroughTheFilesAsGivenOnceOrRoundAfterRound) {
    struct Case {
        const char* what;
        bool repeat;
        std::optional<size_t> afterLast;
    };
    for (const Case& c : {Case{"once", false, std::nullopt}, Case{"repeating", true, kFiles.size()}}) {
        Playlist list(kFiles, false, c.repeat, 1);
        EXPECT_EQ(round(list, 0), kFiles) << c.what;
        EXPECT_EQ(list.next(0), std::optional<size_t>(1)) << c.what;
        // The last place is 4. A repeating list goes on to place 5, while a list played once has
        // no next place.
        EXPECT_EQ(list.next(kFiles.size() - 1), c.afterLast) << c.what;
        EXPECT_EQ(list.previous(3), 2u) << c.what;
        EXPECT_EQ(list.previous(0), 0u) << c.what << ": the first stays";
        if (c.repeat) {
            EXPECT_EQ(round(list, kFiles.size()), kFiles) << "the second round";
            // Numbers in a round count from 1, so place 6 of five files is number 2 of the second
            // round.
            EXPECT_EQ(list.numberInRound(kFiles.size() + 1), 2u);
        }
    }
}

TEST(Playlist, ShuffleGivesEachRoundEveryFileOnceInANewOrder) {
    std::set<std::vector<std::string>> orders;
    // The seeds are fixed, so a failure can be repeated.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Playlist list(kFiles, true, true, seed);
        const std::vector<std::string> first = round(list, 0);
        std::string last;
        for (size_t start = 0; start < 6 * kFiles.size(); start += kFiles.size()) {
            std::vector<std::string> files = round(list, start);
            orders.insert(files);
            // The first round has none before it to compare with.
            if (!last.empty()) {
                EXPECT_NE(files.front(), last) << "a round starts with the file that ended the one before";
            }
            // Taken before the sort below, which would otherwise make e.xm the last file of each
            // round.
            last = files.back();
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, kFiles) << "seed " << seed << ", round from " << start;
        }
        // Asked after six rounds have been read, so going further must not have reshuffled the
        // first.
        EXPECT_EQ(round(list, 0), first) << "a place keeps its file (previous goes back to it)";
    }
    // Four seeds with six rounds each give 24 orders, out of 120 possible ones. A few may
    // coincide, but not most.
    EXPECT_GT(orders.size(), 10u) << "the rounds are shuffled";
}

TEST(Playlist, OneFileRepeatsItself) {
    // With one file a round cannot avoid starting with the file that ended the one before, so the
    // rule of the shuffle test has to give way here.
    Playlist list({"only.xm"}, true, true, 3);
    EXPECT_EQ(list.file(0), "only.xm");
    EXPECT_EQ(list.next(0), std::optional<size_t>(1));
    EXPECT_EQ(list.file(1), "only.xm");
    EXPECT_EQ(list.numberInRound(1), 1u);
}

}  // namespace
}  // namespace tramuxm_cli
