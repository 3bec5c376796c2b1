#include "cli/playback.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <exception>

#include "cli/module_text.h"
#include "cli/plugin_player.h"

namespace tramuxm_cli {

namespace {

// Blocks of fewer frames are gathered into pieces of at least this many, so
// that a tiny --block does not keep a record per block.
constexpr int64_t kSmallestChunk = 512;

std::shared_ptr<PatternCells> patternOf(tramuxm_player* player, int order, int channels) {
    auto pattern = std::make_shared<PatternCells>();
    pattern->order = order;
    const int rows = tramuxm_get_pattern_rows(player, order);
    if (rows <= 0) return pattern;
    pattern->rows = rows;
    pattern->channels = channels;
    pattern->cells.resize(size_t(rows) * size_t(channels));
    for (int row = 0; row < rows; ++row) {
        for (int channel = 0; channel < channels; ++channel) {
            tramuxm_get_cell(player, order, row, channel,
                             &pattern->cells[size_t(row) * size_t(channels) + size_t(channel)]);
        }
    }
    return pattern;
}

// The signals that end play belong to the caller's thread, which waits for
// keys: this thread (and the audio device's, which it starts) leaves them.
void leaveSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGQUIT}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

Playback::Playback(const PlaybackArgs& playback, Playlist& list, const std::vector<ModuleInput>& inputs)
    : playback_(playback), list_(list) {
    for (const ModuleInput& input : inputs) inputs_.emplace(input.shown, input);
    tempo_ = playback.tempo;
    pitch_ = playback.pitch;
}

Playback::~Playback() { stop(); }

void Playback::start() {
    thread_ = std::thread([this] {
        leaveSignals();
        try {
            run();
        } catch (const std::exception& e) {
            message(std::string("playing stopped: ") + e.what(), true);
        }
        // Let the device stop before the modules go away.
        output_.close();
        std::lock_guard<std::mutex> hold(lock_);
        heard_.finished = true;
    });
}

void Playback::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Playback::send(Command command, int channel) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        orders_.push_back({command, channel});
    }
    wake_.notify_all();
}

Heard Playback::look() {
    std::lock_guard<std::mutex> hold(lock_);
    Heard heard = heard_;
    heard_.levels.fill(0.0f);
    return heard;
}

std::vector<std::string> Playback::takeMessages() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

bool Playback::failed() {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void Playback::message(const std::string& line, bool failure) {
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(line);
    if (failure) failed_ = true;
}

// ---- The thread -------------------------------------------------------------

void Playback::run() {
    advance(size_t(0));
    for (;;) {
        std::vector<Order> orders;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (quit_) return;
            orders.swap(orders_);
        }
        for (const Order& order : orders) act(order);
        if (!fill()) return;
        publish();
        if (listDone_ && output_.queuedFrames() == 0) {
            output_.waitPlayedOut();
            return;
        }
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait_for(hold, std::chrono::milliseconds(5), [this] { return quit_ || !orders_.empty(); });
    }
}

Playback::Prepared Playback::prepare(size_t place, const std::string& file) const {
    Prepared prepared;
    auto track = std::make_unique<Track>();
    track->place = place;
    track->source = FrameSource::create(playback_);
    if (!track->source->start(inputs_.at(file), prepared.error)) {
        return prepared;
    }
    auto facts = std::make_shared<TrackFacts>();
    facts->file = file;
    facts->number = list_.numberInRound(place);
    facts->count = list_.size();
    facts->totalFrames = track->source->totalFrames();
    facts->rate = playback_.rate;
    if (tramuxm_player* player = track->source->player()) {
        tramuxm_info info{};
        tramuxm_get_info(player, &info);
        // The module's own bytes, in its code page, shown as UTF-8.
        facts->name = cleanText(info.name, std::strlen(info.name), info.code_page);
        facts->tracker = cleanText(info.tracker, std::strlen(info.tracker), info.code_page);
        facts->channels = info.channels;
        facts->orders = info.orders;
        facts->patterns = info.patterns;
        facts->passFrames = info.pass_frames;
    }
    track->facts = facts;
    track->muted = track->source->mutedChannels();
    prepared.track = std::move(track);
    return prepared;
}

