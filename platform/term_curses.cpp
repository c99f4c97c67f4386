// The terminal backend on ncursesw: the alternate screen shows the console's 80x25 cells
// at its top left, only changed cells are sent, in the glyphs the locale can show; keys
// become PC codes (platform/term_keys.h); the terminal is given back on every way out
// (platform/term_restore.h) and taken back after a stop.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/term_curses.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/cp437.h"
#include "platform/term_keys.h"
#include "platform/term_restore.h"

namespace {

constexpr int PC_BACKGROUNDS = (TERM_BACKGROUND_MASK >> TERM_BACKGROUND_SHIFT) + 1;
constexpr int PC_FOREGROUNDS = TERM_FOREGROUND_MASK + 1;
constexpr int CP437_CODES = 256;
constexpr int ESCAPE_DELAY_MS = 25;
// Esc, then more Esc keys in one burst, each an Alt on what follows: past this many the
// rest is read as keys of their own.
constexpr int ALT_PREFIXES_AT_MOST = 2;

constexpr char UTF8_CODESET[] = "UTF-8";
constexpr char LINUX_CONSOLE_TERM[] = "linux";

// The notice where the screen does not fit; each sentence starts a line, and is wrapped
// at blanks to the terminal's width.
const char TOO_SMALL_FORMAT[] =
    "This terminal is %dx%d; the switcher needs at least %dx%d characters.";
const char TOO_SMALL_WAY_ON[] = "Make it larger to go on, or press Esc to leave.";

const char NOT_A_TERMINAL[] =
    "needs a terminal for its full-screen display, and its input or output is not one";
const char TERMINAL_UNUSABLE_FORMAT[] =
    "the terminal type TERM=%s is unknown here or cannot move the cursor; "
    "set TERM to your terminal's type, such as xterm-256color";
const char TERMINAL_UNSET[] =
    "TERM, the terminal type, is not set; set TERM to your terminal's type, such as "
    "xterm-256color";

// Cursor visible, default colours: always part of giving the terminal back.
const char CURSOR_AND_COLOUR_RESET[] = "\033[?25h\033[0m";
// The cursor hidden and shown where the terminal's description has no way to: the DEC
// private mode, which terminals that do not know it ignore.
const char DEC_CURSOR_HIDE[] = "\033[?25l";
const char DEC_CURSOR_SHOW[] = "\033[?25h";

// --- the terminal's state ---

SCREEN* curses_screen = nullptr;
int colour_count = 0;  // 0 without colours, else 8 or 16
bool pair_ready[PC_FOREGROUNDS * PC_BACKGROUNDS + 1];
bool utf8_locale = true;
bool single_byte_locale = false;  // every character one byte: bytes read as they come
TermFunctionKeys function_keys = TERM_FKEYS_XTERM;
bool has_alternate_screen = true;
std::string refusal;

// How each code is drawn in this locale: the character and the look it adds.
struct CellGlyph {
    wchar_t character;
    attr_t look;
};
CellGlyph cell_glyphs[CP437_CODES];

unsigned char sent_cells[TERM_SCREEN_BYTES];
bool sent_valid = false;
int sent_cursor_x = -1;
int sent_cursor_y = -1;
int sent_cursor_shape = -1;

bool child_has_terminal = false;  // between suspend and resume
struct termios program_modes;     // the keyboard's modes before a child got it
bool program_modes_known = false;

// --- the terminal's own sequences ---

std::string enter_sequence;  // alternate screen and keypad mode again, after a stop
// The cursor in each shape; sent by the backend itself, so that the library, which
// never learns the shape, never sends one of its own either.
std::string cursor_sequences[TERM_CURSOR_NORMAL + 1];

// A capability's string without its padding ("$<50>"), which only tputs understands.
std::string capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        text.push_back(*p);
    }
    return text;
}

