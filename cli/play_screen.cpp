/*
 * Draws play's full-screen view with curses and turns key presses into actions for the caller to
 * carry out. open() sets up the terminal and the crash handlers, after which draw() and readKey()
 * may be called in turn until close() undoes the setup. Every draw lays the screen out afresh from
 * the model and the current LINES and COLS, writes into curses' buffer, and sends the changes to
 * the terminal at the end. The rescue record is shared with the fatal-signal handler, so it is
 * filled before that handler is installed.
 */
#include "cli/play_screen.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// curses' function-like macros (clear, erase, move, ...) would clash with
// C++ member functions of the same names.
#define NCURSES_NOMACROS
#include <curses.h>

#include "cli/play_keys.h"

namespace tramuxm_cli {

namespace {

// ---- Giving the terminal back after a crash --------------------------------

// What a fatal signal needs to leave the terminal usable: its settings from
// before, and the terminal's own strings that leave the full-screen mode and
// show the cursor again (copied: the handler may not call curses).
struct Rescue {
    termios settings{};
    // While this is false the handler leaves the terminal alone; close() clears it once curses has
    // restored the terminal itself.
    bool saved = false;
    char leave[128] = {};
};
Rescue rescue;
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// Uses plain system calls on data prepared beforehand, because curses and the allocator may be in
// the middle of an operation when the signal strikes.
void onFatalSignal(int signal) {
    if (rescue.saved) {
        const size_t length = std::strlen(rescue.leave);
        [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, rescue.leave, length);
        tcsetattr(STDIN_FILENO, TCSANOW, &rescue.settings);
    }
    // With the default action back in place, raising the signal again ends the process by that
    // same signal, so the parent sees the true cause.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void appendCapability(const char* name) {
    char* text = tigetstr(const_cast<char*>(name));
    // tigetstr returns null for a capability the terminal lacks and (char*)-1 for a name that
    // isn't a string capability; neither may be read as text.
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
    // The strict comparison keeps a byte for the terminating zero. A string that doesn't fit is
    // left out whole, since half an escape sequence would garble the terminal.
    if (std::strlen(rescue.leave) + std::strlen(text) < sizeof rescue.leave) std::strcat(rescue.leave, text);
}

// ---- Colours ----------------------------------------------------------------

enum Colour : short { kTitle = 1, kLow, kMiddle, kHigh, kNote, kInstrument, kVolume, kEffect, kDim };

// Falls back to A_NORMAL without colours, so callers can still combine the result with A_BOLD or
// A_REVERSE.
attr_t colour(short pair) { return has_colors() ? COLOR_PAIR(pair) : A_NORMAL; }

void setUpColours() {
    if (!has_colors()) return;
    start_color();
    // Lets -1 below stand for the terminal's own background; it has to follow start_color() and
    // precede the pairs that use it.
    use_default_colors();
    init_pair(kTitle, COLOR_CYAN, -1);
    init_pair(kLow, COLOR_GREEN, -1);
    init_pair(kMiddle, COLOR_YELLOW, -1);
    init_pair(kHigh, COLOR_RED, -1);
    init_pair(kNote, COLOR_WHITE, -1);
    init_pair(kInstrument, COLOR_CYAN, -1);
    init_pair(kVolume, COLOR_GREEN, -1);
    init_pair(kEffect, COLOR_MAGENTA, -1);
    init_pair(kDim, COLOR_BLUE, -1);
}

// ---- Drawing helpers --------------------------------------------------------

// Text at (y, x), cut at the right edge.
void put(int y, int x, const std::string& text, attr_t attributes = A_NORMAL) {
    // Positions below or right of the screen are dropped here, so the drawing functions needn't
    // test for small terminals. A negative x is not caught: callers keep it at 0 or more.
    if (y < 0 || y >= LINES || x >= COLS) return;
    const int room = COLS - x;
    wattrset(stdscr, int(attributes));
    mvaddnstr(y, x, text.c_str(), std::min<int>(room, int(text.size())));
    wattrset(stdscr, A_NORMAL);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // The result holds at most 511 characters; vsnprintf cuts longer text.
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

std::string clock(int64_t frames, int32_t rate) {
    // An unknown rate or a negative position shows as 0:00.0 instead of dividing by zero.
    // Otherwise 3329550 frames at 44100 are 755 tenths, shown as 1:15.5.
    if (rate <= 0 || frames < 0) frames = 0;
    const int64_t tenths = rate > 0 ? frames * 10 / rate : 0;
    return format("%lld:%02lld.%lld", (long long)(tenths / 600), (long long)(tenths / 10 % 60),
                  (long long)(tenths % 10));
}

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A level 0..1 as a share of a meter, on a scale of 36 dB.
double meterShare(float level) {
    // Phrased as a negation so that NaN is caught along with zero and negative levels, before the
    // logarithm.
    if (!(level > 0.0f)) return 0.0;
    const double decibels = 20.0 * std::log10(double(level));
    // Full scale gives 1 and anything at -36 dB or below gives 0. A level of 0.5 is about -6 dB,
    // so it fills (36 - 6) / 36, roughly 0.83 of the meter.
    return std::clamp((decibels + 36.0) / 36.0, 0.0, 1.0);
}

// ---- The parts of the screen ------------------------------------------------

constexpr int kHeaderRows = 3;
constexpr int kProgressRows = 2;
// Not a hard limit: draw() allows more rows when a third of the free room exceeds this.
constexpr int kMostMeterRows = 8;
// Four columns go to the channel number and one stays blank as a gap, which leaves a bar of 7 at
// this width.
constexpr int kNarrowestMeter = 12;
constexpr int kWidestMeter = 72;
constexpr int kFewestPatternRows = 3;

// The title line, and as rows allow the name line and the facts line.
void drawHeader(const ScreenModel& model, int top, int rows) {
    const TrackFacts& track = *model.heard.track;
    put(top, 0, " tramuxm play", colour(kTitle) | A_BOLD);
    // The file name gives way to "h: keys" where the line is short.
    std::string place = format("%zu/%zu  %s", track.number, track.count, fileName(track.file).c_str());
    const bool keysHint = COLS >= 40;
    // The title takes the first 15 columns, and the hint with a blank before it the last 10. At 80
    // columns that leaves 55 for the place.
    const int room = (keysHint ? COLS - 10 : COLS) - 15;
    // The test for more than 3 keeps room - 3 positive, as it is converted to an unsigned length.
    if (room > 3 && int(place.size()) > room) place = place.substr(0, size_t(room - 3)) + "...";
    put(top, 15, place, A_BOLD);
    if (keysHint) put(top, COLS - 9, "h: keys", colour(kDim));
    if (rows < 2) return;
    const std::string name = track.name.empty() ? "(no name)" : track.name;
    put(top + 1, 1, name, A_BOLD);
    if (!track.tracker.empty()) put(top + 1, 3 + int(name.size()), track.tracker, colour(kDim));
    if (rows < 3) return;
    // The facts in words, or shorter where they do not fit.
    std::string facts = format(" %d channels  %d orders  %d patterns", track.channels, track.orders, track.patterns);
    if (model.heard.speed > 0) facts += format("   speed %d  BPM %d", model.heard.speed, model.heard.bpm);
    facts += "   one pass " + clock(track.passFrames, track.rate);
    // Measured only after the line is complete, since speed and BPM are not always part of it. If
    // the short form is still too long, put() cuts it.
    if (int(facts.size()) > COLS) {
        facts = format(" %d ch  %d ord  %d pat", track.channels, track.orders, track.patterns);
        if (model.heard.speed > 0) facts += format("  speed %d  BPM %d", model.heard.speed, model.heard.bpm);
        facts += "  pass " + clock(track.passFrames, track.rate);
    }
    put(top + 2, 0, facts);
}

void drawProgress(const ScreenModel& model, int top) {
    const Heard& heard = model.heard;
    const TrackFacts& track = *heard.track;
    const int width = std::max(0, COLS - 4);
    // An unknown length gives an empty bar. The clamp also keeps filled within width, as a
    // negative width - filled would become a huge string length below.
    const double share =
        track.totalFrames > 0 ? std::clamp(double(heard.frame) / double(track.totalFrames), 0.0, 1.0) : 0.0;
    const int filled = int(share * width + 0.5);
    put(top, 1, "[");
    put(top, 2, std::string(size_t(filled), '#'), colour(kLow) | A_BOLD);
    put(top, 2 + filled, std::string(size_t(width - filled), '.'), colour(kDim));
    put(top, 2 + width, "]");
    // There may be no pattern to show; rows is then 0 and the row is left out of the line.
    int rows = heard.pattern ? heard.pattern->rows : 0;
    std::string line = " " + clock(heard.frame, track.rate) + " / " + clock(track.totalFrames, track.rate);
    line += format("   order %d/%d", heard.order, track.orders);
    if (rows > 0) line += format("  row %d/%d", heard.row, rows);
    line += format("   gain %+d dB", heard.gainDb);
    put(top + 1, 0, line);
    if (heard.paused) put(top + 1, int(line.size()) + 3, "[paused]", A_REVERSE | A_BOLD);
}

// How many meters side by side: the fewest that keep the meters within
// maxRows rows, each at least kNarrowestMeter wide. 0: they do not fit.
int meterColumns(int channels, int maxRows) {
    for (int columns = 1; columns * kNarrowestMeter <= COLS; ++columns) {
        // Rounds the rows up. With 32 channels, 8 rows and 80 columns, three columns need 11 rows
        // and fail, four need 8 and are returned.
        if ((channels + columns - 1) / columns <= maxRows) return columns;
    }
    return 0;
}

void drawMeters(const ScreenModel& model, int top, int columns) {
    const int channels = model.heard.track->channels;
    const int rows = (channels + columns - 1) / columns;
    const int width = std::min(COLS / columns, kWidestMeter);
    const int bar = width - 5;
    for (int channel = 0; channel < channels; ++channel) {
        // Channels run down a column before the next one starts: with 8 rows, index 9 lands in the
        // second row of the second column.
        const int y = top + channel % rows;
        const int x = (channel / rows) * width;
        put(y, x, format("%3d ", channel + 1), colour(kDim));
        // Bit 0 of the mask is channel 1. The word is cut to the bar's width so that it can't run
        // into the neighbouring meter.
        if (model.heard.muted & (1u << channel)) {
            put(y, x + 4, std::string("muted").substr(0, size_t(std::max(0, bar))), A_REVERSE);
            continue;
        }
        // model.meters must hold an entry for each channel of the track; the index isn't checked.
        const int filled = int(meterShare(model.meters[size_t(channel)]) * bar + 0.5);
        for (int i = 0; i < filled; ++i) {
            // The colour follows the place in the bar, not the level. In a bar of 15, places 0 to
            // 8 are green, 9 to 12 yellow and 13 and 14 red.
            const double at = double(i) / bar;
            const short pair = at < 0.6 ? kLow : at < 0.85 ? kMiddle : kHigh;
            put(y, x + 4 + i, "#", colour(pair) | A_BOLD);
        }
    }
}

// The cell forms of the pattern view, richest first.
struct CellForm {
    int width;
    bool instrument, volume, effect;
};
// The widths are the sums of what drawPattern writes: 3 for the note, 3 for the instrument, 3 for
// the volume and 4 for the effect, blanks included. A change to one needs the other changed too.
constexpr CellForm kCellForms[] = {
    {13, true, true, true}, {10, true, false, true}, {6, true, false, false}, {3, false, false, false}};

void drawPattern(const ScreenModel& model, int top, int rows) {
    const Heard& heard = model.heard;
    const PatternCells* pattern = heard.pattern.get();
    const int channels = heard.track->channels;
    // The width of the row number and its marker, "%3d %c".
    const int left = 5;
    // The richest form that shows every channel, else notes for as many as fit.
    CellForm form = kCellForms[3];
    for (const CellForm& candidate : kCellForms) {
        // The added 1 is the gap after each cell. At 80 columns, 4 channels need 56 of the 75 left
        // and get the full form; 8 channels need 56 in the third form, as the second would take
        // 88.
        if (left + channels * (candidate.width + 1) <= COLS) {
            form = candidate;
            break;
        }
    }
    // Matters when even the narrowest form is too wide: 32 channels at 80 columns show 75 / 4 =
    // 18, and the heading ends in "+14".
    const int shown = std::min(channels, std::max(0, (COLS - left) / (form.width + 1)));
    std::string header = "     ";
    for (int channel = 0; channel < shown; ++channel) {
        std::string label = std::to_string(channel + 1);
        if (heard.muted & (1u << channel)) label += form.width >= 9 ? " muted" : "m";
        // Pads or cuts the label to the cell's width, so the headings stay above their columns.
        label.resize(size_t(form.width), ' ');
        label += ' ';
        header += label;
    }
    if (shown < channels) header += format("+%d", channels - shown);
    put(top, 0, header, colour(kDim));
    // Placed after the heading, so the channel numbers and mutes stay visible without a pattern.
    if (pattern == nullptr || pattern->rows == 0) return;
    const int middle = rows / 2;
    for (int line = 0; line < rows; ++line) {
        // Keeps the current row in the middle of the view. With 10 lines and row 3 playing, the
        // first two lines would be rows -2 and -1 and stay blank.
        const int row = heard.row - middle + line;
        if (row < 0 || row >= pattern->rows) continue;
        const int y = top + 1 + line;
        const bool now = row == heard.row;
        const attr_t mark = now ? A_REVERSE : A_NORMAL;
        put(y, 0, format("%3d %c", row, now ? '>' : ' '), (now ? A_REVERSE | A_BOLD : colour(kDim)));
        for (int channel = 0; channel < shown && channel < pattern->channels; ++channel) {
            const tramuxm_cell& cell = pattern->at(row, channel);
            const int x = left + channel * (form.width + 1);
            put(y, x, noteText(cell.note), mark | (now ? A_BOLD : colour(kNote)));
            int at = x + 3;
            if (form.instrument) {
                put(y, at, " " + instrumentText(cell.instrument), mark | (now ? A_NORMAL : colour(kInstrument)));
                at += 3;
            }
            if (form.volume) {
                put(y, at, " " + volumeText(cell.volume), mark | (now ? A_NORMAL : colour(kVolume)));
                at += 3;
            }
            if (form.effect) {
                put(y, at, " " + effectText(cell.effect, cell.parameter), mark | (now ? A_NORMAL : colour(kEffect)));
            }
            // Fills the gap after the cell, so the highlight of the current row runs on unbroken
            // between channels.
            if (now) put(y, x + form.width, " ", mark);
        }
    }
}

const auto& kHelp = kPlayKeys;

void drawHelp(int top, int bottom) {
    const int width = 48;
    // Two lines more than there are keys: the heading above and an empty line below.
    const int height = int(sizeof kHelp / sizeof kHelp[0]) + 2;
    const int x = std::max(0, (COLS - width) / 2);
    // Centred when it fits; otherwise it starts at top and the loop cuts it off at bottom.
    const int y = std::max(top, top + (bottom - top - height) / 2);
    for (int line = 0; line < height && y + line < bottom; ++line) {
        std::string text(size_t(width), ' ');
        if (line > 0 && line < height - 1) {
            const char* help = kHelp[line - 1];
            // Overwrites as many blanks as it inserts, so the box stays 48 wide for entries of up
            // to 46 characters.
            text.replace(2, std::strlen(help), help);
        }
        if (line == 0) text.replace(2, 6, " Keys ");
        put(y + line, x, text, A_REVERSE);
    }
}

// The key hints, the widest that fits.
const char* const kHints[] = {
    " space pause  <- -> seek  +/- gain  1-0 mute  n/p module  v pattern  q quit",
    " spc pause  <-> seek  +/- gain  1-0 mute  n/p module  q quit",
    " spc pause  <-> seek  n/p module  h keys  q quit",
    " h keys  q quit",
};

const char* hintsFor(int columns) {
    for (const char* hints : kHints) {
        if (int(std::strlen(hints)) <= columns) return hints;
    }
    // Narrower than the shortest hint: return that one anyway, and let put() cut it.
    return kHints[3];
}

}  // namespace

// ---- Cells ------------------------------------------------------------------

std::string noteText(int note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 97) return "===";
    if (note < 1 || note > 96) return "...";
    // Three characters for each note, as the cell forms expect: note 49 gives index 0 and octave
    // 4, "C-4", and note 96 gives "B-7".
    return names[(note - 1) % 12] + std::to_string((note - 1) / 12);
}

std::string instrumentText(int instrument) {
    return instrument >= 1 && instrument <= 255 ? format("%02X", instrument) : "..";
}

std::string volumeText(int volume) {
    // Volumes 0x10 to 0x50 are shown as 0 to 64 in hexadecimal, so 0x50 reads "40".
    if (volume >= 0x10 && volume <= 0x50) return format("%02X", volume - 0x10);
    static const char kinds[16] = {0, 0, 0, 0, 0, 0, '-', '+', 'd', 'u', 's', 'v', 'p', 'l', 'r', 'm'};
    // The high four bits choose the letter and the low four are its value: 0x83 becomes "d3". A
    // zero entry, as for 0x51 to 0x5F, counts as an empty column.
    const char kind = volume >= 0 && volume <= 0xFF ? kinds[volume >> 4] : 0;
    if (kind == 0) return "..";
    return format("%c%X", kind, volume & 15);
}

std::string effectText(int effect, int parameter) {
    // Effect 0 is empty only with parameter 0; with 0x37 it reads "037".
    if (effect == 0 && parameter == 0) return "...";
    if (effect < 0 || effect > 35) return "???";
    // Effects from 10 on continue with letters, from A for 10 to Z for 35.
    const char letter = effect < 10 ? char('0' + effect) : char('A' + effect - 10);
    return format("%c%02X", letter, parameter & 0xFF);
}

// ---- The screen -------------------------------------------------------------

bool PlayScreen::open() {
    if (screen_ != nullptr) return true;
    const char* term = std::getenv("TERM");
    if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return false;
    // Has to come before newterm(), which changes the terminal, or a crash would restore the wrong
    // settings.
    rescue.saved = tcgetattr(STDIN_FILENO, &rescue.settings) == 0;
    std::setlocale(LC_CTYPE, "");
    // newterm() reports failure by returning null, where initscr() would end the process; the
    // caller can then do without a screen.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return false;
    set_term(screen);
    // A terminal without cursor addressing cannot show a screen.
    char* move = tigetstr(const_cast<char*>("cup"));
    if (move == nullptr || move == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        return false;
    }
    screen_ = screen;
    // Emptied first, as the capabilities are appended and the screen may be opened more than once.
    rescue.leave[0] = '\0';
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmcup");
    // Installed once the settings and strings are ready for the handler to use.
    for (int signal : kFatalSignals) std::signal(signal, onFatalSignal);
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // How many milliseconds curses waits after an Escape byte to tell the key itself from the
    // start of an arrow key's sequence. A short wait makes Escape close the help promptly.
    set_escdelay(25);
    curs_set(0);
    setUpColours();
    return true;
}

void PlayScreen::close() {
    if (screen_ == nullptr) return;
    // endwin() restores the terminal and must run while the screen still exists, so delscreen()
    // follows it.
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
    rescue.saved = false;
}

KeyPress PlayScreen::readKey(int timeoutMs) {
    // A negative timeout would make wgetch() wait without end; the clamp turns it into a poll that
    // returns at once.
    wtimeout(stdscr, std::max(0, timeoutMs));
    const int key = wgetch(stdscr);
    // Keys without a meaning here, and a timeout, where wgetch() returns ERR, leave press as
    // constructed.
    KeyPress press;
    switch (key) {
        case ' ': press.action = Action::Pause; break;
        case KEY_LEFT: press.action = Action::SeekBack; break;
        case KEY_RIGHT: press.action = Action::SeekForward; break;
        case KEY_UP:
        case '+':
        case '=': press.action = Action::GainUp; break;
        case KEY_DOWN:
        case '-': press.action = Action::GainDown; break;
        case '[': press.action = Action::TempoDown; break;
        case ']': press.action = Action::TempoUp; break;
        case '{': press.action = Action::PitchDown; break;
        case '}': press.action = Action::PitchUp; break;
        case 'n':
        case 'N': press.action = Action::Next; break;
        case 'p':
        case 'P': press.action = Action::Previous; break;
        case 'v':
        case 'V': press.action = Action::PatternView; break;
        case 'h':
        case 'H':
        case '?': press.action = Action::Help; break;
        case 27: press.action = Action::CloseHelp; break;
        case 'q':
        case 'Q': press.action = Action::Quit; break;
        // Ctrl-C read as a byte quits like q, but interrupt lets the caller tell the two apart.
        case 3:
            press.action = Action::Quit;
            press.interrupt = true;
            break;
        case KEY_RESIZE: press.action = Action::Resize; break;
        default:
            if (key >= '1' && key <= '9') {
                press.action = Action::Mute;
                // Channels count from 0 here: key 1 is channel 0, and key 0, the tenth, is channel
                // 9.
                press.channel = key - '1';
            } else if (key == '0') {
                press.action = Action::Mute;
                press.channel = 9;
            }
            break;
    }
    return press;
}

void PlayScreen::draw(const ScreenModel& model) {
    if (screen_ == nullptr) return;
    // werase() blanks the buffer without forcing a full repaint, so curses can send just what
    // changed and the screen doesn't flicker.
    werase(stdscr);
    if (!model.heard.track) {
        put(0, 0, " tramuxm play", colour(kTitle) | A_BOLD);
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
    const int channels = model.heard.track->channels;
    // Rows: header, progress, the bottom line; then, while room is left, a
    // blank and the meters, and a blank, a heading and rows of the pattern.
    // On the smallest terminals the progress keeps its rows, the header gives.
    const int headerRows = std::clamp(LINES - kProgressRows, 1, kHeaderRows);
    int y = 0;
    drawHeader(model, y, headerRows);
    y += headerRows;
    drawProgress(model, y);
    y += kProgressRows;
    const int bottom = LINES - 1;
    const int room = bottom - y;
    // The meters as tall as they like and the pattern below them; when rows
    // run short the pattern goes, then the meters squeeze into more columns,
    // then they go too.
    const int meterRowsWanted = std::min(channels, std::max(kMostMeterRows, room / 3));
    int columns = meterColumns(channels, meterRowsWanted);
    int meterRows = columns > 0 ? (channels + columns - 1) / columns : 0;
    // Counts a blank and the meters, then a blank, the heading and the fewest pattern rows worth
    // showing.
    const bool pattern = model.patternView && columns > 0 && room >= 1 + meterRows + 2 + kFewestPatternRows;
    if (!pattern && 1 + meterRows > room) {
        // One row of room is kept for the blank above the meters. When the result is 0 the meters
        // are skipped.
        columns = meterColumns(channels, room - 1);
        meterRows = columns > 0 ? (channels + columns - 1) / columns : 0;
    }
    const int sectionsTop = y;
    if (columns > 0) {
        drawMeters(model, y + 1, columns);
        y += 1 + meterRows;
    }
    if (pattern) drawPattern(model, y + 1, bottom - (y + 2));
    // Drawn after the meters and the pattern, because it covers part of them.
    if (model.help) drawHelp(sectionsTop, bottom);
    // Needs at least 6 lines; on fewer, this row could already hold the progress. A message takes
    // the place of the key hints.
    if (bottom >= kHeaderRows + kProgressRows) {
        if (!model.message.empty()) {
            put(bottom, 0, " " + model.message, A_BOLD);
        } else {
            put(bottom, 0, hintsFor(COLS), colour(kDim));
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
}

}  // namespace tramuxm_cli
