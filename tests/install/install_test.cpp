// The installed tree: cmake --install into a scratch prefix, then everything
// a program outside this tree uses. The examples are built against the
// prefix (with pkg-config, and with find_package), run on the demo module,
// and give the installed tool's own frames, byte for byte. The installed tool
// finds its installed plug-in by itself.
//
// Each test process installs into a prefix of its own, so the tests may run
// at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Installs the build once per test process and checks the result through shell commands, comparing
// exit statuses, files and output bytes. SetUpTestSuite() creates the scratch folder and keeps the
// install's outcome in static members that the tests share; SetUp() stops each test if that
// install failed. shell() runs commands inside the scratch folder and reuses the same two capture
// files, so commands have to run one after another. The path helpers derive from prefix_, and
// toolRender() supplies the reference bytes that the example programs must match.
const std::string kSource = TRAMUXM_SOURCE_DIR;
const std::string kDemo = kSource + "/examples/finalman-quickie.xm";

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Binary mode and stream buffer iterators keep every byte, white space included. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Command output ends in a newline, and pkg-config may leave a space before it; both would spoil
// an exact comparison.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// stat() follows links, so a link to a regular file passes too; isSymlink() uses lstat() to look
// at the link itself.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isSymlink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Gives an empty string when the path does not resolve.
std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

struct Outcome {
    // Stays -1 until a command has run, so an install that was never started counts as failed in
    // SetUp().
    int status = -1;
    std::string out;
    std::string err;
};

// Lower case, so that ctest -R install selects these tests.
class install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char name[] = "/tmp/tramuxm-install-test-XXXXXX";
        root_ = mkdtemp(name) != nullptr ? name : "";
        // Without a folder nothing is installed; installed_ keeps its status of -1 and SetUp()
        // fails each test.
        if (root_.empty()) return;
        prefix_ = root_ + "/prefix";
        // shell() changes into root_ and writes its captures there, so root_ has to be set before
        // this call.
        installed_ = shell(quote(INSTALL_TEST_CMAKE) + " --install " + quote(TRAMUXM_BINARY_DIR) + " --config " +
                           quote(INSTALL_TEST_CONFIG) + " --prefix " + quote(prefix_));
    }
    static void TearDownTestSuite() {
        // An empty root_ means that there is nothing to remove. A removal that fails is ignored
        // and does not fail the tests.
        if (!root_.empty() && std::system(("rm -rf " + quote(root_)).c_str()) != 0) {
        }
    }
    // A fatal failure in SetUp() keeps the test body from running, so a broken install is reported
    // with its own output rather than by later checks.
    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.out << installed_.err; }

    // Runs a shell command line in the scratch folder.
    static Outcome shell(const std::string& command) {
        const std::string out = root_ + "/stdout";
        const std::string err = root_ + "/stderr";
        // The parentheses make the redirections cover the whole command line, including lists such
        // as mkdir && ln. Output and errors go to separate files, so messages cannot mix with
        // rendered bytes.
        int status = std::system(("cd " + quote(root_) + " && (" + command + ") >" + quote(out) + " 2>" + quote(err))
                                     .c_str());
        Outcome run;
        // A command ended by a signal gets 128 plus its number, as shells report it: signal 11
        // gives 139.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = readFile(out);
        run.err = readFile(err);
        return run;
    }

    static std::string path(const std::string& below) { return prefix_ + "/" + below; }
    static std::string libdir() { return path(INSTALL_TEST_LIBDIR); }
    static std::string tool() { return path(INSTALL_TEST_BINDIR "/tramuxm"); }
    // The start of a command line, to which callers add options and the module name. The variable
    // is set for that one command and puts the installed folder ahead of the default ones.
    static std::string pkgConfig() {
        return "PKG_CONFIG_PATH=" + quote(libdir() + "/pkgconfig") + " pkg-config";
    }
    // Goes in front of a program that needs the shared library, since the loader does not search
    // the scratch prefix by itself. The trailing space separates it from the command.
    static std::string withLibrary() { return "LD_LIBRARY_PATH=" + quote(libdir()) + " "; }

    // The installed tool's render of the demo module to standard output.
    static std::string toolRender(const std::string& format, const std::string& extra = std::string()) {
        // extra is appended as it is, so it has to begin with a space, as " --via-plugin" does.
        Outcome run = shell(quote(tool()) + " render " + quote(kDemo) + " --format " + format + " -o -" + extra);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(run.out.empty());
        return run.out;
    }

    // Configures the examples' CMake project against the installed package
    // into the folder `build`, with this build's compilers and these flags.
    static Outcome configureExamples(const std::string& build, const std::string& cFlags, const std::string& cxxFlags) {
        return shell(quote(INSTALL_TEST_CMAKE) + " -S " + quote(kSource + "/examples") + " -B " + build +
                     " -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=" + quote(prefix_) +
                     " -DCMAKE_C_COMPILER=" + quote(INSTALL_TEST_CC) + " -DCMAKE_CXX_COMPILER=" + quote(INSTALL_TEST_CXX) +
                     (cFlags.empty() ? std::string() : " -DCMAKE_C_FLAGS=" + quote(cFlags)) +
                     " -DCMAKE_CXX_FLAGS=" + quote(cxxFlags) + " -DCMAKE_EXE_LINKER_FLAGS=" + quote(INSTALL_TEST_LDFLAGS));
    }

    static std::string root_;
    static std::string prefix_;
    static Outcome installed_;
};

