/*
 * Draws a line for each started job on standard error and redraws in place by moving the cursor up
 * over the last drawing. Jobs in this process reach the board through BoardReporter; those in a
 * child process go through PipeReporter, whose fixed-size records pumpProgress reads and applies
 * in the parent. Drawings are limited to one per interval unless forced, as finish, message and
 * the destructor do.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tramuxm_cli {

namespace {
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
}  // namespace

ProgressBoard::ProgressBoard(bool enabled) : enabled_(enabled) {}

ProgressBoard::~ProgressBoard() { draw(true); }

int ProgressBoard::addJob(const std::string& name, int32_t rate) {
    Job job;
    job.name = name;
    job.rate = rate;
    jobs_.push_back(job);
    return int(jobs_.size()) - 1;
}

void ProgressBoard::start(int job) {
    jobs_[job].started = true;
    jobs_[job].startTime = std::chrono::steady_clock::now();
    draw();
}

void ProgressBoard::update(int job, int64_t framesDone, int64_t framesTotal) {
    Job& j = jobs_[job];
    j.done = framesDone;
    j.total = framesTotal;
    if (!enabled_) return;  // called once per block: no clock when nothing is drawn
    j.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - j.startTime).count();
    draw();
}

void ProgressBoard::finish(int job, bool succeeded) {
    Job& j = jobs_[job];
    j.finished = true;
    j.succeeded = succeeded;
    j.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - j.startTime).count();
    draw(true);
}

void ProgressBoard::message(const std::string& line) {
    // The bars are wiped first so that the line lands where they began; the forced drawing puts
    // them back below it.
    erase();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    draw(true);
}

std::string ProgressBoard::lineFor(const Job& job) const {
    // Without a total the bar stays empty until the job is finished. With 300 of 400 frames the
    // fraction is 0.75: 18 of the 24 cells and 75%.
    double fraction = job.total > 0 ? double(job.done) / double(job.total) : (job.finished ? 1.0 : 0.0);
    fraction = std::min(1.0, std::max(0.0, fraction));
    int filled = int(fraction * kBarWidth);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(kBarWidth - filled), '-');
    // Seconds of song per second of clock time: 441000 frames at 44100 Hz in 2 seconds show as
    // 5.0x.
    double speed = job.elapsed > 0 ? double(job.done) / job.rate / job.elapsed : 0.0;
    // A long name keeps its end: three dots and the last 29 characters fill the 32 columns.
    std::string name = job.name.size() > 32 ? "..." + job.name.substr(job.name.size() - 29) : job.name;
    char text[160];
    if (job.finished && !job.succeeded) {
        std::snprintf(text, sizeof text, "%-32s [%s] failed", name.c_str(), bar.c_str());
    } else {
        std::snprintf(text, sizeof text, "%-32s [%s] %3d%% %7.1fx", name.c_str(), bar.c_str(),
                      int(fraction * 100.0), speed);
    }
    return text;
}

void ProgressBoard::erase() {
    if (!enabled_ || linesDrawn_ == 0) return;
    std::fprintf(stderr, "\r\x1b[%dA\x1b[J", linesDrawn_);
    // With no lines counted, the next drawing starts at the cursor instead of moving up over the
    // message.
    linesDrawn_ = 0;
}

void ProgressBoard::draw(bool force) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kDrawInterval) return;
    lastDraw_ = now;
    std::string out;
    if (linesDrawn_ > 0) out += "\r\x1b[" + std::to_string(linesDrawn_) + "A";
    int lines = 0;
    for (const Job& job : jobs_) {
        if (!job.started) continue;
        out += "\r\x1b[K" + lineFor(job) + "\n";
        ++lines;
    }
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    linesDrawn_ = lines;
}

void BoardReporter::progress(int64_t framesDone, int64_t framesTotal) { board_.update(job_, framesDone, framesTotal); }

void BoardReporter::message(const std::string& line) { board_.message(line); }

namespace {
void sendRecord(int fd, const ProgressRecord& record) {
    // A write interrupted by a signal starts again; any other error drops the record.
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}
}  // namespace

void PipeReporter::progress(int64_t framesDone, int64_t framesTotal) {
    auto now = std::chrono::steady_clock::now();
    // At most one record in 50 ms, half the drawing interval, but the one that reports all frames
    // done is sent regardless.
    if (framesDone < framesTotal && now - lastSent_ < kDrawInterval / 2) return;
    lastSent_ = now;
    ProgressRecord record{};
    record.job = job_;
    record.kind = 0;
    record.done = framesDone;
    record.total = framesTotal;
    sendRecord(fd_, record);
}

void PipeReporter::message(const std::string& line) {
    ProgressRecord record{};
    record.job = job_;
    record.kind = 1;
    std::snprintf(record.text, sizeof record.text, "%s", line.c_str());
    sendRecord(fd_, record);
}

bool pumpProgress(int fd, ProgressBoard& board) {
    ProgressRecord record;
    ssize_t got = ::read(fd, &record, sizeof record);
    // An interrupted read, or one with nothing to take, leaves the pipe in use; other errors count
    // as its end.
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    if (size_t(got) != sizeof record) return true;  // records are written whole
    if (record.kind == 0) {
        board.update(record.job, record.done, record.total);
    } else {
        // Ends the text inside the array whatever bytes arrived, since it is read as a C string.
        record.text[sizeof record.text - 1] = '\0';
        board.message(record.text);
    }
    return true;
}

}  // namespace tramuxm_cli
