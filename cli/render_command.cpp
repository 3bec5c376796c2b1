/*
 * Renders modules to audio files: it collects the inputs, plans the jobs and runs them directly,
 * in threads or in child processes. Whichever way is taken, a job goes through renderJob to
 * renderSong, which starts the source, opens the outputs, fills them piece by piece and commits
 * them at the end. What differs is the reporter handed down, which draws on the board directly,
 * under a mutex, or through a pipe to the parent. Where results are combined, the highest exit
 * status is kept.
 */
#include "cli/render_command.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/loudness.h"
#include "cli/output_set.h"
#include "cli/output_writer.h"
#include "cli/frame_source.h"
#include "cli/progress.h"
#include "cli/render_plan.h"

namespace tramuxm_cli {

namespace {

using Job = RenderJob;

// ---- Signals: never leave a temporary file behind ---------------------------

// The running child processes, for the signal handler to pass the signal on.
constexpr int kMaxChildren = 1024;
// Read by the signal handler at any moment: a new pid is stored before the count goes up, so the
// handler does not reach a slot that is not filled yet.
volatile sig_atomic_t childCount = 0;
pid_t childPids[kMaxChildren];

// The order of the list has no meaning, so the last entry fills the gap. An ended child must leave
// it, because the system may give its number to another process.
void forgetChild(pid_t pid) {
    for (int i = 0; i < childCount; ++i) {
        if (childPids[i] == pid) {
            childPids[i] = childPids[childCount - 1];
            childCount = childCount - 1;
            return;
        }
    }
}

void onTerminatingSignal(int signal) {
    removePendingTemporaryFiles();
    for (int i = 0; i < childCount; ++i) {
        // A signal sent to this process alone would not reach the children by itself.
        if (childPids[i] > 0) kill(childPids[i], signal);
    }
    // With the default action back, raising the signal again ends the process by that signal, so
    // whoever started it sees the real cause and not an ordinary exit.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void installSignalHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onTerminatingSignal);
    // A file size limit then fails the write (EFBIG), which is reported and
    // cleaned up like a full disk, instead of killing the process with its
    // temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

// ---- One module -------------------------------------------------------------

std::string describeFailure(const std::string& path, const std::string& reason) {
    return "tramuxm: " + path + ": " + reason;
}

// Starts a source; false (with the message given) when it cannot start.
std::unique_ptr<FrameSource> startSource(const ModuleInput& module, const PlaybackArgs& playback, double gain,
                                         Reporter& reporter, int& status) {
    std::string error;
    std::unique_ptr<FrameSource> source = FrameSource::create(playback);
    if (!source->start(module, error, gain)) {
        reporter.failure("tramuxm: " + error);
        status = source->usageProblem() ? kExitUsage : kExitFailure;
        // The reason has been reported and the status set by now, so a caller that gets null only
        // has to return.
        return nullptr;
    }
    return source;
}

// The gain that brings the render to the integrated loudness asked for: a
// first pass measures it. Its progress is the first half of the bar.
bool normalizeGain(const ModuleInput& module, const std::string& output, const PlaybackArgs& playback, double target,
                   Reporter& reporter,
                   double& gain, int& status) {
    // Measured at a gain of 1.0, so that the gain worked out below applies to the unchanged
    // render.
    std::unique_ptr<FrameSource> source = startSource(module, playback, 1.0, reporter, status);
    if (!source) return false;
    Loudness loudness;
    std::string error;
    if (!measureSource(*source, playback.mono ? 1 : 2, playback.rate, playback.block, loudness, error,
                       [&](int64_t done, int64_t total) { reporter.progress(done, 2 * total); })) {
        reporter.failure(describeFailure(module.shown, error));
        status = kExitFailure;
        return false;
    }
    gain = normalizingGain(loudness, target);
    // Said when the true-peak ceiling holds the level below the target.
    const double reached = loudness.integrated + 20.0 * std::log10(gain);
    // A linear gain adds 20 * log10(gain) dB: -20 LUFS with a gain of 1.5 reaches about -16.5,
    // which is reported for a target of -14. The margin of 0.05 keeps quiet about differences that
    // vanish in the one decimal printed.
    if (std::isfinite(reached) && reached < target - 0.05) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "--normalize %g reaches %.1f LUFS only: more would take the true peak above -1 dBTP", target,
                      reached);
        reporter.message(describeFailure(output, text));
    }
    return true;
}

// 18211 as "18,211".
std::string withThousands(int64_t number) {
    std::string digits = std::to_string(number);
    // Goes from the right, so that the places still to come do not shift: 1234567 gets its commas
    // at 4 and then at 1. Stopping above 0 keeps 123 from becoming ",123".
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}

// "song2.wav: 18,211 samples clipped, peak +8.3 dBFS; --gain -8.4 or --format f32 keeps them"
std::string clippingWarning(const std::string& path, const Clipping& clipping, double gainDb) {
    // The peak is a ratio to full scale and must be above 0. A peak of 2.0 is +6.02 dB, and at a
    // gain of 0 dB the suggestion becomes floor(-60.2) / 10 = -6.1.
    const double peakDb = 20.0 * std::log10(double(clipping.peak));
    // A tenth of a dB below what takes the peak under full scale.
    double gain = std::floor((gainDb - peakDb) * 10.0) / 10.0;
    // When the rounded gain would leave the peak right at full scale, one more tenth is taken off.
    if (double(clipping.peak) * std::pow(10.0, (gain - gainDb) / 20.0) >= 1.0) gain -= 0.1;
    char text[160];
    std::snprintf(text, sizeof text, "%s samples clipped, peak %+.1f dBFS; --gain %.1f or --format f32 keeps them",
                  withThousands(clipping.samples).c_str(), peakDb, gain);
    return "tramuxm: " + path + ": " + text;
}

std::string numberList(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

// One song (or subsong) into its files.
int renderSong(const Job& job, int subsong, bool tagSubsong, const PlaybackArgs& playback, const RenderArgs& args,
               Reporter& reporter) {
    const ModuleInput& module = job.input;
    OutputTarget output = job.output;
    // Channel 0 stands for the mix here; the stems below are numbered from 1.
    output.path = jobOutputPath(job, subsong, tagSubsong, 0);
    int status = kExitOk;
    double gain = 1.0;
    if (args.normalize && !normalizeGain(module, output.path, playback, *args.normalize, reporter, gain, status)) {
        return status;
    }
    // A new source, so the render starts from the beginning even after a measuring pass has played
    // the module through.
    std::unique_ptr<FrameSource> source = startSource(module, playback, gain, reporter, status);
    if (!source) return status;
    if (!source->warning().empty()) reporter.message(describeFailure(module.shown, source->warning()));

    // The outputs are opened once the module is known to play: a refused
    // module writes nothing.
    std::vector<OutputTarget> stemTargets;
    if (playback.stems) {
        for (int c = 1; c <= source->channels(); ++c) {
            OutputTarget stem = output;
            stem.path = jobOutputPath(job, subsong, tagSubsong, c);
            stemTargets.push_back(stem);
        }
    }
    OutputSet outputs;
    std::string error;
    std::string path;
    if (!outputs.open(output, stemTargets, args.trim, error, path)) {
        reporter.failure(describeFailure(path, error));
        return kExitFailure;
    }

    const int64_t total = source->totalFrames();
    const bool leftFirst = source->leftFirst();
    // The writer zeroes the plug-in's floats it takes, when it takes them
    // all: a whole block then needs no zeroing before the next render.
    const bool clear = !leftFirst && outputs.clearsMix();
    // With --normalize the measuring pass has already filled half of the bar, so this pass counts
    // from total up to 2 * total.
    const int64_t shown = args.normalize ? 2 * total : total;
    const int64_t before = args.normalize ? total : 0;
    std::vector<const float*> stems(stemTargets.size(), nullptr);
    int64_t done = 0;
    reporter.progress(before, shown);
    // 16-bit samples straight into the output where the source makes them
    // (and measures their clipping) and the output is a plain one.
    AudioWriter* writer = outputs.plainMix();
    size_t room = 0;
    // The writer decides how many samples it takes at a time and returns that in room, so the loop
    // below asks again until all frames are done.
    int16_t* samples = total > 0 && writer != nullptr ? writer->s16Room(size_t(total), room) : nullptr;
    // If the source declines at this first call, nothing has been written and the float loop below
    // does the whole song. Once samples have gone out there is no such way back, so declining
    // later is an error.
    if (samples != nullptr && source->nextS16(samples, int64_t(room), writer->clippingOfSource())) {
        while (true) {
            if (!writer->s16Written(room, error)) {
                reporter.failure(describeFailure(output.path, error));
                return kExitFailure;
            }
            done += int64_t(room);
            reporter.progress(before + done, shown);
            // With done equal to total, the float loop below has nothing left to do.
            if (done == total) break;
            samples = writer->s16Room(size_t(total - done), room);
            if (!source->nextS16(samples, int64_t(room), writer->clippingOfSource())) {
                reporter.failure(describeFailure(module.shown, "rendering ended early"));
                return kExitFailure;
            }
        }
    }
    while (done < total) {
        // The last block may be shorter: 100,000 frames in blocks of 4096 are 24 full ones and one
        // of 1696.
        const int32_t count = int32_t(std::min<int64_t>(playback.block, total - done));
        float* block = source->next(count);
        // The pointers are asked for again after each block; stem counts from 0 where the file
        // names count from 1.
        for (size_t c = 0; c < stems.size(); ++c) stems[c] = source->stem(int(c));
        if (!outputs.write(block, stems, size_t(count), leftFirst, clear, error, path)) {
            reporter.failure(describeFailure(path, error));
            return kExitFailure;
        }
        // After a short last block the rest of the floats has not been taken out, so only a full
        // block may be called zero.
        if (clear && count == playback.block) source->blockIsZero();
        done += count;
        reporter.progress(before + done, shown);
    }
    std::vector<int> silent;
    if (!outputs.commit(silent, error, path)) {
        reporter.failure(describeFailure(path, error));
        return kExitFailure;
    }
    // Read only after the commit has succeeded, so a song that failed there reports no file as
    // written.
    for (const std::string& written : outputs.published()) reporter.written(written);
    for (const auto& [file, clipping] : outputs.clipping()) {
        if (clipping.samples > 0) reporter.message(clippingWarning(file, clipping, args.playback.gainDb));
    }
    // Brings the counts back from two passes to one. The finished line takes the length of the
    // music from the total and would otherwise show it doubled, and the speed with it.
    if (args.normalize) reporter.progress(total, total);
    if (!silent.empty()) {
        reporter.message(describeFailure(output.path, std::string(silent.size() == 1 ? "channel " : "channels ") +
                                                          numberList(silent) +
                                                          (silent.size() == 1 ? " stays" : " stay") +
                                                          " silent: no stem written"));
    }
    return kExitOk;
}

int renderJob(const Job& job, const RenderArgs& args, Reporter& reporter) {
    // Subsong 0 stands for all of them; any other number is rendered alone.
    if (args.playback.subsong != 0) return renderSong(job, args.playback.subsong, false, args.playback, args, reporter);
    // Every subsong, each to its own file.
    int status = kExitOk;
    std::unique_ptr<FrameSource> counting = startSource(job.input, args.playback, 1.0, reporter, status);
    if (!counting) return status;
    const int subsongs = counting->subsongs();
    // Let go before the renders start, since the plug-in plays one module per process.
    counting.reset();
    for (int n = 1; n <= subsongs; ++n) {
        PlaybackArgs playback = args.playback;
        playback.subsong = n;
        const int result = renderSong(job, n, true, playback, args, reporter);
        // The first subsong that fails ends the job; files of the subsongs before it have already
        // been committed and stay.
        if (result != kExitOk) return result;
    }
    return kExitOk;
}

// ---- Several modules in threads, each with a player of its own ------------

// Progress of a job in one of the threads, drawn on the shared board.
class LockedReporter : public Reporter {
public:
    // Board and mutex are shared by the threads and must outlive the reporter. Each method holds
    // the mutex for the whole board call, as a call may both change the job list's entries and
    // draw from all of them.
    LockedReporter(ProgressBoard& board, std::mutex& lock, int job) : board_(board), lock_(lock), job_(job) {}
    void progress(int64_t framesDone, int64_t framesTotal) override {
        std::lock_guard<std::mutex> hold(lock_);
        board_.update(job_, framesDone, framesTotal);
    }
    void message(const std::string& line) override {
        std::lock_guard<std::mutex> hold(lock_);
        board_.message(line);
    }
    void failure(const std::string& line) override {
        std::lock_guard<std::mutex> hold(lock_);
        board_.failure(job_, line);
    }
    void written(const std::string& path) override {
        std::lock_guard<std::mutex> hold(lock_);
        board_.written(job_, path);
    }

private:
    ProgressBoard& board_;
    std::mutex& lock_;
    int job_;
};

int renderInThreads(const std::vector<Job>& jobs, const RenderArgs& args, int parallel, ProgressBoard& board) {
    std::vector<int> boardJobs;
    // All jobs are added before any thread starts, so the list does not grow while it is in use,
    // and the board knows from the first report that it has a batch.
    for (const Job& job : jobs) boardJobs.push_back(board.addJob(job.input.shown, args.playback.rate));
    std::mutex lock;
    std::atomic<size_t> next{0};
    std::atomic<int> status{kExitOk};
    // Each thread takes the next job as soon as it is done with one.
    auto work = [&]() {
        // The atomic counter gives each index to one thread without the mutex; an index past the
        // end tells the thread to stop.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            {
                // Held only for this call: kept through the render, it would block the other
                // threads' reports and the reporter's own.
                std::lock_guard<std::mutex> hold(lock);
                board.start(boardJobs[i]);
            }
            LockedReporter reporter(board, lock, boardJobs[i]);
            const int result = renderJob(jobs[i], args, reporter);
            const bool ok = result == kExitOk;
            // The worst status wins: bad options (2) over a failure (1).
            int seen = status.load();
            // When another thread changes the status in between, the exchange fails and loads the
            // new value into seen. The loop ends once result is stored or a status at least as
            // high is there.
            while (result > seen && !status.compare_exchange_weak(seen, result)) {
            }
            std::lock_guard<std::mutex> hold(lock);
            board.finish(boardJobs[i], ok);
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too: parallel 4 starts three threads.
    for (int t = 1; t < parallel; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return status;
}

// ---- Several modules, each in its own process -------------------------------

// A byte on this pipe wakes the parent as soon as a child ends.
int childEndedFds[2] = {-1, -1};

void onChildEnded(int) {
    // The handler can interrupt code that is about to look at errno, which the write may change.
    const int saved = errno;
    const char byte = 0;
    // The pipe does not block, so a full one cannot hang the handler. The failed write costs
    // nothing then, as the bytes already waiting will wake the parent.
    [[maybe_unused]] ssize_t written = write(childEndedFds[1], &byte, 1);
    errno = saved;
}

int renderInProcesses(const std::vector<Job>& jobs, const RenderArgs& args, int parallel, ProgressBoard& board) {
    const PlaybackArgs& playback = args.playback;
    int pipeFds[2];
    if (pipe(pipeFds) != 0 || pipe2(childEndedFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tramuxm: %s\n", std::strerror(errno));
        return kExitFailure;
    }
    struct sigaction childAction {};
    childAction.sa_handler = onChildEnded;
    // Children that are merely stopped raise no signal, and most interrupted calls resume. poll
    // does not resume: it returns -1, and the loop goes on to waitpid.
    childAction.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&childAction.sa_mask);
    sigaction(SIGCHLD, &childAction, nullptr);
    std::vector<int> boardJobs;
    for (const Job& job : jobs) boardJobs.push_back(board.addJob(job.input.shown, playback.rate));

    int status = kExitOk;
    size_t next = 0;
    int running = 0;
    // Has the same index as jobs, which leads from an ended process back to its job.
    std::vector<pid_t> pids(jobs.size(), 0);
    // Text still in the buffers would be copied by fork and printed again when the child flushes
    // its own copy.
    std::fflush(nullptr);
    while (next < jobs.size() || running > 0) {
        while (running < parallel && next < jobs.size()) {
            pid_t pid = fork();
            if (pid < 0) {
                board.message(std::string("tramuxm: cannot start a process: ") + std::strerror(errno));
                status = kExitFailure;
                // Starts no more jobs, while the outer loop keeps running until the children
                // already started have ended.
                next = jobs.size();
                break;
            }
            if (pid == 0) {
                close(pipeFds[0]);
                // The copied list names the child's siblings; emptied, it keeps the child's signal
                // handler from passing a signal on to them.
                childCount = 0;
                PipeReporter reporter(pipeFds[1], boardJobs[next]);
                int result = renderJob(jobs[next], args, reporter);
                // _exit flushes no buffers and runs none of the exit handlers taken over from the
                // parent, so the flush has to come first.
                std::fflush(nullptr);
                _exit(result);
            }
            pids[next] = pid;
            if (childCount < kMaxChildren) {
                childPids[childCount] = pid;
                childCount = childCount + 1;
            }
            board.start(boardJobs[next]);
            ++next;
            ++running;
        }
        // Wait for progress or for a child to end, whichever comes first.
        pollfd readable{pipeFds[0], POLLIN, 0};
        pollfd waits[2] = {readable, {childEndedFds[0], POLLIN, 0}};
        if (poll(waits, 2, 1000) > 0) {
            // Takes one record; if more are waiting, the next poll returns at once.
            if (waits[0].revents & POLLIN) pumpProgress(pipeFds[0], board);
            char drained[64];
            // The read end does not block, so this stops as soon as the pipe is empty. Bytes left
            // in it would keep waking poll for nothing.
            while (read(childEndedFds[0], drained, sizeof drained) > 0) {
            }
        }
        int childStatus = 0;
        pid_t ended;
        // Several children may have ended by one wake-up, so all of them are collected here
        // without waiting for the others.
        while ((ended = waitpid(-1, &childStatus, WNOHANG)) > 0) {
            // Take the records it sent before it ended.
            while (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN)) pumpProgress(pipeFds[0], board);
            --running;
            forgetChild(ended);
            bool ok = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
            // Only the usage status is passed on as it is; a signal or any other nonzero exit
            // counts as a failure.
            const int result = ok ? kExitOk
                               : WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == kExitUsage ? kExitUsage
                                                                                                  : kExitFailure;
            status = std::max(status, result);
            for (size_t i = 0; i < jobs.size(); ++i) {
                if (pids[i] != ended) continue;
                // A child killed this way could not send its reason, so the parent adds one. It
                // has to come before finish, which prints the reasons in a batch.
                if (WIFSIGNALED(childStatus)) {
                    board.failure(boardJobs[i], describeFailure(jobs[i].input.shown, std::string("rendering stopped by signal ") +
                                                                      std::to_string(WTERMSIG(childStatus))));
                }
                board.finish(boardJobs[i], ok);
            }
        }
    }
    // The pipe does not report its end while this process holds a write end itself. With it
    // closed, the loop below takes what is left and then stops.
    close(pipeFds[1]);
    while (pumpProgress(pipeFds[0], board)) {
    }
    close(pipeFds[0]);
    // The handler writes to the second pipe, so it is taken out before those descriptors are
    // closed.
    std::signal(SIGCHLD, SIG_DFL);
    close(childEndedFds[0]);
    close(childEndedFds[1]);
    return status;
}

}  // namespace

int runRender(const RenderArgs& given) {
    RenderArgs args = given;
    std::vector<std::string> problems;
    const std::vector<ModuleInput> inputs = collectInputs(args.files, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "tramuxm: %s\n", problem.c_str());
    if (inputs.empty()) return kExitFailure;
    std::vector<Job> jobs;
    // A batch goes by what was asked for, while several goes by the jobs that came of it: a folder
    // with one module is a batch of one job.
    bool batch = args.files.size() > 1;
    for (const std::string& path : args.files) batch = batch || isFolder(path);
    for (const ModuleInput& input : inputs) batch = batch || !input.member.empty();
    const int planned = planRender(args, inputs, batch, jobs);
    if (planned != kExitOk) return planned;
    const bool several = jobs.size() > 1;
    if (args.output == "-" && args.playback.subsong == 0) {
        return usageError(CommandKind::Render, "--subsong all writes a file for each: not with -o -");
    }
    if (args.output == "-" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "tramuxm: standard output is a terminal; not writing raw samples there\n");
        return kExitFailure;
    }

    installSignalHandlers();
    ProgressBoard board(isatty(STDERR_FILENO) != 0, args.quiet);
    // A single module with a job count given goes through the threads or processes below instead.
    if (!several && args.jobs == 0) {
        int job = board.addJob(jobs[0].input.shown, args.playback.rate);
        board.start(job);
        BoardReporter reporter(board, job);
        int status = renderJob(jobs[0], args, reporter);
        board.finish(job, status == kExitOk);
        return problems.empty() ? status : std::max(status, kExitFailure);
    }
    // hardware_concurrency may return 0 when it cannot tell, which becomes 1. There are never more
    // workers than jobs: 8 cores and 3 jobs give 3.
    int parallel = args.jobs > 0 ? args.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    parallel = std::min<int>(parallel, int(jobs.size()));
    // The plug-in plays one module per process; the library one per player.
    const int status = args.playback.viaPlugin || !args.playback.plugin.empty()
                           ? renderInProcesses(jobs, args, parallel, board)
                           : renderInThreads(jobs, args, parallel, board);
    // The workers have ended by now, so the board needs no mutex here.
    board.summary();
    // An input that held no module counts as a failure too.
    return problems.empty() ? status : std::max(status, kExitFailure);
}

}  // namespace tramuxm_cli