std::string install::root_;
std::string install::prefix_;
Outcome install::installed_;

TEST_F(install, PutsEveryFileInPlace) {
    const std::string so = libdir() + "/libtramuxm-player.so";
    const std::string real = so + "." INSTALL_TEST_VERSION;
    // Checked before the paths are compared below: if the file were missing, realPath() could give
    // an empty string for both sides.
    EXPECT_TRUE(isRegularFile(real)) << real;
    EXPECT_TRUE(isSymlink(so + "." INSTALL_TEST_SOVERSION));
    EXPECT_TRUE(isSymlink(so));
    EXPECT_EQ(realPath(so), realPath(real));
    EXPECT_TRUE(isRegularFile(libdir() + "/libtramuxm-player.a"));
    EXPECT_TRUE(isRegularFile(libdir() + "/pkgconfig/tramuxm.pc"));
    for (const char* file : {"tramuxmConfig.cmake", "tramuxmConfigVersion.cmake", "tramuxmTargets.cmake"}) {
        EXPECT_TRUE(isRegularFile(libdir() + "/cmake/tramuxm/" + file)) << file;
    }
    EXPECT_EQ(readFile(path(INSTALL_TEST_INCLUDEDIR "/tramuxm/tramuxm.h")),
              readFile(kSource + "/include/tramuxm/tramuxm.h"));
    EXPECT_EQ(readFile(path(INSTALL_TEST_MANDIR "/man1/tramuxm.1")), readFile(kSource + "/man/tramuxm.1"));
    if (INSTALL_TEST_HAVE_TOOL) {
        // Tests the permission to execute, which isRegularFile() would not show.
        EXPECT_EQ(access(tool().c_str(), X_OK), 0) << tool();
        EXPECT_TRUE(isRegularFile(libdir() + "/tramuxm/libtramuxm.so"));
        // Only the plug-in's own folder holds it: the tool must look there.
        EXPECT_FALSE(isRegularFile(path(INSTALL_TEST_BINDIR "/libtramuxm.so")));
    }
}

TEST_F(install, PkgConfigModuleNamesTheInstalledFolders) {
    Outcome version = shell(pkgConfig() + " --modversion tramuxm");
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(trimmed(version.out), INSTALL_TEST_VERSION);
    // Exact matches, so an extra flag or a folder outside the prefix fails the test.
    EXPECT_EQ(trimmed(shell(pkgConfig() + " --cflags tramuxm").out), "-I" + path(INSTALL_TEST_INCLUDEDIR));
    EXPECT_EQ(trimmed(shell(pkgConfig() + " --libs tramuxm").out), "-L" + libdir() + " -ltramuxm-player");
}