// Reads the module after the current one while this one plays, so that the
// next starts without a gap. Through the plug-in, which plays one module at
// a time, the next is read only when it is due.
void Playback::prepareNext() {
    if (playback_.viaPlugin || !playback_.plugin.empty() || !track_) return;
    const std::optional<size_t> next = list_.next(track_->place);
    if (!next || upcomingPlace_ == next) return;
    if (upcoming_.valid()) upcoming_.wait();
    const std::string file = list_.file(*next);
    if (refused_.count(file) > 0) return;
    upcomingPlace_ = next;
    upcoming_ = std::async(std::launch::async, [this, place = *next, file] { return prepare(place, file); });
}

// Moves to the module at place or, when it cannot play, to the first after it
// that can (before it, going backwards, until the first of the list). False
// when none is left.
bool Playback::advance(std::optional<size_t> place, bool backwards) {
    auto step = [&](size_t at) -> std::optional<size_t> {
        if (backwards && at > 0) return at - 1;
        backwards = false;
        return list_.next(at);
    };
    // The plug-in plays one module at a time: the current one goes first.
    track_.reset();
    size_t failures = 0;
    while (place) {
        Prepared prepared;
        const std::string file = list_.file(*place);
        if (refused_.count(file) > 0) {
            if (++failures >= list_.size()) break;
            place = step(*place);
            continue;
        }
        if (upcoming_.valid() && upcomingPlace_ == place) {
            prepared = upcoming_.get();
            upcomingPlace_.reset();
        } else {
            prepared = prepare(*place, file);
        }
        if (prepared.track) {
            if (!prepared.track->source->warning().empty()) {
                message(prepared.track->facts->file + ": " + prepared.track->source->warning(), false);
            }
            track_ = std::move(prepared.track);
            if (!openOutput()) {
                track_.reset();
                break;
            }
            applyGain();
            // Each module starts at the factors given (frame_source.cpp sets them).
            tempo_ = playback_.tempo;
            pitch_ = playback_.pitch;
            prepareNext();
            return true;
        }
        message(prepared.error, true);
        refused_.insert(file);
        // A list that repeats and holds nothing playable ends after one round.
        if (++failures >= list_.size()) break;
        place = step(*place);
    }
    listDone_ = true;
    return false;
}

bool Playback::openOutput() {
    if (output_.isOpen()) return true;
    std::string error;
    if (!output_.open(playback_.rate, playback_.block, error)) {
        message(error, true);
        return false;
    }
    // About a tenth of a second ahead, and at least two blocks and two of the
    // device's buffers.
    queueTarget_ = std::max<int64_t>(
        {int64_t(playback_.rate) / 10, int64_t(playback_.block) * 2, int64_t(output_.deviceFrames()) * 2});
    return true;
}

// Keeps the queue filled; false when the audio failed.
bool Playback::fill() {
    while (!listDone_ && output_.queuedFrames() < queueTarget_) {
        if (!track_ || track_->frame >= track_->facts->totalFrames) {
            if (!advance(track_ ? list_.next(track_->place) : std::nullopt)) break;
            continue;
        }
        if (!renderChunk()) {
            listDone_ = true;
            return false;
        }
    }
    if (!started_ && output_.isOpen()) {
        output_.pause(paused_);
        started_ = true;
    }
    return true;
}