// The bytes that give the screen back: where there is no alternate screen the
// switcher's screen is cleared, with the cursor at the top left, as before the exit
// banner. The ones that take it again after a stop, and those of the cursor's shapes.
std::string prepare_sequences() {
    const std::string enter_alternate = capability("smcup");
    has_alternate_screen = !enter_alternate.empty();
    const std::string leave = capability("rmkx") + capability("rmacs") + CURSOR_AND_COLOUR_RESET +
                              (has_alternate_screen ? capability("rmcup") : capability("clear"));
    enter_sequence = enter_alternate + capability("smkx");
    const TermCursorCapabilities cursor = {capability("civis"), capability("cnorm"),
                                           capability("cvvis")};
    for (int shape = TERM_CURSOR_HIDDEN; shape <= TERM_CURSOR_NORMAL; ++shape)
        cursor_sequences[shape] = term_cursor_sequence(shape, cursor);
    return leave;
}

void send_cursor_shape(int shape) {
    const std::string& sequence = cursor_sequences[shape];
    term_write_all(sequence.data(), sequence.size());
}

// --- the locale and its glyphs ---

bool locale_shows(char32_t character) {
    if (utf8_locale) return true;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state = {};
    return std::wcrtomb(bytes, static_cast<wchar_t>(character), &state) != static_cast<size_t>(-1);
}

void choose_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_locale = codeset != nullptr && std::strcmp(codeset, UTF8_CODESET) == 0;
    single_byte_locale = !utf8_locale && MB_CUR_MAX == 1;
}

void prepare_glyphs() {
    for (int code = 0; code < CP437_CODES; ++code) {
        const TermGlyph glyph = term_glyph(static_cast<unsigned char>(code), locale_shows);
        attr_t look = A_NORMAL;
        if (glyph.line_drawing) look |= A_ALTCHARSET;
        if (glyph.reverse) look |= A_REVERSE;
        cell_glyphs[code] = {static_cast<wchar_t>(glyph.character), look};
    }
}

// --- the screen ---

void set_keyboard_modes() {
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    struct termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) == 0) term_restore_modes_in_use(modes);
}

bool too_small() { return LINES < TERM_ROWS || COLS < TERM_COLUMNS; }

void forget_sent() {
    sent_valid = false;
    sent_cursor_x = -1;
    sent_cursor_y = -1;
    sent_cursor_shape = -1;
}

// One sentence from the start of row y, broken at blanks to fit the width; returns the
// next free row.
int show_wrapped(int y, const char* sentence) {
    const int width = COLS > 0 ? COLS : 1;
    const char* rest = sentence;
    while (*rest != '\0' && y < LINES) {
        int length = static_cast<int>(std::strlen(rest));
        if (length > width) {
            int cut = width;
            while (cut > 0 && rest[cut] != ' ') --cut;
            length = cut > 0 ? cut : width;
        }
        mvaddnstr(y++, 0, rest, length);
        rest += length;
        while (*rest == ' ') ++rest;
    }
    return y;
}

void show_too_small_notice() {
    erase();
    char size_text[128];
    std::snprintf(size_text, sizeof size_text, TOO_SMALL_FORMAT, COLS, LINES, TERM_COLUMNS,
                  TERM_ROWS);
    show_wrapped(show_wrapped(0, size_text), TOO_SMALL_WAY_ON);
    send_cursor_shape(TERM_CURSOR_HIDDEN);
    refresh();
    forget_sent();
}

int pair_for(const TermCellStyle& style) {
    const int foregrounds = colour_count >= PC_FOREGROUNDS ? PC_FOREGROUNDS : PC_BACKGROUNDS;
    const int pair = term_colour_pair(style.foreground, style.background, foregrounds, COLOR_PAIRS);
    if (pair != 0 && !pair_ready[pair]) {
        init_pair(static_cast<short>(pair), static_cast<short>(style.foreground),
                  static_cast<short>(style.background));
        pair_ready[pair] = true;
    }
    return pair;
}