TEST_F(install, SharedLibraryExportsTheApiOnlyUnderItsSoname) {
    const std::string so = libdir() + "/libtramuxm-player.so";
    Outcome symbols = shell("nm -D --defined-only " + quote(so));
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    std::set<std::string> exported;
    std::istringstream lines(symbols.out);
    for (std::string line; std::getline(lines, line);) {
        // nm prints address, type and name, so the name is what follows the last space.
        std::string name = line.substr(line.rfind(' ') + 1);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(name.rfind("tramuxm_", 0), 0u) << "exported: " << name;
        exported.insert(name);
    }
    // Every function the installed header declares.
    const std::string header = readFile(path(INSTALL_TEST_INCLUDEDIR "/tramuxm/tramuxm.h"));
    // From the export macro up to the first parenthesis, with the function name as group 1.
    // Excluding ; and ( keeps a match within one declaration, while line breaks are allowed.
    const std::regex declaration(R"(TRAMUXM_API[^;(]*\b(tramuxm_\w+)\s*\()");
    int declared = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it, ++declared) {
        EXPECT_EQ(exported.count((*it)[1]), 1u) << "not exported: " << (*it)[1];
    }
    // If the pattern matched nothing, the loop above would pass without checking a single
    // function.
    EXPECT_GT(declared, 0);

    Outcome dynamic = shell("readelf -d " + quote(so));
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    const std::string soname = "libtramuxm-player.so." INSTALL_TEST_SOVERSION;
    EXPECT_NE(dynamic.out.find("(SONAME)"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("[" + soname + "]"), std::string::npos) << dynamic.out;
    // Programs linked with the library ask the loader for the soname, so a file of that name has
    // to exist.
    EXPECT_TRUE(isSymlink(libdir() + "/" + soname));
}

// The names a program may define itself: the static library's object
// keeps only the C API global, so none of its own names can clash.
std::set<std::string> definedGlobals(const std::string& nmOutput) {
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type.size() == 1 && type != "U" && type != "w") names.insert(name);
    }
    return names;
}

TEST_F(install, StaticLibraryDefinesTheApiOnly) {
    Outcome symbols = shell("nm -g --defined-only " + quote(libdir() + "/libtramuxm-player.a"));
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    const std::set<std::string> defined = definedGlobals(symbols.out);
    for (const std::string& name : defined) EXPECT_EQ(name.rfind("tramuxm_", 0), 0u) << "global: " << name;
    const std::string header = readFile(path(INSTALL_TEST_INCLUDEDIR "/tramuxm/tramuxm.h"));
    const std::regex declaration(R"(TRAMUXM_API[^;(]*\b(tramuxm_\w+)\s*\()");
    int declared = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it, ++declared) {
        EXPECT_EQ(defined.count((*it)[1]), 1u) << "not defined: " << (*it)[1];
    }
    EXPECT_GT(declared, 0);
}

// A program in C, with names of its own that the core uses too, linked with
// the static library by a CMake project that enables C alone, and by cc with
// pkg-config --static: both link, run and play.
const char* const kCProgram = R"(#include <stdio.h>
#include <tramuxm/tramuxm.h>
int loadFrom(void) { return 1; }
int emptySample = 2;
int Song = 3;
int main(int argc, char** argv) {
    float frames[2 * 1000];
    tramuxm_player* player = tramuxm_create(44100);
    int64_t total = 0, got;
    if (argc != 2 || player == NULL || tramuxm_load_file(player, argv[1]) != 0) return 1;
    while ((got = tramuxm_render_float(player, frames, 1000)) > 0) total += got;
    printf("%s %lld %d\n", tramuxm_version(), (long long)total, loadFrom() + emptySample + Song);
    tramuxm_destroy(player);
    return got == 0 ? 0 : 1;
}
)";

