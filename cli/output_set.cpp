#include "cli/output_set.h"

#include <algorithm>
#include <cstdio>

namespace tramuxm_cli {

namespace {

constexpr size_t kZeroFrames = 4096;

}  // namespace

std::string taggedPath(const std::string& path, const std::string& tag) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/out" with ".01" becomes
    // "a.b/out.01", while "out.wav" becomes "out.01.wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + tag;
    return path.substr(0, dot) + tag + path.substr(dot);
}

std::string stemPath(const std::string& mixPath, int channel) {
    char number[8];
    std::snprintf(number, sizeof number, ".%02d", channel);
    return taggedPath(mixPath, number);
}

bool OutputSet::open(const OutputTarget& mix, const std::vector<OutputTarget>& stems, Trim trim,
                     std::string& error, std::string& path) {
    trim_ = trim;
    mixTarget_ = mix;
    stemTargets_ = stems;
    // Set before each attempt, so that a failure already has the right path.
    path = mix.path;
    mix_ = AudioWriter::open(mix, error);
    if (!mix_) return false;
    for (const OutputTarget& stem : stems) {
        path = stem.path;
        std::unique_ptr<AudioWriter> writer = AudioWriter::open(stem, error);
        if (!writer) {
            mix_.reset();
            stems_.clear();
            return false;
        }
        stems_.push_back(std::move(writer));
    }
    stemSounded_.assign(stems.size(), false);
    return true;
}

bool OutputSet::writeRun(float* mix, const std::vector<const float*>& stems, size_t offset, size_t count,
                         bool leftFirst, bool clear, std::string& error, std::string& path) {
    if (count == 0) return true;
    path = mixTarget_.path;
    if (!mix_->writeBlock(mix + 2 * offset, count, leftFirst, clear, error)) return false;
    for (size_t c = 0; c < stems_.size(); ++c) {
        path = stemTargets_[c].path;
        // Taken as they are: nothing is cleared.
        float* frames = const_cast<float*>(stems[c]) + 2 * offset;
        if (!stems_[c]->writeBlock(frames, count, true, false, error)) return false;
    }
    return true;
}

bool OutputSet::writeSilence(size_t count, std::string& error, std::string& path) {
    // Filled once and shared by the mix and all stems, which works because writeRun() is told not
    // to clear. A count of 10000 goes out as 4096, 4096 and 1808.
    if (zeros_.empty()) zeros_.assign(2 * kZeroFrames, 0.0f);
    std::vector<const float*> stems(stems_.size(), zeros_.data());
    while (count > 0) {
        const size_t take = std::min(count, kZeroFrames);
        if (!writeRun(zeros_.data(), stems, 0, take, true, false, error, path)) return false;
        count -= take;
    }
    return true;
}

bool OutputSet::write(float* mix, const std::vector<const float*>& stems, size_t count, bool leftFirst, bool clear,
                      std::string& error, std::string& path) {
    // Each file's block is judged at once: the mix when frames may be left
    // out, a stem when it has not sounded yet or while frames of the block
    // are silent in every file judged so far (silent_).
    const bool trimmed = trim_ != Trim::None;
    if (trimmed) judgeSilence(mixTarget_, mix, count, bytes_, silent_);
    bool someSilent = trimmed && std::find(silent_.begin(), silent_.end(), 1) != silent_.end();
    for (size_t c = 0; c < stems_.size(); ++c) {
        if (stemSounded_[c] && !someSilent) continue;
        judgeSilence(stemTargets_[c], stems[c], count, bytes_, stemSilent_);
        if (std::find(stemSilent_.begin(), stemSilent_.end(), 0) != stemSilent_.end()) stemSounded_[c] = true;
        if (someSilent) {
            for (size_t i = 0; i < count; ++i) silent_[i] &= stemSilent_[i];
            someSilent = std::find(silent_.begin(), silent_.end(), 1) != silent_.end();
        }
    }
    if (!trimmed) return writeRun(mix, stems, 0, count, leftFirst, clear, error, path);

    // Frames silent in every file are held back until a sounding frame
    // follows them (then they are written as the zeros they are written as
    // anyway), or left out at the end, and at the start with Trim::Both.
    size_t i = 0;
    while (i < count) {
        size_t end = i;
        const uint8_t quiet = silent_[i];
        while (end < count && silent_[end] == quiet) ++end;
        if (quiet) {
            if (started_ || trim_ != Trim::Both) pendingSilence_ += end - i;
        } else {
            if (!writeSilence(pendingSilence_, error, path)) return false;
            pendingSilence_ = 0;
            if (!writeRun(mix, stems, i, end - i, leftFirst, false, error, path)) return false;
            started_ = true;
        }
        i = end;
    }
    return true;
}

std::vector<std::pair<std::string, Clipping>> OutputSet::clipping() const {
    std::vector<std::pair<std::string, Clipping>> out = {{mixTarget_.path, mix_->clipping()}};
    for (size_t c = 0; c < stems_.size(); ++c) {
        if (stemSounded_[c]) out.emplace_back(stemTargets_[c].path, stems_[c]->clipping());
    }
    return out;
}

bool OutputSet::commit(std::vector<int>& silentStems, std::string& error, std::string& path) {
    // Every file is completed before any gets its final name, so that a
    // failure in one of them leaves none of the set behind.
    path = mixTarget_.path;
    if (!mix_->complete(error)) return false;
    for (size_t c = 0; c < stems_.size(); ++c) {
        if (!stemSounded_[c]) continue;
        path = stemTargets_[c].path;
        if (!stems_[c]->complete(error)) return false;
    }
    std::vector<std::string>& published = published_;
    auto undo = [&published] {
        for (const std::string& done : published) std::remove(done.c_str());
        published.clear();
    };
    path = mixTarget_.path;
    if (!mix_->publish(error)) return false;
    published.push_back(mixTarget_.path);
    for (size_t c = 0; c < stems_.size(); ++c) {
        if (!stemSounded_[c]) {
            stems_[c]->abandon();
            silentStems.push_back(int(c) + 1);
            continue;
        }
        path = stemTargets_[c].path;
        if (!stems_[c]->publish(error)) {
            undo();
            return false;
        }
        published.push_back(path);
    }
    return true;
}

}  // namespace tramuxm_cli