void draw_cell(int x, int y, unsigned char code, int attribute) {
    const CellGlyph& glyph = cell_glyphs[code];
    wchar_t text[2] = {glyph.character, 0};
    attr_t look = A_NORMAL;
    int pair = 0;
    if (colour_count > 0) {
        const TermCellStyle style = term_cell_style(attribute, colour_count);
        pair = pair_for(style);
        if (style.bold) look |= A_BOLD;
        if (style.blink) look |= A_BLINK;
    } else {
        // Without colours: bright as bold, any background as reverse video.
        if (attribute & TERM_BRIGHT_BIT) look |= A_BOLD;
        if (attribute & TERM_BACKGROUND_MASK) look |= A_REVERSE;
        if (attribute & TERM_BLINK_BIT) look |= A_BLINK;
    }
    look ^= glyph.look & A_REVERSE;
    look |= glyph.look & A_ALTCHARSET;
    cchar_t cell;
    setcchar(&cell, text, look, static_cast<short>(pair), nullptr);
    mvadd_wch(y, x, &cell);
}

// After the terminal was used by others (a child, or the shell while stopped), the
// library's idea of where its cursor stands and of the colours in use may be out of
// date, though every cell it drew may still be there. The cursor is placed where the
// library last put it, addressed from an unknown place, so that every move after it is
// from where the cursor really is; the library is made to believe the terminal in
// reverse video, so that the refresh, which always ends in the normal colours, sends
// them whole; the cursor's shape is sent again too.
void settle_library_state() {
    if (sent_cursor_x >= 1 && !too_small()) mvcur(-1, -1, sent_cursor_y - 1, sent_cursor_x - 1);
    vidattr(A_REVERSE);
    // Both went out through the C library's buffer; the refresh through the library's.
    std::fflush(stdout);
    refresh();
    if (sent_cursor_shape >= TERM_CURSOR_HIDDEN) send_cursor_shape(sent_cursor_shape);
}

void repaint(const TermScreen& screen);

// The screen back after a stop: alternate screen and keypad mode again, then all of it
// painted (unless a child has the terminal; it is painted when the child is done).
void take_screen_back(const TermScreen& screen) {
    // Everything the library had to send went out with its last refresh.
    term_write_all(enter_sequence.data(), enter_sequence.size());
    settle_library_state();
    if (!child_has_terminal) repaint(screen);
}

void curses_flush(const TermScreen& screen) {
    if (curses_screen == nullptr || !term_restore_taken()) return;
    if (term_restore_screen_lost()) {
        take_screen_back(screen);
        return;
    }
    if (too_small()) {
        show_too_small_notice();
        return;
    }
    bool changed = false;
    for (int i = 0; i < TERM_SCREEN_BYTES; i += TERM_CELL_BYTES) {
        const int code = i + TERM_CODE_BYTE;
        const int attribute = i + TERM_ATTRIBUTE_BYTE;
        if (sent_valid && sent_cells[code] == screen.cells[code] &&
            sent_cells[attribute] == screen.cells[attribute]) {
            continue;
        }
        const int cell = i / TERM_CELL_BYTES;
        draw_cell(cell % TERM_COLUMNS, cell / TERM_COLUMNS, screen.cells[code],
                  screen.cells[attribute]);
        changed = true;
    }
    std::memcpy(sent_cells, screen.cells, TERM_SCREEN_BYTES);
    sent_valid = true;
    const bool new_shape = screen.cursor_shape != sent_cursor_shape;
    sent_cursor_shape = screen.cursor_shape;
    // The library's buffer is empty between refreshes, so the shape's bytes go straight
    // out: a cursor hidden before the cells are drawn, one shown once it stands in place.
    if (new_shape && screen.cursor_shape == TERM_CURSOR_HIDDEN)
        send_cursor_shape(TERM_CURSOR_HIDDEN);
    if (changed || screen.cursor_x != sent_cursor_x || screen.cursor_y != sent_cursor_y) {
        move(screen.cursor_y - 1, screen.cursor_x - 1);
        sent_cursor_x = screen.cursor_x;
        sent_cursor_y = screen.cursor_y;
        refresh();
    }
    if (new_shape && screen.cursor_shape != TERM_CURSOR_HIDDEN)
        send_cursor_shape(screen.cursor_shape);
}