TEST_F(install, ProgramsInCLinkTheStaticLibrary) {
    ASSERT_EQ(shell("mkdir -p c_only").status, 0);
    {
        std::ofstream(root_ + "/c_only/own_names.c") << kCProgram;
        std::ofstream(root_ + "/c_only/CMakeLists.txt")
            << "cmake_minimum_required(VERSION 3.14)\nproject(c_only LANGUAGES C)\n"
               "find_package(tramuxm CONFIG REQUIRED)\n"
               "add_executable(own_names own_names.c)\n"
               "target_link_libraries(own_names PRIVATE tramuxm::tramuxm_static)\n";
    }
    // The frames of one pass of the demo at 44100 Hz, and the version.
    const std::string expected = std::string(INSTALL_TEST_VERSION) + " 4252176 6\n";

    Outcome configure = shell(quote(INSTALL_TEST_CMAKE) + " -S c_only -B c_only/build -DCMAKE_BUILD_TYPE=Release" +
                              " -DCMAKE_TOOLCHAIN_FILE=" + quote(INSTALL_TEST_TOOLCHAIN) +
                              " -DCMAKE_PREFIX_PATH=" + quote(prefix_) + " -DCMAKE_C_COMPILER=" + quote(INSTALL_TEST_CC) +
                              " -DCMAKE_C_FLAGS=" + quote(INSTALL_TEST_CFLAGS) +
                              " -DCMAKE_EXE_LINKER_FLAGS=" + quote(INSTALL_TEST_LDFLAGS));
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    Outcome build = shell(quote(INSTALL_TEST_CMAKE) + " --build c_only/build");
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    // A cross build's programs run under its emulator (qemu-user).
    Outcome run = shell(INSTALL_TEST_EMULATOR " c_only/build/own_names " + quote(kDemo));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    if (INSTALL_TEST_SANITIZE) return;
    Outcome link = shell(quote(INSTALL_TEST_CC) + " -static -std=c99 -Wall -Wextra -Werror " INSTALL_TEST_CFLAGS
                         " -o c_only/own_names_cc c_only/own_names.c $(" + pkgConfig() +
                         " --static --cflags --libs tramuxm)");
    ASSERT_EQ(link.status, 0) << link.err;
    Outcome linked = shell(INSTALL_TEST_EMULATOR " c_only/own_names_cc " + quote(kDemo));
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, expected);
}

TEST_F(install, PlayRawWritesTheToolsFloats) {
    if (!INSTALL_TEST_HAVE_TOOL) GTEST_SKIP() << "the tool is not part of this build";
    // examples/Makefile: cc with pkg-config --cflags --libs tramuxm.
    Outcome make = shell("PKG_CONFIG_PATH=" + quote(libdir() + "/pkgconfig") + " make -f " +
                     quote(kSource + "/examples/Makefile") + " CC=" + quote(INSTALL_TEST_CC) +
                     " CFLAGS=" + quote("-std=c99 -O2 -Wall -Wextra -Werror -pedantic " INSTALL_TEST_CFLAGS) +
                     " LDFLAGS=" + quote(INSTALL_TEST_LDFLAGS) + " play_raw");
    ASSERT_EQ(make.status, 0) << make.out << make.err;
    Outcome played = shell(withLibrary() + "./play_raw " + quote(kDemo) + " 44100");
    ASSERT_EQ(played.status, 0) << played.err;
    const std::string floats = toolRender("f32");
    // Whole frames: two channels of 4-byte floats.
    EXPECT_EQ(played.out.size() % 8, 0u);
    // A plain comparison, so that a failure prints the two sizes instead of dumping the binary
    // output.
    EXPECT_TRUE(played.out == floats) << "play_raw: " << played.out.size() << " bytes, tramuxm render: "
                                      << floats.size();

    // Linked statically, with the module's private libraries.
    if (INSTALL_TEST_SANITIZE) return;
    // The $( ) is left unquoted so that the shell splits the flags into words. It follows the
    // source file because a linker takes from static archives what earlier inputs need.
    Outcome link = shell(quote(INSTALL_TEST_CC) + " -static -std=c99 -Wall -Wextra -Werror " INSTALL_TEST_CFLAGS
                     " -o play_raw_static " + quote(kSource + "/examples/play_raw.c") + " $(" + pkgConfig() +
                     " --static --cflags --libs tramuxm)");
    ASSERT_EQ(link.status, 0) << link.err;
    // Needs no library path. The rate is left out too, so the program's default has to give the
    // same bytes as 44100 did above.
    Outcome statically = shell("./play_raw_static " + quote(kDemo));
    ASSERT_EQ(statically.status, 0) << statically.err;
    EXPECT_TRUE(statically.out == floats);
}