// Renders and queues the next piece of the current module; false when the
// audio failed.
bool Playback::renderChunk() {
    Track& track = *track_;
    FrameSource& source = *track.source;
    tramuxm_player* player = source.player();
    Chunk chunk;
    chunk.streamStart = stream_;
    chunk.track = track.facts;
    chunk.frame = track.frame;
    chunk.muted = track.muted;
    if (player != nullptr) {
        tramuxm_position position{};
        tramuxm_get_position(player, &position);
        chunk.order = position.order;
        chunk.row = position.row;
        chunk.speed = position.speed;
        chunk.bpm = position.bpm;
        if (!track.pattern || track.pattern->order != position.order) {
            track.pattern = patternOf(player, position.order, track.facts->channels);
        }
        chunk.pattern = track.pattern;
    } else {
        chunk.order = source.order();
        chunk.row = source.row();
    }

    const int64_t left = track.facts->totalFrames - track.frame;
    frames_.clear();
    int64_t got = 0;
    while (got < kSmallestChunk && got < left) {
        const int32_t count = int32_t(std::min<int64_t>(playback_.block, left - got));
        const float* block = source.next(count);
        const size_t at = frames_.size();
        frames_.resize(at + 2 * size_t(count));
        if (source.leftFirst()) {
            std::copy(block, block + 2 * size_t(count), frames_.begin() + long(at));
        } else {
            toLeftRight(block, frames_.data() + at, size_t(count));
        }
        got += count;
    }
    if (player != nullptr) {
        for (int channel = 0; channel < track.facts->channels && channel < kMaxChannels; ++channel) {
            float level = 0.0f;
            if (!(track.muted & (1u << channel))) tramuxm_get_channel_level(player, channel, &level);
            chunk.levels[size_t(channel)] = level;
        }
    }
    std::string error;
    if (!output_.queue(frames_.data(), int32_t(got), error)) {
        message(error, true);
        return false;
    }
    chunk.frames = got;
    chunks_.push_back(std::move(chunk));
    stream_ += got;
    track.frame += got;
    return true;
}

