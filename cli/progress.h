// Progress of render jobs on standard error: one line per file with a bar,
// the percentage done and how many times faster than real time it renders.
// Drawn only when standard error is a terminal and --quiet is not given.
// Render jobs in child processes send their progress and their messages
// (errors, warnings) to the parent through a pipe; the parent draws.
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
    // One line for the user (without the newline): an error or a warning.
    virtual void message(const std::string& line) = 0;
};

class ProgressBoard {
public:
    explicit ProgressBoard(bool enabled);
    ~ProgressBoard();

    bool enabled() const { return enabled_; }
    int addJob(const std::string& name, int32_t rate);
    void start(int job);  // the job's clock starts
    void update(int job, int64_t framesDone, int64_t framesTotal);
    void finish(int job, bool succeeded);
    // A message printed above the bars.
    void message(const std::string& line);
    // Draws now if enough time passed since the last drawing (or force).
    void draw(bool force = false);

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
    };
    std::string lineFor(const Job& job) const;
    void erase();

    bool enabled_;
    std::vector<Job> jobs_;
    int linesDrawn_ = 0;
    std::chrono::steady_clock::time_point lastDraw_;
};

// A reporter that draws on a board directly (a job in this process).
class BoardReporter : public Reporter {
public:
    BoardReporter(ProgressBoard& board, int job) : board_(board), job_(job) {}
    void progress(int64_t framesDone, int64_t framesTotal) override;
    void message(const std::string& line) override;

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

private:
    int fd_;
    int job_;
    std::chrono::steady_clock::time_point lastSent_;
};

// One record on the pipe; small enough to be written atomically.
struct ProgressRecord {
    int32_t job;
    int32_t kind;  // 0 progress, 1 message
    int64_t done;
    int64_t total;
    char text[480];
};

// Reads the records available on fd and applies them to the board. False at
// the end of the pipe.
bool pumpProgress(int fd, ProgressBoard& board);

}  // namespace tramuxm_cli
