/*
 * Keeps an entry for each render job and turns it into text on standard error: bars redrawn in
 * place and lasting lines printed above them. Reports arrive straight from a job in this process
 * or as fixed-size records read from a pipe, and both end in the same board methods. The count of
 * lines last drawn ties the drawing together: a lasting line erases the bars, is printed, and has
 * them drawn again below it. A job is added, started, updated and finished in that order. The
 * board takes no lock, so threads that share one must serialize their calls.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tramuxm_cli {

namespace {

// The shortest time between two unforced redraws; PipeReporter uses half of it to space its
// records.
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;
constexpr size_t kNameWidth = 32;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "1:36.4", "1:02:03"
std::string clock(double seconds, bool tenths) {
    // Infinity and not-a-number have no integer value to convert to, so they count as 0, as
    // negative times do.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long whole = long(seconds);
    char text[32];
    if (whole >= 3600) {
        // From an hour on the tenths are dropped: 3723 seconds gives 1:02:03.
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else if (tenths) {
        // The width of 4 includes the point and the decimal: 62.5 seconds leaves 2.5 after the
        // minute and prints as 1:02.5.
        std::snprintf(text, sizeof text, "%ld:%04.1f", whole / 60, seconds - double(whole / 60 * 60));
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::string bar(double fraction) {
    // The clamp keeps both string lengths below from going negative, which as size_t would be
    // huge. A fraction of 0.5 fills 12 of the 24 places.
    fraction = std::min(1.0, std::max(0.0, fraction));
    const int filled = int(fraction * kBarWidth);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '-') + "]";
}

// At most `width` characters of UTF-8 text (a character cut never in two).
std::string fitted(const std::string& text, size_t width) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // just before the first byte of the character that is too many.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == width) return text.substr(0, i);
        ++characters;
    }
    return text;
}

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The name in kNameWidth characters: its end when it is longer.
std::string shortName(const std::string& name) {
    const size_t count = characterCount(name);
    if (count <= kNameWidth) return name + std::string(kNameWidth - count, ' ');
    // Three places go to the dots, so the last 29 characters stay: a name of 40 drops its first
    // 11. The loop stops after the first byte of the last dropped character, and the next loop
    // steps over the rest of it.
    size_t skip = count - (kNameWidth - 3);
    size_t i = 0;
    for (; i < name.size() && skip > 0; ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) --skip;
    }
    while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    return "..." + name.substr(i);
}

struct TerminalSize {
    size_t columns = 80;
    size_t rows = 24;
};

TerminalSize terminalSize() {
    TerminalSize size;
    winsize window {};
    // Asked again at each draw, so a resized window is followed. The defaults stay when the call
    // fails or reports 0.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0) {
        if (window.ws_col > 0) size.columns = window.ws_col;
        if (window.ws_row > 0) size.rows = window.ws_row;
    }
    return size;
}

}  // namespace

ProgressBoard::ProgressBoard(bool terminal, bool quiet)
    : drawing_(terminal && !quiet), terminal_(terminal), quiet_(quiet), begun_(std::chrono::steady_clock::now()) {}

// Removes bars that still stand when no summary has done so, as with a single module.
ProgressBoard::~ProgressBoard() { erase(); }

// The index returned names the job in the later calls, so entries must not be removed or
// reordered.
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
    draw(false);
}

void ProgressBoard::update(int job, int64_t framesDone, int64_t framesTotal) {
    Job& j = jobs_[job];
    // Stored even when nothing is drawn, because finishedLine works out the length of the music
    // from the total.
    j.done = framesDone;
    j.total = framesTotal;
    if (!drawing_) return;  // called once per block: no clock when nothing is drawn
    j.elapsed = secondsSince(j.startTime);
    draw(false);
}

void ProgressBoard::message(const std::string& line) { print(line); }

void ProgressBoard::failure(int job, const std::string& line) {
    jobs_[job].failures.push_back(line);
    // A batch shows it as the job's line once the job ends; a single module at once.
    if (jobs_.size() == 1) print(line);
}

void ProgressBoard::written(int job, const std::string& path) { jobs_[job].outputs.push_back(path); }

void ProgressBoard::finish(int job, bool succeeded) {
    Job& j = jobs_[job];
    j.finished = true;
    j.succeeded = succeeded;
    // Taken here as well because update skips the clock when nothing is drawn.
    j.elapsed = secondsSince(j.startTime);
    const bool batch = jobs_.size() > 1;
    // Failure lines of a batch are printed even with --quiet. A single module has already shown
    // its reason in failure.
    if (batch && !succeeded) {
        for (const std::string& line : failureLines(j)) print(line);
    } else if (succeeded && !quiet_ && (batch || terminal_)) {
        print(finishedLine(j));
    }
    draw(true);
}

std::vector<std::string> ProgressBoard::failureLines(const Job& job) {
    if (job.failures.empty()) return {"tramuxm: " + job.name + ": failed"};
    return job.failures;
}

std::string ProgressBoard::finishedLine(const Job& job) const {
    std::string out = job.name + " -> ";
    if (job.outputs.empty()) {
        out += "nothing written";
    } else {
        out += job.outputs.front() == "-" ? "standard output" : job.outputs.front();
        if (job.outputs.size() > 1) out += " and " + std::to_string(job.outputs.size() - 1) + " more";
    }
    // The length of the music over the time spent: 7,938,000 frames at 44100 are 180 seconds, and
    // rendered in 2 seconds that is 90x.
    const double seconds = double(job.total) / job.rate;
    const double speed = job.elapsed > 0 ? seconds / job.elapsed : 0.0;
    char figures[64];
    if (speed > 0) {
        std::snprintf(figures, sizeof figures, "  (%s, %.0fx)", clock(seconds, true).c_str(), speed);
    } else {
        std::snprintf(figures, sizeof figures, "  (%s)", clock(seconds, true).c_str());
    }
    return out + figures;
}

void ProgressBoard::summary() {
    if (summarized_ || jobs_.size() < 2) return;
    summarized_ = true;
    size_t failed = 0;
    size_t done = 0;
    for (const Job& job : jobs_) {
        // A job that never finished counts as neither written nor failed, but is still in the
        // total of modules.
        if (!job.finished) continue;
        ++done;
        if (!job.succeeded) ++failed;
    }
    erase();
    if (failed > 0) {
        std::fprintf(stderr, "tramuxm: %zu of %zu failed:\n", failed, jobs_.size());
        for (const Job& job : jobs_) {
            if (!job.finished || job.succeeded) continue;
            for (const std::string& line : failureLines(job)) std::fprintf(stderr, "  %s\n", line.c_str());
        }
    }
    if (!quiet_ || failed > 0) {
        std::fprintf(stderr, "tramuxm: %zu written, %zu failed, %zu modules in %s\n", done - failed, failed,
                     jobs_.size(), clock(secondsSince(begun_), true).c_str());
    }
    std::fflush(stderr);
}

std::string ProgressBoard::runningLine(const Job& job, size_t width) const {
    // The total is 0 until the first update, so the bar starts empty instead of dividing by zero.
    const double fraction = job.total > 0 ? double(job.done) / double(job.total) : 0.0;
    const double speed = job.elapsed > 0 ? double(job.done) / job.rate / job.elapsed : 0.0;
    char figures[64];
    std::snprintf(figures, sizeof figures, " %3d%% %7.1fx", int(std::min(1.0, fraction) * 100.0), speed);
    return fitted(shortName(job.name) + " " + bar(fraction) + figures, width);
}

std::string ProgressBoard::batchLine(size_t width) const {
    size_t done = 0, failed = 0, running = 0;
    for (const Job& job : jobs_) {
        if (job.finished) {
            ++done;
            if (!job.succeeded) ++failed;
        } else if (job.started) {
            ++running;
        }
    }
    const double elapsed = secondsSince(begun_);
    std::string left = "time left unknown";
    // The average time per finished job, times the jobs not yet finished: 3 of 12 done after 60
    // seconds is 20 each, so 3:00 left. Jobs running side by side shorten that average by
    // themselves.
    if (done > 0) left = clock(elapsed / double(done) * double(jobs_.size() - done), false) + " left";
    char text[160];
    std::snprintf(text, sizeof text, " %zu/%zu done, %zu failed, %zu running, %s", done, jobs_.size(), failed,
                  running, left.c_str());
    return fitted(bar(double(done) / double(jobs_.size())) + text, width);
}

void ProgressBoard::print(const std::string& line) {
    erase();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    draw(true);
}

void ProgressBoard::erase() {
    if (!drawing_ || linesDrawn_ == 0) return;
    // Goes up over the drawn lines and clears to the end of the screen. The count must match what
    // draw wrote, or lasting lines above would be lost; the reset to 0 keeps a second call from
    // going up again.
    std::fprintf(stderr, "\r\x1b[%dA\x1b[J", linesDrawn_);
    std::fflush(stderr);
    linesDrawn_ = 0;
}

void ProgressBoard::draw(bool force) {
    if (!drawing_ || summarized_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < kDrawInterval) return;
    lastDraw_ = now;
    // One column less than the terminal has, so that no line wraps; one row
    // for the cursor, one for the batch line.
    const TerminalSize size = terminalSize();
    const size_t width = size.columns > 1 ? size.columns - 1 : 1;
    const bool batch = jobs_.size() > 1;
    // A terminal of 24 rows leaves 22 for the bars of a batch and 23 for a single module. The test
    // keeps the unsigned subtraction from wrapping on a tiny one.
    const size_t room = size.rows > (batch ? 2u : 1u) ? size.rows - (batch ? 2 : 1) : 0;
    std::vector<std::string> lines;
    size_t running = 0;
    for (const Job& job : jobs_) {
        if (!job.started || job.finished) continue;
        ++running;
        if (lines.size() < room) lines.push_back(runningLine(job, width));
    }
    // The note takes the place of the last bar, hence the + 1: with 30 running and 22 lines, 21
    // bars stay and the note says 9 more.
    if (running > lines.size() && !lines.empty()) {
        lines.back() = fitted("... and " + std::to_string(running - lines.size() + 1) + " more running", width);
    }
    if (batch) lines.push_back(batchLine(width));
    std::string out;
    // Old lines are overwritten one by one and sent as one string, not erased first, which keeps
    // flicker down. The last clear removes what a taller drawing left below.
    if (linesDrawn_ > 0) out += "\r\x1b[" + std::to_string(linesDrawn_) + "A";
    for (const std::string& line : lines) out += "\r\x1b[K" + line + "\n";
    out += "\x1b[J";
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    linesDrawn_ = int(lines.size());
}

void BoardReporter::progress(int64_t framesDone, int64_t framesTotal) { board_.update(job_, framesDone, framesTotal); }
void BoardReporter::message(const std::string& line) { board_.message(line); }
void BoardReporter::failure(const std::string& line) { board_.failure(job_, line); }
void BoardReporter::written(const std::string& path) { board_.written(job_, path); }

namespace {
void sendRecord(int fd, const ProgressRecord& record) {
    // A signal can interrupt the write before any byte has gone out; the same record is then sent
    // again.
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) {
    }
}
}  // namespace

void PipeReporter::progress(int64_t framesDone, int64_t framesTotal) {
    auto now = std::chrono::steady_clock::now();
    // The last report passes whatever the interval, so that the board gets the final counts.
    if (framesDone < framesTotal && now - lastSent_ < kDrawInterval / 2) return;
    lastSent_ = now;
    ProgressRecord record{};
    record.job = job_;
    record.kind = 0;
    record.done = framesDone;
    record.total = framesTotal;
    sendRecord(fd_, record);
}

void PipeReporter::send(int32_t kind, const std::string& text) {
    ProgressRecord record{};
    record.job = job_;
    record.kind = kind;
    // Longer text is cut to 479 bytes and a zero, so the record keeps its fixed size.
    std::snprintf(record.text, sizeof record.text, "%s", text.c_str());
    sendRecord(fd_, record);
}

void PipeReporter::message(const std::string& line) { send(1, line); }
void PipeReporter::failure(const std::string& line) { send(2, line); }
void PipeReporter::written(const std::string& path) { send(3, path); }

// Takes one record per call, so a caller loops or polls again for more. An interrupted or empty
// read returns true, as the pipe is still open.
bool pumpProgress(int fd, ProgressBoard& board) {
    ProgressRecord record;
    ssize_t got = ::read(fd, &record, sizeof record);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    if (size_t(got) != sizeof record) return true;  // records are written whole
    record.text[sizeof record.text - 1] = '\0';
    switch (record.kind) {
        case 0: board.update(record.job, record.done, record.total); break;
        case 1: board.message(record.text); break;
        case 2: board.failure(record.job, record.text); break;
        default: board.written(record.job, record.text); break;
    }
    return true;
}

}  // namespace tramuxm_cli
