// Audio output of the render command: WAV, FLAC, Ogg Vorbis, Opus and MP3
// files through libsndfile (loaded only when such a file is written), and raw
// interleaved little-endian samples to a file or standard output.
// Every byte goes through an OutputFile: under a temporary name in the same
// folder, every write and the close checked, renamed to the final name only
// when complete, so a failed or interrupted render (a full disk, a signal)
// never leaves a partial file under the final name, and says why it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/output_file.h"

namespace tramuxm_cli {

enum class Container { Wav, Flac, Raw, Ogg, Opus, Mp3 };
enum class SampleFormat { S16, S24, F32 };

// The container that a path's extension names (.wav, .flac, .raw, .ogg,
// .opus, .mp3; "-" is raw on standard output). False for any other extension.
bool containerForPath(const std::string& path, Container& container);
const char* sampleFormatName(SampleFormat format);
// Lossy: Ogg Vorbis, Opus, MP3 (they take floats; --format does not apply).
bool isCompressed(Container container);
// The rates that Opus holds: 8000, 12000, 16000, 24000, 48000.
bool opusHoldsRate(int32_t rate);
// What libsndfile calls the encoding quality, 0 (smallest) to 1 (best), when not given.
double defaultQuality(Container container);

struct OutputTarget {
    std::string path;  // "-": standard output
    Container container = Container::Wav;
    SampleFormat format = SampleFormat::S16;
    int32_t rate = 44100;
    bool force = false;  // replace an existing file
    int channels = 2;    // 1: the left float of each frame only (the frames are mono)
    double quality = 0;  // compressed containers
};

// Whether each of `count` frames of two floats is written as zeros in the
// target's format (for the compressed ones, as 16-bit samples would be; mono:
// its left float alone): silent[i] is 1 for frame i when it is, else 0. The
// frames are converted at once, into `bytes`.
void judgeSilence(const OutputTarget& target, const float* frames, size_t count, std::vector<uint8_t>& bytes,
                  std::vector<uint8_t>& silent);

// What a 16- or 24-bit output lost: the samples at or beyond full scale
// (clipped), and the largest magnitude of all the samples written (1.0 is
// full scale).
struct Clipping {
    int64_t samples = 0;
    float peak = 0.0f;
};

class AudioWriter {
public:
    virtual ~AudioWriter();  // abandons an uncommitted file: the temporary is removed

    // Creates the temporary file (or takes standard output). Null with a reason
    // when the final file exists and force is not set, or creation fails.
    static std::unique_ptr<AudioWriter> open(const OutputTarget& target, std::string& error);

    // Frames of two floats at full scale 1.0, left then right with leftFirst
    // set, else in the plug-in's channel order (right, then left), which is
    // written left first, the two floats of each frame swapped as toLeftRight
    // would swap them, without a copy in between. Integer formats clip
    // (never wrap). With clear set, the block's floats are set to +0.0 once
    // taken, ready for the next render. False with a reason on a write error.
    bool writeBlock(float* block, size_t count, bool leftFirst, bool clear, std::string& error);

    // 16-bit output filled in place, for a source that renders 16-bit samples
    // itself (little-endian, left first) and measures their clipping: room
    // for up to `wanted` frames, of which `frames` fit; null when the target
    // is not 16-bit stereo. The frames are then written by s16Written, and
    // what the source found clipped is the output's (clippingOfSource).
    virtual int16_t* s16Room(size_t wanted, size_t& frames) = 0;
    virtual bool s16Written(size_t frames, std::string& error) = 0;
    Clipping& clippingOfSource() { return clipping_; }

    // The clipping so far of an integer output (WAV, FLAC, raw in s16 or
    // s24); nothing for floats and the compressed formats, which keep them.
    const Clipping& clipping() const { return clipping_; }
    // Completes the file (the encoder's last frames, the header, the close):
    // false with the reason when anything of it failed. Then publish() gives
    // it its final name.
    bool complete(std::string& error);
    bool publish(std::string& error) { return file_.publish(error); }

    // Removes the temporary file now (for signals and errors).
    void abandon();

protected:
    AudioWriter() = default;
    virtual bool writeFrames(float* block, size_t count, bool leftFirst, bool clear, std::string& error) = 0;
    virtual bool finish(std::string& error) = 0;  // the encoder's end, before the file is closed

    OutputTarget target_;
    OutputFile file_;
    Clipping clipping_;
};

}  // namespace tramuxm_cli