void repaint(const TermScreen& screen) {
    forget_sent();
    clearok(curscr, TRUE);
    erase();
    curses_flush(screen);
}

// --- the keyboard ---

// One input as the library gives it: a key code, or a character (Unicode); a byte with
// the meta bit where the character set has no character for it.
struct Input {
    bool is_key_code;
    wint_t key;
    bool meta;
};
constexpr int META_BIT = 0x80;

// Reads one input: waiting for it, or only taking one that has already come. Returns
// false when there is none (errno tells why a wait ended without one).
bool read_input(Input* input, bool wait) {
    if (!wait) wtimeout(stdscr, 0);
    bool got = false;
    input->meta = false;
    if (single_byte_locale) {
        const int key = wgetch(stdscr);
        got = key != ERR;
        input->is_key_code = key >= KEY_MIN;
        input->key = static_cast<wint_t>(key);
        if (got && !input->is_key_code && key >= META_BIT) {
            const wint_t character = btowc(key);
            input->meta = character == WEOF;
            input->key = input->meta ? static_cast<wint_t>(key & ~META_BIT) : character;
        }
    } else {
        wint_t key = 0;
        const int status = wget_wch(stdscr, &key);
        got = status != ERR;
        input->is_key_code = status == KEY_CODE_YES;
        input->key = key;
    }
    if (!wait) wtimeout(stdscr, -1);
    return got;
}

// Puts an input back, to be read next.
void unread_input(const Input& input) {
    if (input.is_key_code) {
        ungetch(static_cast<int>(input.key));
    } else if (single_byte_locale) {
        ungetch(static_cast<int>(input.meta ? input.key | META_BIT : input.key));
    } else {
        unget_wch(static_cast<wchar_t>(input.key));
    }
}

bool is_character(const Input& input, wint_t character) {
    return !input.is_key_code && !input.meta && input.key == character;
}

TermKeyPress press_of(const Input& input) {
    const char* name = input.is_key_code ? keyname(static_cast<int>(input.key)) : nullptr;
    const TermKeyPress press = term_library_key(input.is_key_code, input.key, name, function_keys);
    return input.meta ? term_with_alt(press) : press;
}

// The key an Esc belongs to: Esc alone when nothing came with it, a sequence the library
// did not know, or Alt with the key that followed.
TermKeyPress key_after_escape(int prefixes) {
    const TermKeyPress escape = term_named_press(TERM_KEY_ESC);
    Input next;
    if (!read_input(&next, false)) return escape;
    if (is_character(next, '[') || is_character(next, 'O')) {
        std::string sequence(1, static_cast<char>(next.key));
        Input more;
        while (term_sequence_open(sequence) && read_input(&more, false)) {
            if (more.is_key_code || more.meta || more.key >= META_BIT) {
                unread_input(more);
                break;
            }
            sequence.push_back(static_cast<char>(more.key));
        }
        // Esc and a bracket or an O alone: Alt with that key.
        if (sequence.size() == 1) return term_with_alt(press_of(next));
        return term_sequence_key(sequence);
    }
    if (is_character(next, CODE_ESC)) {
        if (prefixes >= ALT_PREFIXES_AT_MOST) {
            unread_input(next);
            return term_with_alt(escape);
        }
        return term_with_alt(key_after_escape(prefixes + 1));
    }
    return term_with_alt(press_of(next));
}

