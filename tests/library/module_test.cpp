// Shared modules: a module loaded once plays in any number of players, each
// from its own start, and playing never changes it (E5y's finetunes stay the
// player's); a module is freed only when its last holder lets go; and the
// calls' errors, which leave everything as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/library_support.h"

namespace {

using namespace tramuxm_library_test;

struct ModuleDeleter {
    void operator()(tramuxm_module* module) const { tramuxm_module_release(module); }
};
using ModulePtr = std::unique_ptr<tramuxm_module, ModuleDeleter>;

ModulePtr moduleOf(const std::vector<uint8_t>& bytes) {
    int error = -1;
    ModulePtr module(tramuxm_module_load_memory(bytes.data(), bytes.size(), &error));
    EXPECT_NE(module, nullptr) << tramuxm_error_text(error);
    EXPECT_EQ(error, TRAMUXM_OK);
    return module;
}

// Channel 1 sets its sample's finetune (E5F) on row 2; channel 0's note on
// row 4 plays the same sample, which a play from the start plays without it.
std::vector<uint8_t> finetuneModule(uint8_t parameter = 0x5F) {
    return oneSquarePattern(2, 8,
                            {{0, 0, XmCell{kNoteC4, 1, 0, 0, 0}},
                             {2, 1, XmCell{kNoteG4, 1, 0, 0xE, parameter}},
                             {4, 0, XmCell{kNoteC4, 1, 0, 0, 0}}})
        .bytes();
}

TEST(ModuleSharing, PlayersOfOneModuleEachPlayItFromItsStartAsLoaded) {
    const std::vector<uint8_t> bytes = finetuneModule();
    const std::vector<float> loaded = renderToEnd(playerWith(bytes).get());
    ASSERT_FALSE(sameFloats(renderToEnd(playerWith(finetuneModule(0x50)).get()), loaded)) << "E5F changes the sound";

    ModulePtr module = moduleOf(bytes);
    PlayerPtr first = makePlayer();
    PlayerPtr second = makePlayer();
    ASSERT_EQ(tramuxm_use_module(first.get(), module.get()), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(loaded, renderToEnd(first.get())));
    ASSERT_EQ(tramuxm_use_module(second.get(), module.get()), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(loaded, renderToEnd(second.get()))) << "after another player played it";
    ASSERT_EQ(tramuxm_seek_seconds(first.get(), 0.0), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(loaded, renderToEnd(first.get()))) << "a seek to the start";

    // Using it again (the module it holds) or after another plays it from its
    // start too, with the settings kept.
    ASSERT_EQ(tramuxm_set_volume(second.get(), 0.5f), TRAMUXM_OK);
    renderFloats(second.get(), 3000);
    ASSERT_EQ(tramuxm_use_module(second.get(), module.get()), TRAMUXM_OK);
    PlayerPtr quiet = playerWith(bytes);
    tramuxm_set_volume(quiet.get(), 0.5f);
    EXPECT_TRUE(sameFloats(renderToEnd(quiet.get()), renderToEnd(second.get())));
}

// Run under ASan and valgrind too: a module freed early is read after free.
TEST(ModuleSharing, AModuleStaysUntilItsLastHolderLetsGo) {
    const std::vector<uint8_t> bytes = finetuneModule();
    const std::vector<float> loaded = renderToEnd(playerWith(bytes).get());
    tramuxm_module* module = tramuxm_module_load_memory(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(module, nullptr);
    PlayerPtr first = makePlayer();
    PlayerPtr second = makePlayer();
    ASSERT_EQ(tramuxm_use_module(first.get(), module), TRAMUXM_OK);
    ASSERT_EQ(tramuxm_use_module(second.get(), module), TRAMUXM_OK);
    tramuxm_module_release(module);  // the caller's hold

    const std::vector<float> start = renderFloats(first.get(), 10000);
    first.reset();  // destroyed: lets go
    EXPECT_TRUE(sameFloats(loaded, renderToEnd(second.get())));
    // A load into the player's own module lets go of the last hold.
    ASSERT_EQ(tramuxm_load_memory(second.get(), bytes.data(), bytes.size()), TRAMUXM_OK);
    EXPECT_TRUE(sameFloats(loaded, renderToEnd(second.get())));
    EXPECT_TRUE(sameFloats(std::vector<float>(loaded.begin(), loaded.begin() + 20000), start));
    tramuxm_module_release(nullptr);
}

TEST(ModuleSharing, ErrorsLeaveEverythingAsItWas) {
    const std::vector<uint8_t> bytes = finetuneModule();
    const std::vector<uint8_t> notAModule(400, 'x');
    struct Case {
        const char* what;
        tramuxm_module* (*load)(const std::vector<uint8_t>& bad, int* error);
        int error;
    };
    const Case cases[] = {
        {"a file that is not there",
         [](const std::vector<uint8_t>&, int* e) { return tramuxm_module_load_file("/nonexistent/song.xm", e); },
         TRAMUXM_ERROR_OPEN},
        {"a null path", [](const std::vector<uint8_t>&, int* e) { return tramuxm_module_load_file(nullptr, e); },
         TRAMUXM_ERROR_ARGUMENT},
        {"null data", [](const std::vector<uint8_t>&, int* e) { return tramuxm_module_load_memory(nullptr, 10, e); },
         TRAMUXM_ERROR_ARGUMENT},
        {"bytes that are no module",
         [](const std::vector<uint8_t>& bad, int* e) { return tramuxm_module_load_memory(bad.data(), bad.size(), e); },
         TRAMUXM_ERROR_SIGNATURE},
    };
    for (const Case& c : cases) {
        int error = 12345;
        EXPECT_EQ(c.load(notAModule, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(c.load(notAModule, nullptr), nullptr) << c.what << ", without an error pointer";
    }

    const std::vector<float> loaded = renderToEnd(playerWith(bytes).get());
    ModulePtr module = moduleOf(bytes);
    PlayerPtr player = makePlayer();
    EXPECT_EQ(tramuxm_use_module(nullptr, module.get()), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_use_module(player.get(), nullptr), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_render_float(player.get(), std::vector<float>(2).data(), 1), TRAMUXM_ERROR_NO_MODULE);
    ASSERT_EQ(tramuxm_use_module(player.get(), module.get()), TRAMUXM_OK);
    module.reset();
    // Failed calls keep the shared module the player plays, where it is.
    const std::vector<float> start = renderFloats(player.get(), 7000);
    EXPECT_EQ(tramuxm_use_module(player.get(), nullptr), TRAMUXM_ERROR_ARGUMENT);
    EXPECT_EQ(tramuxm_load_memory(player.get(), notAModule.data(), notAModule.size()), TRAMUXM_ERROR_SIGNATURE);
    EXPECT_EQ(tramuxm_load_file(player.get(), "/nonexistent/song.xm"), TRAMUXM_ERROR_OPEN);
    std::vector<float> all = start;
    const std::vector<float> rest = renderToEnd(player.get());
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_TRUE(sameFloats(loaded, all));
}

}  // namespace