TEST_F(install, RenderS16WritesTheToolsSamples) {
    if (!INSTALL_TEST_HAVE_TOOL) GTEST_SKIP() << "the tool is not part of this build";
    Outcome configure = configureExamples("examples", "", "-Werror " INSTALL_TEST_CXXFLAGS);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    // The package found is the installed one.
    EXPECT_NE(readFile(root_ + "/examples/CMakeCache.txt").find("tramuxm_DIR:PATH=" + libdir() + "/cmake/tramuxm"),
              std::string::npos);
    Outcome build = shell(quote(INSTALL_TEST_CMAKE) + " --build examples");
    ASSERT_EQ(build.status, 0) << build.out << build.err;

    const std::string samples = toolRender("s16");
    EXPECT_EQ(samples.size() % 4, 0u);
    for (const char* program : {"render_s16", "render_s16_static"}) {
        Outcome rendered = shell(withLibrary() + "examples/" + program + " " + quote(kDemo) + " 44100");
        ASSERT_EQ(rendered.status, 0) << program << ": " << rendered.err;
        EXPECT_TRUE(rendered.out == samples)
            << program << ": " << rendered.out.size() << " bytes, tramuxm render: " << samples.size();
    }
    // A module that cannot be opened: a message and status 1.
    Outcome missing = shell(withLibrary() + "examples/render_s16 no-such-module.xm");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no-such-module.xm"), std::string::npos) << missing.err;
}