// Whether the keyboard is gone (the terminal hung up or closed), rather than a wait
// that ended without a key: after a signal the library hands back one more empty read.
bool keyboard_gone() {
    struct pollfd keyboard = {STDIN_FILENO, POLLIN, 0};
    if (poll(&keyboard, 1, 0) < 0) return errno != EINTR;
    return (keyboard.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool is_plain_escape(TermKeyPress press) {
    return press.key == TERM_PRESS_NAMED + TERM_KEY_ESC && press.modifiers == 0;
}

int curses_read_key(const TermScreen& screen) {
    for (;;) {
        curses_flush(screen);  // the screen, or the notice where it does not fit
        Input input;
        errno = 0;
        if (!read_input(&input, true)) {
            if (errno == EINTR || errno == EILSEQ || !keyboard_gone()) continue;
            // The keyboard is gone (a closed terminal): waiting on would spin for ever, so
            // end as a hung-up terminal does, even where the hang-up signal is ignored.
            raise(SIGHUP);
            term_restore_terminal();
            _exit(EXIT_FAILURE);
        }
        if (input.is_key_code && input.key == KEY_RESIZE) {
            if (!too_small()) repaint(screen);
            continue;
        }
        const TermKeyPress press =
            is_character(input, CODE_ESC) ? key_after_escape(1) : press_of(input);
        if (too_small()) {
            // Only Esc counts here: the way out the notice offers.
            if (is_plain_escape(press)) return TERM_LEAVE_REQUEST;
            continue;
        }
        return term_pc_code(press);
    }
}

// --- starting, the child, stopping ---

// A terminal the program can draw on has a description that places the cursor; the
// description is only read here, nothing is sent.
bool terminal_can_draw() {
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
    const bool places_cursor = !capability("cup").empty();
    del_curterm(cur_term);
    return places_cursor;
}

bool curses_start() {
    if (curses_screen != nullptr) return true;
    refusal.clear();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        refusal = NOT_A_TERMINAL;
        return false;
    }
    choose_locale();
    if (!terminal_can_draw()) {
        const char* term = std::getenv("TERM");
        char text[512];
        if (term == nullptr || *term == '\0')
            std::snprintf(text, sizeof text, "%s", TERMINAL_UNSET);
        else
            std::snprintf(text, sizeof text, TERMINAL_UNUSABLE_FORMAT, term);
        refusal = text;
        return false;
    }
    term_restore_choose_signals();  // before the library puts handlers of its own in place
    struct termios shell_modes;
    const bool shell_modes_known = tcgetattr(STDIN_FILENO, &shell_modes) == 0;
    curses_screen = newterm(nullptr, stdout, stdin);
    if (curses_screen == nullptr) {
        refusal = NOT_A_TERMINAL;
        return false;
    }
    set_term(curses_screen);
    const std::string leave = prepare_sequences();
    const char* name = termname();
    function_keys = name != nullptr && std::strncmp(name, LINUX_CONSOLE_TERM,
                                                    sizeof LINUX_CONSOLE_TERM - 1) == 0
                        ? TERM_FKEYS_LINUX
                        : TERM_FKEYS_XTERM;
    prepare_glyphs();
    term_restore_take(shell_modes_known ? &shell_modes : nullptr, leave.data(), leave.size());
    set_escdelay(ESCAPE_DELAY_MS);
    // What is drawn is sent whole, even with keys waiting.
    typeahead(-1);
    set_keyboard_modes();
    colour_count = 0;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= PC_FOREGROUNDS && COLOR_PAIRS >= PC_FOREGROUNDS * PC_BACKGROUNDS) {
            colour_count = PC_FOREGROUNDS;
        } else if (COLORS >= PC_BACKGROUNDS && COLOR_PAIRS >= PC_BACKGROUNDS * PC_BACKGROUNDS) {
            colour_count = PC_BACKGROUNDS;
        }
        // Where pair 0 has to carry light grey on black, it must be exactly that, not
        // the terminal's own default colours.
        if (colour_count > 0 && COLOR_PAIRS <= colour_count * PC_BACKGROUNDS) {
            assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        }
    }
    std::memset(pair_ready, 0, sizeof pair_ready);
    forget_sent();
    child_has_terminal = false;
    erase();
    return true;
}