void Playback::act(const Order& order) {
    tramuxm_player* player = track_ ? track_->source->player() : nullptr;
    switch (order.command) {
        case Command::Pause:
            paused_ = !paused_;
            if (track_) track_->source->pause(paused_);
            if (started_) output_.pause(paused_);
            break;
        case Command::SeekBack:
        case Command::SeekForward:
            if (player == nullptr) break;
            seek(order.command == Command::SeekForward ? 1 : -1);
            break;
        case Command::GainUp:
        case Command::GainDown:
            gainDb_ = std::clamp(gainDb_ + (order.command == Command::GainUp ? 1 : -1), kLowestGainDb, kHighestGainDb);
            applyGain();
            break;
        case Command::TempoDown:
        case Command::TempoUp:
        case Command::PitchDown:
        case Command::PitchUp:
            if (player != nullptr) changeFactors(order.command);
            break;
        case Command::Mute:
            if (player == nullptr || order.channel < 0 || order.channel >= track_->facts->channels) break;
            track_->muted ^= 1u << order.channel;
            tramuxm_mute_channel(player, order.channel, (track_->muted >> order.channel) & 1);
            break;
        case Command::Next:
        case Command::Previous: {
            if (!track_) break;
            AudioHold hold(output_);
            dropQueued();
            const size_t place = track_->place;
            if (order.command == Command::Next) {
                advance(list_.next(place));
            } else {
                advance(list_.previous(place), true);
            }
            fill();
            break;
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    heard_.paused = paused_;
    heard_.gainDb = gainDb_;
}

// A tempo key: 5 % slower or faster; a pitch key: a semitone down or up;
// within 0.25 to 4. The song's end moves with the tempo: the frames to play
// follow it, unless a length was given.
void Playback::changeFactors(Command command) {
    tramuxm_player* player = track_->source->player();
    tramuxm_position before{};
    tramuxm_get_position(player, &before);
    const bool toTheEnd = before.end_frame >= 0 && before.end_frame - track_->source->startFrame() == track_->facts->totalFrames;
    if (command == Command::TempoDown || command == Command::TempoUp) {
        tempo_ = std::clamp(command == Command::TempoUp ? tempo_ * 1.05 : tempo_ / 1.05, 0.25, 4.0);
        tramuxm_set_tempo_factor(player, tempo_);
    } else {
        const double semitone = std::pow(2.0, 1.0 / 12.0);
        pitch_ = std::clamp(command == Command::PitchUp ? pitch_ * semitone : pitch_ / semitone, 0.25, 4.0);
        tramuxm_set_pitch_factor(player, pitch_);
        return;
    }
    tramuxm_position after{};
    tramuxm_get_position(player, &after);
    if (!toTheEnd || after.end_frame < 0) return;
    auto facts = std::make_shared<TrackFacts>(*track_->facts);
    facts->totalFrames = std::max(track_->frame, after.end_frame - track_->source->startFrame());
    tramuxm_info info{};
    if (tramuxm_get_info(player, &info) == TRAMUXM_OK) facts->passFrames = info.pass_frames;
    track_->facts = facts;
}

// Goes kSeekStepSeconds from the frame the device plays now, back or forward;
// the frames queued after it are replaced by those from the new place.
void Playback::seek(int direction) {
    Track& track = *track_;
    AudioHold hold(output_);
    const int64_t heard = heardFrameOf(track);
    dropQueued();
    const int64_t step = int64_t(kSeekStepSeconds) * playback_.rate;
    const int64_t target = std::clamp<int64_t>(heard + direction * step, 0, track.facts->totalFrames);
    // Frames count from --start; the seek from the song's beginning.
    tramuxm_seek_seconds(track.source->player(), double(track.source->startFrame() + target) / playback_.rate);
    track.frame = target;
    fill();
}

// The frame of a track that the device takes next: in the chunk it plays,
// the first of the track's chunks while it still plays the module before, or
// the end of what was rendered once it has taken all.
int64_t Playback::heardFrameOf(const Track& track) const {
    const int64_t heard = stream_ - output_.queuedFrames();
    for (const Chunk& chunk : chunks_) {
        if (chunk.track != track.facts) continue;
        if (heard < chunk.streamStart) return chunk.frame;
        if (heard < chunk.streamStart + chunk.frames) return chunk.frame + (heard - chunk.streamStart);
    }
    return track.frame;
}

// Drops the frames queued (the device is held): they and their chunks go.
void Playback::dropQueued() {
    stream_ -= output_.clear();
    while (!chunks_.empty() && chunks_.back().streamStart >= stream_) chunks_.pop_back();
    if (!chunks_.empty()) {
        Chunk& last = chunks_.back();
        last.frames = std::min(last.frames, stream_ - last.streamStart);
    }
}

void Playback::applyGain() {
    if (!track_) return;
    tramuxm_player* player = track_->source->player();
    if (player == nullptr) return;
    // 0 dB is --volume and --gain as given, as render takes them.
    const double given = outputGain(playback_);
    const float volume = gainDb_ == 0 ? float(given) : float(given * std::pow(10.0, gainDb_ / 20.0));
    tramuxm_set_volume(player, volume);
}

void Playback::publish() {
    const int64_t heard = stream_ - output_.queuedFrames();
    std::lock_guard<std::mutex> hold(lock_);
    // The chunks the device has reached give their levels once; those it has
    // passed go, but for the one it plays (or played last).
    for (Chunk& chunk : chunks_) {
        if (chunk.streamStart > heard) break;
        if (chunk.counted) continue;
        chunk.counted = true;
        for (size_t c = 0; c < chunk.levels.size(); ++c) heard_.levels[c] = std::max(heard_.levels[c], chunk.levels[c]);
    }
    while (chunks_.size() > 1 && chunks_[1].streamStart <= heard) chunks_.pop_front();
    if (!chunks_.empty() && chunks_.front().streamStart <= heard) {
        const Chunk& now = chunks_.front();
        heard_.track = now.track;
        heard_.pattern = now.pattern;
        heard_.frame = now.frame + std::min(heard - now.streamStart, now.frames);
        heard_.order = now.order;
        heard_.row = now.row;
        heard_.speed = now.speed;
        heard_.bpm = now.bpm;
        heard_.muted = now.muted;
    }
    heard_.paused = paused_;
    heard_.gainDb = gainDb_;
}

}  // namespace tramuxm_cli
