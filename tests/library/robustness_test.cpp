// Bad input never crashes the library: null pointers, counts and values out of
// range, calls before any module, rates outside the range, error texts for any
// code, and hostile bytes: every prefix of a valid module, loaded from memory
// that ends at an unreadable page, so that any read beyond the bytes given
// faults. Renders never write beyond the frames they return.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

// `size` bytes that end where an unreadable page begins; unmapped when done
// (or earlier, by release()).
class GuardedBytes {
public:
    // The mapping is the data rounded up to whole pages plus one guard page. With 4096-byte pages,
    // 5000 bytes give dataPages_ 8192 and mappedSize_ 12288, and data() starts 3192 bytes in. A
    // size of 0 gives dataPages_ 0: only the guard page is mapped, and data() points straight at
    // it, non-null but unreadable.
    explicit GuardedBytes(size_t size) : size_(size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        dataPages_ = (size + page - 1) / page * page;
        mappedSize_ = dataPages_ + page;
        void* mapped = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A constructor cannot return an error, so base_ stays null and callers must check ok()
        // before they use data().
        if (mapped == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(mapped);
        // Without its guard page the buffer would let overruns pass unnoticed, so a failed
        // mprotect gives the mapping up, and ok() then answers false.
        if (mprotect(base_ + dataPages_, page, PROT_NONE) != 0) release();
    }
    // `size` may be smaller than the vector, which is how a prefix is made, but must not exceed
    // bytes.size(), or memcpy reads past the vector. Delegating first means base_ is settled
    // before the copy.
    GuardedBytes(const std::vector<uint8_t>& bytes, size_t size) : GuardedBytes(size) {
        if (base_ != nullptr && size > 0) std::memcpy(data(), bytes.data(), size);
    }
    // The object owns its mapping; a copy would unmap the same address range a second time,
    // perhaps after something else had been mapped there.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    ~GuardedBytes() { release(); }

    bool ok() const { return base_ != nullptr; }
    // The data is pushed against the guard page, so that data() + size() is the first unreadable
    // byte. The start is therefore not page-aligned, but a size that is a multiple of 4 leaves it
    // aligned for floats. Valid only while ok() is true.
    uint8_t* data() const { return base_ + dataPages_ - size_; }
    size_t size() const { return size_; }
    // May be called more than once: the null base_ makes later calls, the destructor's included,
    // do nothing. Afterwards ok() is false and any pointer taken from data() dangles, while size()
    // keeps its value.
    void release() {
        if (base_ != nullptr) munmap(base_, mappedSize_);
        base_ = nullptr;
    }

private:
    uint8_t* base_ = nullptr;
    size_t size_;
    // Bytes that can be read and written, in whole pages; also the offset of the guard page from
    // base_.
    size_t dataPages_ = 0;
    // Includes the guard page, so that munmap takes back the whole mapping.
    size_t mappedSize_ = 0;
};

// Three channels, two patterns, three instruments with 2, 0 and 1 samples.
XmModule smallSong() {
    // The indices in the refusal table below depend on these sizes: 3 channels, 8 rows in order 0,
    // 4 rows in order 1, 3 instruments. Change them together.
    XmModule module = oneSquarePattern(3, 8,
                                       {{0, 0, XmCell{kNoteC4, 1, 0x30, 0x0A, 0x0F}},
                                        {1, 1, XmCell{kNoteE4, 3, 0, 0x04, 0x37}},
                                        {3, 2, XmCell{kNoteG4, 1, 0, 0x0E, 0x94}},
                                        {5, 0, XmCell{97}}});
    // Shorter than the first pattern, so that the row limit differs between the orders. Its one
    // note is in row 2, the row the prefix test seeks to.
    module.patterns.push_back(XmPattern::fromCells(4, 3, {{2, 1, XmCell{kNoteC4 + 12, 3}}}));
    module.orders = {0, 1};
    // Instrument 0 gets a second sample, 16-bit, next to the one it already has; the loop and the
    // note map below refer to it as sample 1, so it must be added first.
    module.instruments[0].samples.push_back(XmSample::pcm16({0, 4000, 8000, 4000, 0, -4000, -8000, -4000}));
    module.instruments[0].samples[1].loop(tramuxm_test::kXmPingPongLoop, 2, 5);
    // Even entries choose sample 0 and odd ones sample 1, so neighbouring notes play different
    // samples. The map must not name a sample beyond the two that exist.
    for (int i = 0; i < 96; ++i) module.instruments[0].noteSampleMap[i] = uint8_t(i % 2);
    // An instrument without samples is valid in itself, but even sample index 0 is out of range
    // for it.
    module.instruments.push_back(XmInstrument{});
    // Added last, so that a module cut short near its end loses data of this sample first.
    module.instruments.push_back(XmInstrument::withSample(XmSample::pcm8({10, 20, 30, 20, 10, 0, -10})));
    return module;
}

TEST(BadInput, RatesOutsideTheRangeAreRefused) {
    // A refused rate gives a null player and no error code. 344 is the nearest refused rate at the
    // low end: 345 is accepted, as the seek tests create a player with it.
    for (int rate : {344, 400001, 0, -1, -44100, INT_MIN, INT_MAX}) EXPECT_EQ(tramuxm_create(rate), nullptr) << rate;
    // Both limits belong to the range, so a player made at either must load and sound.
    for (int rate : {TRAMUXM_MIN_RATE, TRAMUXM_MAX_RATE}) {
        PlayerPtr player = playerWithFile(kDemoModule, rate);
        ASSERT_TRUE(player) << rate;
        // The count is in frames, not seconds: 20480 frames last about 59 s at 345 Hz but only
        // about 0.05 s at 400000 Hz, so the demo module has to sound almost at once.
        EXPECT_FALSE(allZero(renderFloats(player.get(), 20 * 1024))) << rate;
    }
}

TEST(BadInput, ErrorTextsAreNeverNull) {
    std::set<std::string> texts;
    // Runs past both ends of the defined codes, so that unknown negative codes and positive values
    // are asked for too.
    for (int code = -20; code <= 5; ++code) {
        const char* text = tramuxm_error_text(code);
        // An ASSERT, because the next line reads the first character of the text.
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(text[0], '\0') << code;
        // Only the defined codes count towards the distinct texts; unknown ones may share a text.
        // A code added below TRAMUXM_ERROR_POSITION needs this bound and the 11 below changed.
        if (code <= TRAMUXM_OK && code >= TRAMUXM_ERROR_POSITION) texts.insert(text);
    }
    // INT_MIN has no positive counterpart in an int, so a lookup that simply negated the code
    // would overflow here.
    for (int code : {INT_MIN, INT_MAX}) EXPECT_NE(tramuxm_error_text(code), nullptr);
    EXPECT_EQ(texts.size(), 11u) << "each code of the header has a text of its own";
}

// Every call refused, with the code it answers; none changes the player.
TEST(BadInput, NullPointersAndValuesOutOfRangeAreRefused) {
    const std::vector<uint8_t> bytes = smallSong().bytes();
    PlayerPtr player = playerWith(bytes);
    // Never loads anything, so valid arguments passed with it must answer TRAMUXM_ERROR_NO_MODULE.
    PlayerPtr empty = makePlayer();
    tramuxm_player* p = player.get();
    tramuxm_player* e = empty.get();
    // A frame is two values, left and right, so the 4 frames asked for below need 8 of these 16.
    float floats[16];
    int16_t samples[16];
    // XM instrument names have 22 characters; the 23rd is for the closing zero.
    char name[23];
    tramuxm_position position;
    tramuxm_info info;
    tramuxm_sample sample;
    tramuxm_cell cell;
    float level;
    // Comparisons such as nan < 0 are false, so a range check that only looks for values below 0
    // would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Refused as a volume, and as a seek time only when negative: a seek to plus infinity goes to
    // the end, as a later test checks.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* call;
        // Returns int64_t so that calls that answer an int and calls that answer a frame count fit
        // one table. The lambdas hold references to the locals above and must run before this test
        // returns.
        std::function<int64_t()> run;
        int64_t expected;
    };
    // Indices are tried at the first value beyond the range: sample 2 of 2, order 2 of 2, channel
    // 3 of 3. Row 4 is refused in order 1 although order 0 has such a row, so the limit must come
    // from the pattern of that order. A render of 0 frames is no error and answers 0.
    const Case cases[] = {
        {"load_memory(null player)", [&] { return tramuxm_load_memory(nullptr, bytes.data(), bytes.size()); }, TRAMUXM_ERROR_ARGUMENT},
        {"load_file(null player)", [&] { return tramuxm_load_file(nullptr, kDemoModule.c_str()); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_float(null player)", [&] { return tramuxm_render_float(nullptr, floats, 4); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_float(null frames)", [&] { return tramuxm_render_float(p, nullptr, 4); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_float(count -1)", [&] { return tramuxm_render_float(p, floats, -1); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_float(count LONG_MIN)", [&] { return tramuxm_render_float(p, floats, LONG_MIN); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_float(count 0)", [&] { return tramuxm_render_float(p, floats, 0); }, 0},
        {"render_float(no module)", [&] { return tramuxm_render_float(e, floats, 4); }, TRAMUXM_ERROR_NO_MODULE},
        {"render_s16(null player)", [&] { return tramuxm_render_s16(nullptr, samples, 4); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_s16(null frames)", [&] { return tramuxm_render_s16(p, nullptr, 4); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_s16(count -1)", [&] { return tramuxm_render_s16(p, samples, -1); }, TRAMUXM_ERROR_ARGUMENT},
        {"render_s16(count 0)", [&] { return tramuxm_render_s16(p, samples, 0); }, 0},
        {"render_s16(no module)", [&] { return tramuxm_render_s16(e, samples, 4); }, TRAMUXM_ERROR_NO_MODULE},
        {"set_block(null player)", [&] { return tramuxm_set_block(nullptr, 1024); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_block(0)", [&] { return tramuxm_set_block(p, 0); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_block(-1)", [&] { return tramuxm_set_block(p, -1); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_block(1048577)", [&] { return tramuxm_set_block(p, 1048577); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_block(INT_MAX)", [&] { return tramuxm_set_block(p, INT_MAX); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_repeat(null player)", [&] { return tramuxm_set_repeat(nullptr, 0); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_repeat(-2)", [&] { return tramuxm_set_repeat(p, -2); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_repeat(INT_MIN)", [&] { return tramuxm_set_repeat(p, INT_MIN); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_volume(null player)", [&] { return tramuxm_set_volume(nullptr, 1.0f); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_volume(-1)", [&] { return tramuxm_set_volume(p, -1.0f); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_volume(NaN)", [&] { return tramuxm_set_volume(p, nan); }, TRAMUXM_ERROR_ARGUMENT},
        {"set_volume(infinity)", [&] { return tramuxm_set_volume(p, float(inf)); }, TRAMUXM_ERROR_ARGUMENT},
        {"mute_channel(null player)", [&] { return tramuxm_mute_channel(nullptr, 0, 1); }, TRAMUXM_ERROR_ARGUMENT},
        {"mute_channel(-1)", [&] { return tramuxm_mute_channel(p, -1, 1); }, TRAMUXM_ERROR_ARGUMENT},
        {"mute_channel(32)", [&] { return tramuxm_mute_channel(p, 32, 1); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_seconds(null player)", [&] { return tramuxm_seek_seconds(nullptr, 1.0); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_seconds(-1)", [&] { return tramuxm_seek_seconds(p, -1.0); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_seconds(NaN)", [&] { return tramuxm_seek_seconds(p, double(nan)); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_seconds(-infinity)", [&] { return tramuxm_seek_seconds(p, -inf); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_seconds(no module)", [&] { return tramuxm_seek_seconds(e, 1.0); }, TRAMUXM_ERROR_NO_MODULE},
        {"seek_position(null player)", [&] { return tramuxm_seek_position(nullptr, 0, 0); }, TRAMUXM_ERROR_ARGUMENT},
        {"seek_position(no module)", [&] { return tramuxm_seek_position(e, 0, 0); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_position(null player)", [&] { return tramuxm_get_position(nullptr, &position); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_position(null position)", [&] { return tramuxm_get_position(p, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_position(no module)", [&] { return tramuxm_get_position(e, &position); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_info(null player)", [&] { return tramuxm_get_info(nullptr, &info); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_info(null info)", [&] { return tramuxm_get_info(p, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_info(no module)", [&] { return tramuxm_get_info(e, &info); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_instrument(null player)", [&] { return tramuxm_get_instrument(nullptr, 0, name); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_instrument(null name)", [&] { return tramuxm_get_instrument(p, 0, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_instrument(no module)", [&] { return tramuxm_get_instrument(e, 0, name); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_instrument(-1)", [&] { return tramuxm_get_instrument(p, -1, name); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_instrument(3 of 3)", [&] { return tramuxm_get_instrument(p, 3, name); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(null player)", [&] { return tramuxm_get_sample(nullptr, 0, 0, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(null sample)", [&] { return tramuxm_get_sample(p, 0, 0, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(no module)", [&] { return tramuxm_get_sample(e, 0, 0, &sample); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_sample(instrument -1)", [&] { return tramuxm_get_sample(p, -1, 0, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(instrument 3 of 3)", [&] { return tramuxm_get_sample(p, 3, 0, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(sample -1)", [&] { return tramuxm_get_sample(p, 0, -1, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(sample 2 of 2)", [&] { return tramuxm_get_sample(p, 0, 2, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(of no samples)", [&] { return tramuxm_get_sample(p, 1, 0, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_sample(sample 16)", [&] { return tramuxm_get_sample(p, 0, 16, &sample); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_pattern_rows(null player)", [&] { return tramuxm_get_pattern_rows(nullptr, 0); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_pattern_rows(no module)", [&] { return tramuxm_get_pattern_rows(e, 0); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_pattern_rows(order -1)", [&] { return tramuxm_get_pattern_rows(p, -1); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_pattern_rows(order 2 of 2)", [&] { return tramuxm_get_pattern_rows(p, 2); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(null player)", [&] { return tramuxm_get_cell(nullptr, 0, 0, 0, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(null cell)", [&] { return tramuxm_get_cell(p, 0, 0, 0, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(no module)", [&] { return tramuxm_get_cell(e, 0, 0, 0, &cell); }, TRAMUXM_ERROR_NO_MODULE},
        {"get_cell(order 2 of 2)", [&] { return tramuxm_get_cell(p, 2, 0, 0, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(row -1)", [&] { return tramuxm_get_cell(p, 0, -1, 0, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(row 8 of 8)", [&] { return tramuxm_get_cell(p, 0, 8, 0, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(row 4 of 4)", [&] { return tramuxm_get_cell(p, 1, 4, 0, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(channel -1)", [&] { return tramuxm_get_cell(p, 0, 0, -1, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_cell(channel 3 of 3)", [&] { return tramuxm_get_cell(p, 0, 0, 3, &cell); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_channel_level(null player)", [&] { return tramuxm_get_channel_level(nullptr, 0, &level); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_channel_level(null level)", [&] { return tramuxm_get_channel_level(p, 0, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_channel_level(-1)", [&] { return tramuxm_get_channel_level(p, -1, &level); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_channel_level(32)", [&] { return tramuxm_get_channel_level(p, 32, &level); }, TRAMUXM_ERROR_ARGUMENT},
        {"get_channel_level(no module)", [&] { return tramuxm_get_channel_level(e, 0, &level); }, TRAMUXM_ERROR_NO_MODULE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;

    // Refused, all of them changed nothing.
    PlayerPtr fresh = playerWith(bytes);
    // `p` has not moved yet, since its renders were refused or asked for 0 frames. A refused
    // volume, repeat or seek that had taken effect all the same would make its song differ from
    // the fresh player's.
    EXPECT_TRUE(sameFloats(renderToEnd(fresh.get(), {1000}), renderToEnd(p, {1000})));
    // Has no result to check: it passes by returning, as free(nullptr) does.
    tramuxm_destroy(nullptr);
}

TEST(BadInput, LoadsOfNothingAndOfWhatIsNoFileAreRefused) {
    struct Case {
        const char* what;
        std::function<int(tramuxm_player*)> load;
        // 0 can stand for this because no load in the table is meant to succeed, so it is never a
        // real expectation.
        int expected;  // 0: any negative code
    };
    // Gives the size 0 case a pointer that is not null, so that the size alone is what is wrong.
    const uint8_t byte = 0;
    // The cases fail at different stages: the arguments, opening the path, then the content.
    // /dev/null opens but yields no bytes, and the README opens and has bytes, but not a module's
    // signature.
    const Case cases[] = {
        {"null data", [](tramuxm_player* p) { return tramuxm_load_memory(p, nullptr, 100); }, TRAMUXM_ERROR_ARGUMENT},
        {"null data, size 0", [](tramuxm_player* p) { return tramuxm_load_memory(p, nullptr, 0); }, TRAMUXM_ERROR_ARGUMENT},
        {"size 0", [&](tramuxm_player* p) { return tramuxm_load_memory(p, &byte, 0); }, 0},
        {"null path", [](tramuxm_player* p) { return tramuxm_load_file(p, nullptr); }, TRAMUXM_ERROR_ARGUMENT},
        {"a missing file", [](tramuxm_player* p) { return tramuxm_load_file(p, "/nonexistent/song.xm"); }, TRAMUXM_ERROR_OPEN},
        {"a folder", [](tramuxm_player* p) { return tramuxm_load_file(p, TRAMUXM_SOURCE_DIR); }, TRAMUXM_ERROR_OPEN},
        {"an empty file", [](tramuxm_player* p) { return tramuxm_load_file(p, "/dev/null"); }, 0},
        {"a text file", [](tramuxm_player* p) { return tramuxm_load_file(p, TRAMUXM_SOURCE_DIR "/README.md"); }, TRAMUXM_ERROR_SIGNATURE},
    };
    for (const Case& c : cases) {
        // A new player for each case, so that the render below shows what this load alone left
        // behind: still no module.
        PlayerPtr player = makePlayer();
        const int result = c.load(player.get());
        if (c.expected == 0) {
            EXPECT_LT(result, 0) << c.what;
        } else {
            EXPECT_EQ(result, c.expected) << c.what;
        }
        EXPECT_NE(tramuxm_error_text(result), nullptr);
        float frame[2];
        EXPECT_EQ(tramuxm_render_float(player.get(), frame, 1), TRAMUXM_ERROR_NO_MODULE) << c.what;
    }
}

// A module loads the same from a file, from a pipe (read to its end first)
// and from memory; a load that fails leaves the song before it playing.
TEST(Loading, FilesPipesAndMemoryGiveTheSameSongAndAFailedLoadKeepsTheOldOne) {
    const std::vector<uint8_t> bytes = readFile(kDemoModule);
    ASSERT_FALSE(bytes.empty());
    PlayerPtr fromMemory = playerWith(bytes);
    const std::vector<float> expected = renderToEnd(fromMemory.get(), {4096});

    PlayerPtr fromFile = makePlayer();
    ASSERT_EQ(tramuxm_load_file(fromFile.get(), kDemoModule.c_str()), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(expected, renderToEnd(fromFile.get(), {4096})));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Writing needs its own thread: a pipe holds a limited amount, so writing a larger module here
    // before anything reads would block for ever. The thread closes the write end when done, which
    // is what tells the reader that the data has ended.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than offered, so the loop goes on from `done`.
            const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(ends[1]);
    });
    PlayerPtr fromPipe = makePlayer();
    // On Linux this path opens the pipe's read end by name. The result is only checked after the
    // join: a failing ASSERT returns from the test, and destroying a thread not yet joined ends
    // the process.
    const int piped = tramuxm_load_file(fromPipe.get(), ("/proc/self/fd/" + std::to_string(ends[0])).c_str());
    // The read end is closed only after this, because writing to a pipe without a reader raises
    // SIGPIPE.
    writer.join();
    ::close(ends[0]);
    ASSERT_EQ(piped, TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(expected, renderToEnd(fromPipe.get(), {4096})));

    // The render above left this player at its end; from the start again, the whole song can be
    // compared after the failed load.
    ASSERT_EQ(tramuxm_seek_seconds(fromFile.get(), 0.0), TRAMUXM_OK);
    EXPECT_EQ(tramuxm_load_file(fromFile.get(), TRAMUXM_SOURCE_DIR "/README.md"), TRAMUXM_ERROR_SIGNATURE);
    EXPECT_TRUE(sameFloats(expected, renderToEnd(fromFile.get(), {4096})));
}

TEST(BadInput, EveryPrefixOfAModuleLoadsOrIsRefusedWithoutReadingBeyondIt) {
    const std::vector<uint8_t> bytes = smallSong().bytes();
    int loaded = 0;
    // Starts at the empty prefix and includes the full size, so the complete module is one of the
    // loads.
    for (size_t size = 0; size <= bytes.size(); ++size) {
        GuardedBytes guarded(bytes, size);
        ASSERT_TRUE(guarded.ok());
        PlayerPtr player = makePlayer(8000);
        const int result = tramuxm_load_memory(player.get(), guarded.data(), size);
        // A load answers TRAMUXM_OK or a negative code, never a count.
        ASSERT_LE(result, 0) << size << " bytes";
        ASSERT_NE(tramuxm_error_text(result), nullptr);
        if (result != TRAMUXM_OK) continue;
        ++loaded;
        // What loads plays, and answers.
        guarded.release();
        tramuxm_info info{};
        ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
        // A negative answer from tramuxm_get_instrument makes the inner loop run zero times. The
        // sample results are not checked; the calls only have to return.
        for (int i = 0; i < info.instruments; ++i) {
            char name[23];
            const int samples = tramuxm_get_instrument(player.get(), i, name);
            for (int s = 0; s < samples; ++s) {
                tramuxm_sample sample;
                tramuxm_get_sample(player.get(), i, s, &sample);
            }
        }
        // Order 1, row 2 exists only if the order table and the second pattern were read, so a
        // prefix too short for them has to be refused rather than loaded.
        EXPECT_EQ(tramuxm_seek_position(player.get(), 1, 2), TRAMUXM_OK) << size << " bytes";
        renderFloats(player.get(), 3000);
    }
    // The module cut in its last sample's data still loads (what is missing
    // is silence), as do the prefixes that end in the sample data.
    EXPECT_GE(loaded, 2);
}

TEST(BadInput, TheBytesLoadedFromMayBeFreedAtOnce) {
    const std::vector<uint8_t> bytes = readFile(kDemoModule);
    GuardedBytes guarded(bytes, bytes.size());
    ASSERT_TRUE(guarded.ok());
    PlayerPtr player = makePlayer();
    ASSERT_EQ(tramuxm_load_memory(player.get(), guarded.data(), guarded.size()), TRAMUXM_OK);
    // Unmapped before the first render, so a player that still pointed into these bytes would
    // fault below instead of playing stale data.
    guarded.release();
    PlayerPtr fromFile = playerWithFile(kDemoModule);
    EXPECT_TRUE(sameFloats(renderFloats(fromFile.get(), 500000), renderFloats(player.get(), 500000)));
}

// A count far beyond the song: the frames written are the frames returned,
// here all that fit before an unreadable page.
TEST(BadInput, RendersWriteNoMoreThanTheFramesTheyReturn) {
    const std::vector<uint8_t> bytes = smallSong().bytes();
    PlayerPtr player = playerWith(bytes);
    tramuxm_info info{};
    ASSERT_EQ(tramuxm_get_info(player.get(), &info), TRAMUXM_OK);
    // Rounds down, and the seek below starts at pass_frames - half, so exactly `half` frames
    // remain: with 1001 frames, half is 500 and the seek goes to frame 501.
    const int64_t half = info.pass_frames / 2;
    {
        // Two values for each frame, and nothing to spare: one frame too many lands on the guard
        // page.
        GuardedBytes room(2 * sizeof(int16_t) * size_t(half));
        ASSERT_TRUE(room.ok());
        // 44100 must be the rate the player was made with. A seek rounds to the nearest frame, so
        // the small error of the division does not shift the target.
        EXPECT_EQ(tramuxm_seek_seconds(player.get(), double(info.pass_frames - half) / 44100), TRAMUXM_OK);
        // LONG_MAX frames cannot be turned into a byte size without overflow, so the library has
        // to stop by the song's end, not by an end address worked out from the count.
        EXPECT_EQ(tramuxm_render_s16(player.get(), reinterpret_cast<int16_t*>(room.data()), LONG_MAX), half);
    }
    GuardedBytes room(2 * sizeof(float) * size_t(info.pass_frames));
    ASSERT_TRUE(room.ok());
    EXPECT_EQ(tramuxm_seek_seconds(player.get(), 0), TRAMUXM_OK);
    EXPECT_EQ(tramuxm_render_float(player.get(), reinterpret_cast<float*>(room.data()), LONG_MAX), info.pass_frames);
    // At the end a render answers 0, not an error, and goes on doing so however much is asked for.
    EXPECT_EQ(tramuxm_render_float(player.get(), reinterpret_cast<float*>(room.data()), LONG_MAX), 0);
}

TEST(BadInput, SeeksToAnyTimeGoNoFurtherThanTheEnd) {
    struct Case {
        double seconds;
        int repeat;
        const char* why;
    };
    // The largest double times the rate overflows to infinity, and converting that to an integer
    // is undefined, so the target has to be limited while it is still a double. Minus zero is not
    // less than 0, so a check for negative times accepts it.
    const Case cases[] = {
        {1e9, 0, "far beyond the end"},
        {std::numeric_limits<double>::infinity(), 0, "infinitely far"},
        {std::numeric_limits<double>::max(), 1, "the largest double, with a repeat"},
        {-0.0, 0, "minus zero is the start"},
        {std::numeric_limits<double>::denorm_min(), 0, "the smallest double is the start"},
    };
    const std::vector<uint8_t> bytes = smallSong().bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PlayerPtr player = playerWith(bytes);
        ASSERT_EQ(tramuxm_set_repeat(player.get(), c.repeat), TRAMUXM_OK);
        // Read after the repeat is set, because end_frame counts the repeats.
        tramuxm_position before{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &before), TRAMUXM_OK);
        ASSERT_EQ(tramuxm_seek_seconds(player.get(), c.seconds), TRAMUXM_OK);
        tramuxm_position at{};
        ASSERT_EQ(tramuxm_get_position(player.get(), &at), TRAMUXM_OK);
        // Separates the two start cases from the far ones; the smallest double times 44100 still
        // rounds to frame 0.
        if (c.seconds < 1) {
            EXPECT_EQ(at.frame, 0);
            continue;
        }
        EXPECT_EQ(at.frame, before.end_frame);
        float frame[2];
        // Landing on the end leaves no frame to give, which is an answer of 0 and not a refusal.
        EXPECT_EQ(tramuxm_render_float(player.get(), frame, 1), 0);
    }
}

// A song that never ends can still be sought as far as one likes. (A seek
// skips every frame before its target: this song has no notes, so that it
// skips them fast.)
TEST(BadInput, SeeksFarIntoASongThatRepeatsForEverComeBack) {
    PlayerPtr player = playerWith(oneSquarePattern(2, 16, {}).bytes(), TRAMUXM_MIN_RATE);
    // With -1 there is no end frame to stop a seek at, so an infinite time needs some other finite
    // limit.
    ASSERT_EQ(tramuxm_set_repeat(player.get(), -1), TRAMUXM_OK);
    // The largest block accepted; 1048577 is refused above.
    ASSERT_EQ(tramuxm_set_block(player.get(), 1048576), TRAMUXM_OK);
    ASSERT_EQ(tramuxm_seek_seconds(player.get(), std::numeric_limits<double>::infinity()), TRAMUXM_OK);
    tramuxm_position at{};
    ASSERT_EQ(tramuxm_get_position(player.get(), &at), TRAMUXM_OK);
    // Only that the seek moved forward is checked, not where it lands.
    EXPECT_GT(at.frame, 0);
    float frames[2 * 100];
    // All 100 frames must come: wherever the seek landed, the song still goes on.
    EXPECT_EQ(tramuxm_render_float(player.get(), frames, 100), 100);
}

}  // namespace