// The SDL2 example streams through SDL's dummy driver (no sound card needed),
// steering the music from its main thread and printing each order it hears.
TEST_F(install, SdlStreamPrintsEachOrderAsItIsHeard) {
    // SDL2 for this build's target comes with the tool's libraries.
    if (!INSTALL_TEST_HAVE_TOOL) GTEST_SKIP() << "the tool, and SDL2 with it, is not part of this build";
    Outcome configure = configureExamples("sdl_examples", "-Werror " INSTALL_TEST_CFLAGS, INSTALL_TEST_CXXFLAGS);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    if (readFile(root_ + "/sdl_examples/CMakeCache.txt").find("SDL2_DIR:PATH=SDL2_DIR-NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "no SDL2 development files (libsdl2-dev)";
    }
    Outcome build = shell(quote(INSTALL_TEST_CMAKE) + " --build sdl_examples --target sdl_stream");
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    Outcome run = shell("SDL_AUDIODRIVER=dummy " + withLibrary() + "sdl_examples/sdl_stream " + quote(kDemo) + " 2.5");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("tramuxm " INSTALL_TEST_VERSION ", dummy driver"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("order 0 (pattern 1) at frame 0, 0.000 s"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("channel 1 at 0.3, tempo 1.25"), std::string::npos) << run.out;
}

TEST_F(install, ToolFindsItsInstalledPlugin) {
    if (!INSTALL_TEST_HAVE_TOOL) GTEST_SKIP() << "the tool is not part of this build";
    const std::string floats = toolRender("f32");
    Outcome help = shell(quote(tool()) + " render --help");
    ASSERT_EQ(help.status, 0) << help.err;
    // The help text decides whether there is a choice of renderer to compare.
    if (help.out.find("--via-plugin") == std::string::npos) {
        // A tool that always renders through the plug-in found it above.
        return;
    }
    // Both ways of rendering have to give identical bytes.
    EXPECT_TRUE(toolRender("f32", " --via-plugin") == floats);

    // Through a link in another folder: the plug-in is found from the
    // executable's real folder.
    ASSERT_EQ(shell("mkdir -p linked && ln -s " + quote(tool()) + " linked/tramuxm").status, 0);
    Outcome linked = shell("linked/tramuxm render " + quote(kDemo) + " --format f32 -o - --via-plugin");
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(linked.out == floats);

    // A copy of the tool with no plug-in beside it or below ../lib: none found.
    ASSERT_EQ(shell("mkdir -p alone/bin && cp " + quote(tool()) + " alone/bin/tramuxm").status, 0);
    // A copy, unlike the link above, has alone/bin as its real folder, so the search cannot lead
    // back to the prefix.
    Outcome alone = shell("alone/bin/tramuxm render " + quote(kDemo) + " --format f32 -o - --via-plugin");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.err.find("libtramuxm.so"), std::string::npos) << alone.err;
    // The failure has to come before any samples are written.
    EXPECT_TRUE(alone.out.empty());
}

// A project that adds the sources with add_subdirectory (as FetchContent
// does): tramuxm's own sources compile with the exactness options, the
// project's own do not get them, and its program renders the tool's floats.
TEST_F(install, AddSubdirectoryKeepsTheExactnessOptionsOnTramuxmAlone) {
    Outcome configure = shell(quote(INSTALL_TEST_CMAKE) + " -S " + quote(kSource + "/tests/install/add_subdirectory") +
                          " -B consumer -DCMAKE_BUILD_TYPE=Release -DTRAMUXM_SOURCE=" + quote(kSource) +
                          " -DCMAKE_TOOLCHAIN_FILE=" + quote(INSTALL_TEST_TOOLCHAIN) +
                          " -DCMAKE_C_COMPILER=" + quote(INSTALL_TEST_CC) +
                          " -DCMAKE_CXX_COMPILER=" + quote(INSTALL_TEST_CXX) +
                          " -DCMAKE_C_FLAGS=" + quote(INSTALL_TEST_CFLAGS) +
                          " -DCMAKE_CXX_FLAGS=" + quote(INSTALL_TEST_CXXFLAGS) +
                          " -DCMAKE_EXE_LINKER_FLAGS=" + quote(INSTALL_TEST_LDFLAGS));
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    Outcome build = shell(quote(INSTALL_TEST_CMAKE) + " --build consumer --parallel 4 --target play_raw");
    ASSERT_EQ(build.status, 0) << build.out << build.err;

    const std::string commands = readFile(root_ + "/consumer/compile_commands.json");
    const std::regex entry(R"re("command": "((?:[^"\\]|\\.)*)",\s*"file": "((?:[^"\\]|\\.)*)")re");
    int ours = 0;
    bool sawProgram = false;
    for (std::sregex_iterator it(commands.begin(), commands.end(), entry), end; it != end; ++it) {
        const std::string command = (*it)[1];
        const std::string file = (*it)[2];
        const bool exact = command.find("-ffp-contract=off") != std::string::npos &&
                           command.find("-fno-fast-math") != std::string::npos;
        if (file.size() >= 10 && file.compare(file.size() - 10, 10, "play_raw.c") == 0) {
            sawProgram = true;
            EXPECT_FALSE(exact) << "the project's own target got tramuxm's options: " << command;
        } else {
            ++ours;
            EXPECT_TRUE(exact) << file << ": " << command;
        }
    }
    EXPECT_TRUE(sawProgram);
    EXPECT_GT(ours, 20);

    // A cross build's program runs under its emulator (qemu-user).
    Outcome played = shell(INSTALL_TEST_EMULATOR " consumer/play_raw " + quote(kDemo));
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_GT(played.out.size(), 100000u);
    if (INSTALL_TEST_HAVE_TOOL) {
        EXPECT_TRUE(played.out == toolRender("f32"));
    }
}

}  // namespace
