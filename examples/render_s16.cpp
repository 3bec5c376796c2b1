// render_s16 MODULE.xm [RATE]
//
// Renders one pass of an XM module to standard output as raw 16-bit
// little-endian stereo samples (left, then right) through the tramuxm C API,
// the player owned by a std::unique_ptr.
//
//   ./render_s16 song.xm | aplay -f S16_LE -c 2 -r 44100
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tramuxm/tramuxm.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

struct PlayerDeleter {
    void operator()(tramuxm_player* player) const { tramuxm_destroy(player); }
};
using Player = std::unique_ptr<tramuxm_player, PlayerDeleter>;

int fail(const std::string& message) {
    std::fprintf(stderr, "render_s16: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the samples as they are, not as text
#endif
    if (argc < 2 || argc > 3) return fail("usage: render_s16 MODULE.xm [RATE] > out.raw");
    long rate = 44100;
    if (argc == 3) {
        char* end = nullptr;
        rate = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || rate < TRAMUXM_MIN_RATE || rate > TRAMUXM_MAX_RATE) {
            return fail("the rate must be " + std::to_string(TRAMUXM_MIN_RATE) + " to " +
                        std::to_string(TRAMUXM_MAX_RATE) + " Hz: " + argv[2]);
        }
    }

    Player player(tramuxm_create(int(rate)));
    if (!player) return fail(tramuxm_error_text(TRAMUXM_ERROR_MEMORY));
    if (int status = tramuxm_load_file(player.get(), argv[1]); status < 0) {
        return fail(std::string(argv[1]) + ": " + tramuxm_error_text(status));
    }

    constexpr int64_t kFrames = 2048;
    std::vector<int16_t> samples(2 * kFrames);
    std::vector<unsigned char> bytes(2 * samples.size());
    int64_t count;
    while ((count = tramuxm_render_s16(player.get(), samples.data(), kFrames)) > 0) {
        const size_t values = size_t(2 * count);
        for (size_t i = 0; i < values; ++i) {  // little-endian whatever the machine
            const auto value = uint16_t(samples[i]);
            bytes[2 * i] = static_cast<unsigned char>(value & 0xff);
            bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        }
        if (std::fwrite(bytes.data(), 1, 2 * values, stdout) != 2 * values) return fail("cannot write the samples");
    }
    if (count < 0) return fail(std::string(argv[1]) + ": " + tramuxm_error_text(int(count)));
    if (std::fflush(stdout) != 0) return fail("cannot write the samples");
    return 0;
}
