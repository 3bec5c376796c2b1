// What render tells while it works, on standard error.
//
// On a terminal: at the bottom, one line per module being rendered (a bar,
// the percentage, how many times faster than real time) and, for a batch,
// one line for the whole (done, failed, total, time left), redrawn in place,
// cut to the terminal's width and never more lines than it has rows, so
// nothing of them goes into the scrollback. Each finished module leaves one
// line above them: its output and how fast it rendered, or its reason. At the
// end of a batch the failures come again, each with its reason, and a summary.
// Off a terminal, a batch gives one line per finished module, then the same
// failures and summary; a single module only its failure or warnings.
// --quiet leaves the warnings and failures only.
//
// Render jobs in child processes send their progress and messages to the
// parent through a pipe; the parent draws.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tramuxm_cli {

// What a render job reports as it goes.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void progress(int64_t framesDone, int64_t framesTotal) = 0;
    // One line for the user (without the newline), a warning, shown at once.
    virtual void message(const std::string& line) = 0;
    // The line that says why the job failed ("tramuxm: x.wav: No space left on device").
    virtual void failure(const std::string& line) = 0;
    // A file the job wrote, once it has its final name.
    virtual void written(const std::string& path) = 0;
};

class ProgressBoard {
public:
    // terminal: standard error is one; quiet: --quiet.
    ProgressBoard(bool terminal, bool quiet);
    ~ProgressBoard();

    int addJob(const std::string& name, int32_t rate);
    void start(int job);  // the job's clock starts
    void update(int job, int64_t framesDone, int64_t framesTotal);
    void message(const std::string& line);
    void failure(int job, const std::string& line);
    void written(int job, const std::string& path);
    // The job is over: its line above the bars.
    void finish(int job, bool succeeded);
    // The failures again and a summary (a batch of more than one module).
    void summary();

private:
    struct Job {
        std::string name;
        int32_t rate = 44100;
        int64_t done = 0;
        int64_t total = 0;
        bool started = false;
        bool finished = false;
        bool succeeded = false;
        std::chrono::steady_clock::time_point startTime;
        double elapsed = 0;
        std::vector<std::string> failures;
        std::vector<std::string> outputs;
    };
    std::string runningLine(const Job& job, size_t width) const;
    std::string batchLine(size_t width) const;
    std::string finishedLine(const Job& job) const;
    // A failed job's lines: its failures, or "tramuxm: NAME: failed" when it gave none.
    static std::vector<std::string> failureLines(const Job& job);
    void print(const std::string& line);  // above the bars
    void erase();
    void draw(bool force);

    bool drawing_;  // bars on a terminal
    bool terminal_;
    bool quiet_;
    std::vector<Job> jobs_;
    int linesDrawn_ = 0;
    std::chrono::steady_clock::time_point begun_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool summarized_ = false;
};

// A reporter that draws on a board directly (a job in this process).
class BoardReporter : public Reporter {
public:
    BoardReporter(ProgressBoard& board, int job) : board_(board), job_(job) {}
    void progress(int64_t framesDone, int64_t framesTotal) override;
    void message(const std::string& line) override;
    void failure(const std::string& line) override;
    void written(const std::string& path) override;

private:
    ProgressBoard& board_;
    int job_;
};

// A reporter that sends to the parent process through a pipe.
class PipeReporter : public Reporter {
public:
    PipeReporter(int fd, int job) : fd_(fd), job_(job) {}
    void progress(int64_t framesDone, int64_t framesTotal) override;
    void message(const std::string& line) override;
    void failure(const std::string& line) override;
    void written(const std::string& path) override;

private:
    void send(int32_t kind, const std::string& text);
    int fd_;
    int job_;
    std::chrono::steady_clock::time_point lastSent_;
};

// One record on the pipe; small enough to be written atomically.
struct ProgressRecord {
    int32_t job;
    int32_t kind;  // 0 progress, 1 message, 2 failure, 3 written
    int64_t done;
    int64_t total;
    char text[480];
};

// Reads the records available on fd and applies them to the board. False at
// the end of the pipe.
bool pumpProgress(int fd, ProgressBoard& board);

}  // namespace tramuxm_cli
