// Collections: folders searched for modules by their content, archives read
// through libarchive, output types and templates that keep the input's tree,
// two modules for one output refused before anything is written, and the
// progress of a batch that keeps its place on a terminal.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cli_support.h"
#include "terminal_support.h"

namespace tramuxm_cli_test {
namespace {

// Every file under a folder, by its path from there, sorted.
std::vector<std::string> filesUnder(const std::string& folder) {
    // The sed cuts the leading "./" that find prints. If the folder does not exist, cd fails, the
    // pipeline is skipped and the list is empty. The path stands in single quotes, so it must not
    // contain one.
    return linesOf(commandOutput("cd '" + folder + "' && find . -type f | sed 's|^\\./||' | sort"));
}

// A file to be packed: its path inside the archive and its content.
struct Member {
    std::string path;
    std::vector<uint8_t> bytes;
};

// An archive written with libarchive: a zip of the members, or one member
// compressed alone (filter: "gzip", "bzip2", "xz").
bool writeArchive(const std::string& path, const std::vector<Member>& members, const std::string& filter = "") {
    // The format and the filter have to be chosen before the archive is opened; libarchive rejects
    // them afterwards.
    archive* out = archive_write_new();
    if (filter.empty()) {
        archive_write_set_format_zip(out);
    } else {
        // The raw format stores the data of a single entry and no path, which makes the result a
        // plain .gz, .bz2 or .xz file.
        archive_write_set_format_raw(out);
        archive_write_add_filter_by_name(out, filter.c_str());
    }
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK) {
        // The handle belongs to this function even when opening fails, so it is freed on this path
        // too.
        archive_write_free(out);
        return false;
    }
    for (const Member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes in before the header is written, because libarchive takes the length of
        // the entry from it.
        archive_entry_set_size(entry, la_int64_t(member.bytes.size()));
        archive_write_header(out, entry);
        archive_write_data(out, member.bytes.data(), member.bytes.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the zip's central directory, so the archive is
    // complete only after it succeeds.
    const bool ok = archive_write_close(out) == ARCHIVE_OK;
    archive_write_free(out);
    return ok;
}

// Fixture with a scratch folder that is the working directory of the runs, so inputs and outputs
// are given by relative paths.
class Collections : public ::testing::Test {
protected:
    // The first channel's pan is the parameter and the second stays at 255, so modules made with
    // different pans render differently.
    std::vector<uint8_t> module(uint8_t pan, uint16_t rows = 2) { return toneModule({pan, 255}, rows).bytes(); }
    void put(const std::string& path, const std::vector<uint8_t>& bytes) {
        const size_t slash = path.rfind('/');
        // An output stream does not create folders, so the parents are made first; a path without
        // a slash goes straight into the scratch folder.
        if (slash != std::string::npos) commandOutput("mkdir -p '" + dir.file(path.substr(0, slash)) + "'");
        writeBytes(dir.file(path), bytes);
    }
    std::string raw(const std::string& input) {
        const RunResult run = runTool({"render", input, "-o", "-", "-q"}, dir.path());
        // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. After
        // a failed run the caller gets whatever was printed.
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    ScratchDir dir;
};

TEST_F(Collections, AFolderIsSearchedByContentAndItsTreeKeptInTheOutput) {
    put("in/a/music.xm", module(0));
    put("in/b/music.xm", module(64));
    put("in/b/deep/other.xm", module(128));
    put("in/c/renamed.dat", module(192));                // a module by its content
    put("in/c/fake.xm", {'n', 'o', 't', ' ', 'x', 'm'});  // not one, whatever its name
    put("in/notes.txt", {'h', 'i'});
    const RunResult run = runTool({"render", "in", "-o", "out", "--output-type", "flac", "-q"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The searched folder's own name is left out of the output paths. The files that are not
    // modules produce nothing and do not turn the status into a failure.
    EXPECT_EQ(filesUnder(dir.file("out")), (std::vector<std::string>{"a/music.flac", "b/deep/other.flac",
                                                                      "b/music.flac", "c/renamed.flac"}));
    // A folder without modules is a failure, named.
    put("empty/notes.txt", {'h', 'i'});
    // The good module is still rendered although the run ends with status 1, and, as the one file
    // named, it lands in the output folder without in/a.
    const RunResult empty = runTool({"render", "empty", "in/a/music.xm", "-o", "elsewhere", "-q"}, dir.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("tramuxm: empty: no modules in it"), std::string::npos) << empty.err;
    EXPECT_TRUE(fileExists(dir.file("elsewhere/music.wav")));
}

TEST_F(Collections, OutputTypesAndTemplates) {
    put("a/music.xm", module(0));
    put("b/music.xm", module(255));
    XmModule titled = toneModule({128}, 2);
    // The byte EE has to come out as C3 AE, the same letter in UTF-8, and the colon, slash and
    // question mark each as an underscore; a slash kept as it is would add a folder level.
    titled.name = "Beno\xEEt: a/b?";
    titled.tracker = "MadTracker 2.0";
    put("b/titled.xm", titled.bytes());
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;  // under out/
    };
    // The type comes from --output-type or from the template's ending, with wav when neither names
    // one. In the last row two modules share the title "test module", and {dir} keeps their
    // outputs apart.
    const std::vector<Case> cases = {
        {{"-o", "out"}, {"a/music.wav", "b/music.wav", "b/titled.wav"}},
        {{"-o", "out/", "--output-type", "ogg"}, {"a/music.ogg", "b/music.ogg", "b/titled.ogg"}},
        {{"-o", "out/{dir}-{name}.mp3"}, {"a-music.mp3", "b-music.mp3", "b-titled.mp3"}},
        {{"-o", "out/{path}", "--output-type", "raw"}, {"a/music.raw", "b/music.raw", "b/titled.raw"}},
        {{"-o", "out/{dir}/{title}.opus"}, {"a/test module.opus", "b/Beno\xC3\xAEt_ a_b_.opus", "b/test module.opus"}},
    };
    for (const Case& c : cases) {
        // options[1] is the value of -o, which tells the cases apart in a failure message.
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {"render", "a/music.xm", "b/music.xm", "b/titled.xm", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runTool(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesUnder(dir.file("out")), c.files);
        // Without this the next case would also list the files of this one.
        commandOutput("rm -rf '" + dir.file("out") + "'");
    }
    // What a batch writes is what a single render writes.
    ASSERT_EQ(runTool({"render", "a/music.xm", "b/music.xm", "-o", "out/{path}.raw", "-q"}, dir.path()).status, 0);
    // The two inputs differ in pan, so this also fails if the batch mixes up which module goes to
    // which file.
    EXPECT_EQ(readText(dir.file("out/b/music.raw")), raw("b/music.xm"));
}

TEST_F(Collections, TwoModulesForOneOutputAreRefusedBeforeAnythingIsWritten) {
    put("a/music.xm", module(0));
    put("b/music.xm", module(255));
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    // In order: two inputs with one name, a single file for several modules, an unknown field, and
    // a type that contradicts the template's ending.
    const std::vector<Case> cases = {
        {{"-o", "out/{name}.wav"}, "tramuxm: a/music.xm and b/music.xm would both be written to out/music.wav"},
        {{"-o", "out/same.flac"}, "with several modules, -o must name a folder or be a template"},
        {{"-o", "out/{nme}.wav"}, "no field {nme}"},
        {{"-o", "out/{path}.wav", "--output-type", "flac"}, "--output-type flac but the template ends in another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {"render", "a/music.xm", "b/music.xm"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = runTool(args, dir.path());
        // A refused command line gives 2, whereas a module that fails to load gives 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Not even the output folder may be created, which also means that no cleaning up is
        // needed between the cases.
        EXPECT_FALSE(fileExists(dir.file("out")));
    }
}

TEST_F(Collections, SubsongAndChannelFields) {
    // Orders 0 and 1 are two subsongs (order 0 jumps to itself), both channels sounding in each.
    XmModule two = toneModule({0, 255}, 2);
    // Row 1 of the first pattern carries effect 0B with parameter 0, a jump to order 0. Playback
    // from the start therefore never reaches order 1, which is left as a subsong of its own; its
    // notes are an octave higher, 61 against 49.
    two.patterns = {XmPattern::fromCells(2, 2,
                                         {{0, 0, XmCell{49, 1, 0, 0, 0}},
                                          {0, 1, XmCell{49, 2, 0, 0, 0}},
                                          {1, 1, XmCell{0, 0, 0, 0x0B, 0}}}),
                    XmPattern::fromCells(2, 2, {{0, 0, XmCell{61, 1, 0, 0, 0}}, {0, 1, XmCell{61, 2, 0, 0, 0}}})};
    two.orders = {0, 1};
    put("two.xm", two.bytes());
    const RunResult run =
        runTool({"render", "two.xm", "--subsong", "all", "--stems", "-o", "out/{name}-{subsong}-{channel}.wav", "-q"},
                dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Two subsongs with two channels and a mix each make six files. Subsongs count from 1,
    // channels have two digits, and the mix puts "mix" in the channel field.
    EXPECT_EQ(filesUnder(dir.file("out")),
              (std::vector<std::string>{"two-1-01.wav", "two-1-02.wav", "two-1-mix.wav", "two-2-01.wav",
                                        "two-2-02.wav", "two-2-mix.wav"}));
    // Without the fields, the tags as before.
    const RunResult tagged = runTool({"render", "two.xm", "--subsong", "all", "--stems", "-o", "tags/", "-q"}, dir.path());
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    // The first subsong has no tag and neither does the mix, so the mix of subsong 1 is plain
    // two.wav.
    EXPECT_EQ(filesUnder(dir.file("tags")), (std::vector<std::string>{"two.01.wav", "two.02.wav", "two.sub2.01.wav",
                                                                       "two.sub2.02.wav", "two.sub2.wav", "two.wav"}));
}

TEST_F(Collections, ArchivesAreReadThroughLibarchive) {
    const std::vector<uint8_t> one = module(0);
    // Three rows against two, and another pan, so the two modules differ in length as well as in
    // sound.
    const std::vector<uint8_t> two = module(96, 3);
    put("one.xm", one);
    put("two.xm", two);
    // The readme must be passed over without making the run fail.
    ASSERT_TRUE(writeArchive(dir.file("pack.zip"), {{"songs/one.xm", one}, {"two.xm", two}, {"readme.txt", {'h'}}}));
    ASSERT_TRUE(writeArchive(dir.file("g.xm.gz"), {{"g.xm", one}}, "gzip"));
    ASSERT_TRUE(writeArchive(dir.file("b.xm.bz2"), {{"b.xm", two}}, "bzip2"));
    ASSERT_TRUE(writeArchive(dir.file("x.xm.xz"), {{"x.xm", one}}, "xz"));
    const RunResult run =
        runTool({"render", "pack.zip", "g.xm.gz", "b.xm.bz2", "x.xm.xz", "-o", "out", "--format", "f32", "-q"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A zip turns into a folder that keeps its inner paths; a module compressed alone loses both
    // endings, so g.xm.gz becomes g.wav.
    EXPECT_EQ(filesUnder(dir.file("out")),
              (std::vector<std::string>{"b.wav", "g.wav", "pack/songs/one.wav", "pack/two.wav", "x.wav"}));
    // A packed module renders as the module itself, through the library and the plug-in.
    EXPECT_EQ(runTool({"render", "g.xm.gz", "-o", "-", "-q"}, dir.path()).out, raw("one.xm"));
    const RunResult plugin = runTool({"render", "b.xm.bz2", "-o", "-", "-q", "--via-plugin"}, dir.path());
    EXPECT_EQ(plugin.out, raw("two.xm")) << plugin.err;
    // Both files come from the same module, one unpacked from the zip and the other from bzip2, so
    // their lengths must agree.
    EXPECT_EQ(readText(dir.file("out/pack/two.wav")).size(), readText(dir.file("out/b.wav")).size());

    // An archive without modules, and one that is damaged, say so.
    ASSERT_TRUE(writeArchive(dir.file("docs.zip"), {{"readme.txt", {'h'}}}));
    // The signature of a zip entry followed by two bytes, far short of a whole header:
    // recognisable as a zip but not readable.
    writeBytes(dir.file("broken.zip"), {'P', 'K', 3, 4, 0, 0});
    for (const char* bad : {"docs.zip", "broken.zip"}) {
        SCOPED_TRACE(bad);
        const RunResult failed = runTool({"render", bad, "-o", "none", "-q"}, dir.path());
        EXPECT_EQ(failed.status, 1);
        // The message has to begin with the archive's name; the reason after it is left open.
        EXPECT_NE(failed.err.find(std::string("tramuxm: ") + bad + ": "), std::string::npos) << failed.err;
        EXPECT_FALSE(fileExists(dir.file("none")));
    }
}

TEST_F(Collections, PlayTakesArchives) {
    ASSERT_TRUE(writeArchive(dir.file("pack.zip"), {{"a.xm", module(0)}, {"b.xm", module(255)}}));
    // SDL's dummy driver plays without a sound device. Two rows at speed 6 and 125 BPM last 0.24
    // seconds, so a pass through either module is short.
    const RunResult run = runTool({"play", "pack.zip"}, dir.path(), {{"SDL_AUDIODRIVER", "dummy"}});
    // Skips only when the run failed and its message speaks of audio; another failure still
    // reaches the check below.
    if (run.err.find("audio") != std::string::npos && run.status != 0) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
}

// ---- Progress ---------------------------------------------------------------

// Runs a command in a tmux pane of width x height until it ends; the whole
// of what the terminal kept, its scrollback first.
std::string terminalHistory(const ScratchDir& dir, const std::vector<std::string>& args, int width, int height) {
    std::string command = shellWord(kTool);
    for (const std::string& arg : args) command += " " + shellWord(arg);
    const std::string script = dir.file("run.sh");
    // A line before the command: tmux 3.3 does not move the cursor up into
    // the first lines a fresh pane wrote.
    const std::string text = "cd " + shellWord(dir.path()) + "\necho start\n" + command +
                             "\necho \"status $?\"\ntouch ended\nexec sleep 600\n";
    // The script creates "ended" after printing the status, so the file's presence means that the
    // output is complete. The sleep then keeps the pane alive, since tmux would close it, and its
    // text with it, once the script ended.
    writeBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    // A socket of its own, no configuration file and no TMUX variable keep this server apart from
    // one the tests may be running inside.
    const std::string tmux = "env -u TMUX tmux -S " + shellWord(dir.file("tmux.socket")) + " -f /dev/null ";
    commandOutput(tmux + "new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                  " -s batch sh " + shellWord(script) + " 2>&1");
    commandOutput(tmux + "set-option -t batch history-limit 10000 2>&1");
    // Waits up to 2000 * 10 ms = 20 seconds; after that the capture shows however far the command
    // got.
    for (int i = 0; i < 2000 && !fileExists(dir.file("ended")); ++i) usleep(10000);
    // "-S -" starts at the oldest line of the scrollback and "-E -" ends at the bottom of the
    // visible screen.
    const std::string history = commandOutput(tmux + "capture-pane -p -S - -E - -t batch 2>&1");
    // Ends the sleeping script as well, and has to run while the socket in the scratch folder
    // still exists.
    commandOutput(tmux + "kill-server 2>&1");
    return history;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
size_t linesWith(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (const std::string& line : linesOf(text)) {
        if (line.find(what) != std::string::npos) ++count;
    }
    return count;
}

TEST_F(Collections, ProgressKeepsItsPlaceAndTheFailuresComeAgainAtTheEnd) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    // Twelve modules in a terminal of eight rows, and one that fails.
    std::vector<std::string> args = {"render", "-j", "3", "-o", "out"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "m" + std::to_string(i) + ".xm";
        // The largest pan is 11 * 20 = 220, which fits a byte. 64 rows make 7.68 seconds of music
        // per module.
        put(name, module(uint8_t(i * 20), 64));
        args.push_back(name);
    }
    // Named on the command line, a file that is not a module is a failure; found while searching a
    // folder, it would be passed over.
    put("bad.xm", {'n', 'o', 't', ' ', 'x', 'm'});
    args.push_back("bad.xm");
    // tmux breaks lines at 70 columns, so each text searched for below has to fit within one row.
    const std::string history = terminalHistory(dir, args, 70, 8);
    EXPECT_EQ(linesWith(history, "status 1"), 1u) << history;
    // One line per finished module, none of the bars.
    EXPECT_EQ(linesWith(history, ".xm -> out/m"), 12u) << history;
    // The progress bars are redrawn in place and erased, so no percentage may be left behind in
    // the scrollback.
    EXPECT_EQ(linesWith(history, "%"), 0u) << history;
    EXPECT_EQ(linesWith(history, "running"), 0u) << history;
    // The failure when it happens and again at the end, then the summary.
    EXPECT_EQ(linesWith(history, "bad.xm: wrong signature"), 2u) << history;
    const size_t again = history.find("tramuxm: 1 of 13 failed:\n  tramuxm: bad.xm: wrong signature\n");
    EXPECT_NE(again, std::string::npos) << history;
    // Searching from the failure list onward proves that the summary comes after it; if the list
    // was not found, this fails too.
    EXPECT_NE(history.find("tramuxm: 12 written, 1 failed, 13 modules in ", again), std::string::npos) << history;

    // Off a terminal: one line per finished module and the same end.
    commandOutput("rm -rf '" + dir.file("out") + "'");
    // Here the error stream is a pipe, so the same arguments take the path for output that is not
    // a terminal.
    const RunResult plain = runTool(std::vector<std::string>(args.begin(), args.end()), dir.path());
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(linesWith(plain.err, ".xm -> out/m"), 12u) << plain.err;
    EXPECT_EQ(linesWith(plain.err, "bad.xm: wrong signature"), 2u) << plain.err;
    EXPECT_NE(plain.err.find("tramuxm: 12 written, 1 failed, 13 modules in "), std::string::npos) << plain.err;
    // No escape byte at all, so neither cursor movement nor colour ends up in a log file.
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace tramuxm_cli_test