// The child gets the terminal with echo and line editing off, so nothing typed shows,
// and with the break key on, so that Ctrl-C ends it; the keys typed meanwhile, a break
// too, stay queued for the program, as a PC's keyboard buffer keeps them. The screen
// stays ours, and the library is never told it was lent: the progress window is what
// the player watches while the child works, and it is still there afterwards.
void curses_suspend() {
    if (curses_screen == nullptr || !term_restore_taken() || child_has_terminal) return;
    program_modes_known = tcgetattr(STDIN_FILENO, &program_modes) == 0;
    struct termios child_modes = program_modes;
    if (program_modes_known) {
        child_modes.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
        child_modes.c_lflag |= ISIG | NOFLSH;
        child_modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
        child_modes.c_cc[VMIN] = 1;
        child_modes.c_cc[VTIME] = 0;
        // The break key is the only one that signals: a Ctrl-Z or Ctrl-\ typed
        // meanwhile is a key for the program.
        child_modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        child_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &child_modes) == 0)
            term_restore_modes_in_use(child_modes);
    }
    child_has_terminal = true;
}

// Nothing is redrawn: the cells are the program's as it left them, and what a child
// wrote in spite of being asked to be quiet stays on the screen, as it would on a PC,
// until the program draws over it. Only the cursor and the colours are made sure of.
void curses_resume(const TermScreen& screen) {
    if (curses_screen == nullptr || !term_restore_taken() || !child_has_terminal) return;
    child_has_terminal = false;
    if (program_modes_known && tcsetattr(STDIN_FILENO, TCSANOW, &program_modes) == 0)
        term_restore_modes_in_use(program_modes);
    if (term_restore_screen_lost()) {
        take_screen_back(screen);
        return;
    }
    settle_library_state();
}

void curses_ring_bell() {
    if (curses_screen != nullptr && term_restore_taken()) beep();
}

long long curses_now_ms() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void append_utf8(std::string* out, char32_t character) {
    if (character < 0x80) {
        out->push_back(static_cast<char>(character));
    } else if (character < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (character >> 6)));
        out->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else if (character < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (character >> 12)));
        out->push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (character >> 18)));
        out->push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (character & 0x3F)));
    }
}

// A code as the locale writes it: its glyph where the character set has it, else the
// ASCII stand-in.
void append_in_locale(std::string* out, unsigned char code) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state = {};
    const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(cp437_to_unicode(code)), &state);
    if (length == static_cast<size_t>(-1)) {
        out->push_back(cp437_fallback(code).stand_in);
    } else {
        out->append(bytes, length);
    }
}

// The select-graphic-rendition sequence for one attribute; the normal attribute is the
// user's own screen colours.
std::string sgr_for(int attribute, int colours) {
    if (attribute == TERM_NORMAL_ATTRIBUTE) return "\033[0m";
    const TermCellStyle style =
        term_cell_style(attribute, colours >= PC_FOREGROUNDS ? colours : PC_BACKGROUNDS);
    std::string sgr = "\033[0";
    if (style.bold) sgr += ";1";
    if (style.blink) sgr += ";5";
    sgr += style.foreground >= PC_BACKGROUNDS ? ";" + std::to_string(90 + style.foreground - 8)
                                              : ";" + std::to_string(30 + style.foreground);
    sgr += ";" + std::to_string(40 + style.background) + "m";
    return sgr;
}

void curses_stop(const TermScreen& screen, int first_row, int last_row) {
    if (curses_screen == nullptr) return;
    const int colours = colour_count;
    // endwin gives the shell's modes back; the restoring function makes sure of the
    // cursor, the colours and the normal screen as it does on every other way out.
    if (term_restore_taken()) endwin();
    term_restore_terminal();
    // Without an alternate screen the restoring function has cleared the switcher's
    // screen: the banner stands at its top.
    std::string out;
    if (first_row < 1) first_row = 1;
    if (last_row > TERM_ROWS) last_row = TERM_ROWS;
    out += term_banner_text(screen, first_row, last_row, colours, utf8_locale) + "\033[0m";
    std::fflush(stdout);
    term_write_all(out.data(), out.size());
    delscreen(curses_screen);
    curses_screen = nullptr;
}

const TermBackend CURSES_BACKEND = {curses_start,  curses_flush, curses_read_key,  curses_suspend,
                                    curses_resume, curses_stop,  curses_ring_bell, curses_now_ms};

}  // namespace

const TermBackend* term_curses_backend() { return &CURSES_BACKEND; }

const char* term_curses_refusal() { return refusal.c_str(); }

TermGlyph term_glyph(unsigned char code, bool (*shows)(char32_t)) {
    const char32_t character = cp437_to_unicode(code);
    if (shows(character)) return {character, false, false};
    const Cp437Fallback fallback = cp437_fallback(code);
    if (fallback.line_drawing != '\0') {
        return {static_cast<char32_t>(fallback.line_drawing), true, fallback.reverse};
    }
    return {static_cast<char32_t>(fallback.stand_in), false, fallback.reverse};
}

std::string term_cursor_sequence(int shape, const TermCursorCapabilities& capabilities) {
    if (shape == TERM_CURSOR_HIDDEN)
        return capabilities.invisible.empty() ? DEC_CURSOR_HIDE : capabilities.invisible;
    const std::string shown = capabilities.normal.empty() ? DEC_CURSOR_SHOW : capabilities.normal;
    return shape == TERM_CURSOR_SOLID ? shown + capabilities.very_visible : shown;
}

std::string term_banner_text(const TermScreen& screen, int first_row, int last_row, int colours,
                             bool utf8) {
    std::string out;
    for (int y = first_row; y <= last_row; ++y) {
        auto code_at = [&](int x) { return screen.cells[term_cell_offset(x, y) + TERM_CODE_BYTE]; };
        auto attribute_at = [&](int x) {
            return screen.cells[term_cell_offset(x, y) + TERM_ATTRIBUTE_BYTE];
        };
        int length = TERM_COLUMNS;
        while (length > 0 && code_at(length) == ' ' &&
               attribute_at(length) == TERM_NORMAL_ATTRIBUTE) {
            --length;
        }
        int current = -1;
        for (int x = 1; x <= length; ++x) {
            const int attribute = attribute_at(x);
            if (attribute != current) {
                out += sgr_for(attribute, colours);
                current = attribute;
            }
            if (utf8) {
                append_utf8(&out, cp437_to_unicode(code_at(x)));
            } else {
                append_in_locale(&out, code_at(x));
            }
        }
        if (current != -1 && current != TERM_NORMAL_ATTRIBUTE) out += "\033[0m";
        out += "\r\n";
    }
    return out;
}

int term_ansi_colour(int pc_colour) {
    // PC colours keep blue in bit 0 and red in bit 2; the terminal the other way round.
    return (pc_colour & 0x0A) | ((pc_colour & 0x01) << 2) | ((pc_colour & 0x04) >> 2);
}

TermCellStyle term_cell_style(int attribute, int terminal_colours) {
    TermCellStyle style;
    const int foreground = term_ansi_colour(attribute & TERM_FOREGROUND_MASK);
    style.background =
        term_ansi_colour((attribute & TERM_BACKGROUND_MASK) >> TERM_BACKGROUND_SHIFT);
    style.blink = (attribute & TERM_BLINK_BIT) != 0;
    if (terminal_colours >= PC_FOREGROUNDS) {
        style.foreground = foreground;
        style.bold = false;
    } else {
        style.foreground = foreground & ~TERM_BRIGHT_BIT;
        style.bold = (foreground & TERM_BRIGHT_BIT) != 0;
    }
    return style;
}

int term_colour_pair(int foreground, int background, int foreground_colours, int pairs_available) {
    const int combination = background * foreground_colours + foreground;
    if (pairs_available > foreground_colours * PC_BACKGROUNDS) return combination + 1;
    // Too few pairs to leave pair 0 alone: light grey on black and black on black trade
    // places, so pair 0 (set to light grey on black) carries the normal colours.
    constexpr int GREY_ON_BLACK = 7;
    if (combination == GREY_ON_BLACK) return 0;
    if (combination == 0) return GREY_ON_BLACK;
    return combination;
}
