// The terminal backend on ncursesw: the alternate screen shows the console's 80x25 cells
// at its top left, only changed cells are sent, keys become PC codes through one table,
// and one restoring function gives the user's terminal back on every way out.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/term_curses.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace {

constexpr int PC_BACKGROUNDS = (TERM_BACKGROUND_MASK >> TERM_BACKGROUND_SHIFT) + 1;
constexpr int PC_FOREGROUNDS = TERM_FOREGROUND_MASK + 1;
constexpr int ESCAPE_DELAY_MS = 25;
constexpr int NO_KEY = -1;

constexpr int CURSES_INVISIBLE = 0;
constexpr int CURSES_NORMAL = 1;
constexpr int CURSES_VERY_VISIBLE = 2;

const char TOO_SMALL_NOTICE[] = "Please make the terminal at least 80x25 characters.";
// Cursor visible, default colours: always part of giving the terminal back.
const char CURSOR_AND_COLOUR_RESET[] = "\033[?25h\033[0m";

// --- key decoding ---

struct KeyMapping {
    unsigned long key;
    int pc_code;
};

// Key codes of the library, each with its PC key: 0 and a scan code for the extended
// keys, the plain code for Enter and Backspace.
// clang-format off
const KeyMapping KEY_CODE_TABLE[] = {
    {KEY_UP, term_extended_key(SCAN_UP)},      {KEY_DOWN, term_extended_key(SCAN_DOWN)},
    {KEY_LEFT, term_extended_key(SCAN_LEFT)},  {KEY_RIGHT, term_extended_key(SCAN_RIGHT)},
    {KEY_HOME, term_extended_key(SCAN_HOME)},  {KEY_END, term_extended_key(SCAN_END)},
    {KEY_PPAGE, term_extended_key(SCAN_PGUP)}, {KEY_NPAGE, term_extended_key(SCAN_PGDN)},
    {KEY_IC, term_extended_key(SCAN_INS)},     {KEY_DC, term_extended_key(SCAN_DEL)},
    {KEY_F(1), term_extended_key(SCAN_F1)},    {KEY_F(2), term_extended_key(SCAN_F2)},
    {KEY_F(3), term_extended_key(SCAN_F3)},    {KEY_F(4), term_extended_key(SCAN_F4)},
    {KEY_F(5), term_extended_key(SCAN_F5)},    {KEY_F(6), term_extended_key(SCAN_F6)},
    {KEY_F(7), term_extended_key(SCAN_F7)},    {KEY_F(8), term_extended_key(SCAN_F8)},
    {KEY_F(9), term_extended_key(SCAN_F9)},    {KEY_F(10), term_extended_key(SCAN_F10)},
    {KEY_F(11), term_extended_key(SCAN_F11)},  {KEY_F(12), term_extended_key(SCAN_F12)},
    {KEY_ENTER, CODE_ENTER},                   {KEY_BACKSPACE, CODE_BACKSPACE},
};
// clang-format on

// Typed characters that a PC keyboard gives another code for.
// clang-format off
const KeyMapping CHARACTER_TABLE[] = {
    {'\n', CODE_ENTER},     // Enter arrives as line feed on many terminals
    {127, CODE_BACKSPACE},  // the Backspace key sends DEL
    {0, NO_KEY},            // a NUL would read as the start of an extended key
};
// clang-format on

// --- the terminal's state ---

SCREEN* curses_screen = nullptr;
long bytes_sent = 0;
int colour_count = 0;  // 0 without colours, else 8 or 16
bool pair_ready[PC_FOREGROUNDS * PC_BACKGROUNDS + 1];

unsigned char sent_cells[TERM_SCREEN_BYTES];
bool sent_valid = false;
int sent_cursor_x = -1;
int sent_cursor_y = -1;
int sent_cursor_shape = -1;

// What the restoring function needs, prepared before anything can go wrong, so that a
// signal handler only has to call tcsetattr and write.
struct termios shell_modes;
bool shell_modes_saved = false;
volatile sig_atomic_t terminal_taken = 0;
bool child_has_terminal = false;  // between suspend and resume
char restore_sequence[256];
size_t restore_sequence_length = 0;

const int RESTORED_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The kernel's count of bytes this process has written; -1 when it keeps none.
long process_bytes_written() {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) return -1;
    long written = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr) {
        if (std::sscanf(line, "wchar: %ld", &written) == 1) break;
    }
    std::fclose(io);
    return written;
}

// The terminal library writes straight to the descriptor, so what it sent is measured
// as the process's written bytes around each call that produces output.
template <typename Output>
void send_counted(Output output) {
    const long before = process_bytes_written();
    output();
    const long after = process_bytes_written();
    if (before >= 0 && after >= before) bytes_sent += after - before;
}

// The one way the terminal is given back: shell modes, visible cursor, default
// colours, keypad off, normal screen. Safe inside a signal handler.
void restore_terminal() {
    if (!terminal_taken) return;
    terminal_taken = 0;
    if (shell_modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes);
    size_t done = 0;
    while (done < restore_sequence_length) {
        ssize_t written =
            write(STDOUT_FILENO, restore_sequence + done, restore_sequence_length - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
}

void on_fatal_signal(int signal_number) {
    restore_terminal();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void restore_at_exit() { restore_terminal(); }

void append_capability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    const size_t length = std::strlen(value);
    if (restore_sequence_length + length >= sizeof restore_sequence) return;
    std::memcpy(restore_sequence + restore_sequence_length, value, length);
    restore_sequence_length += length;
}

void prepare_restore_sequence() {
    restore_sequence_length = 0;
    append_capability("rmkx");
    const size_t reset_length = sizeof CURSOR_AND_COLOUR_RESET - 1;
    std::memcpy(restore_sequence + restore_sequence_length, CURSOR_AND_COLOUR_RESET, reset_length);
    restore_sequence_length += reset_length;
    append_capability("rmcup");
}

void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : RESTORED_SIGNALS) sigaction(signal_number, &action, nullptr);
}

// The glyphs need a UTF-8 character type; a plain C locale falls back to C.UTF-8.
void choose_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void set_keyboard_modes() {
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
}

bool too_small() { return LINES < TERM_ROWS || COLS < TERM_COLUMNS; }

void forget_sent() {
    sent_valid = false;
    sent_cursor_x = -1;
    sent_cursor_y = -1;
    sent_cursor_shape = -1;
}

void show_too_small_notice() {
    erase();
    mvaddnstr(0, 0, TOO_SMALL_NOTICE, COLS);
    curs_set(CURSES_INVISIBLE);
    send_counted([] { refresh(); });
    forget_sent();
}

int curses_cursor(int shape) {
    if (shape == TERM_CURSOR_HIDDEN) return CURSES_INVISIBLE;
    if (shape == TERM_CURSOR_SOLID) return CURSES_VERY_VISIBLE;
    return CURSES_NORMAL;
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
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(code)), 0};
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
    cchar_t cell;
    setcchar(&cell, glyph, look, static_cast<short>(pair), nullptr);
    mvadd_wch(y, x, &cell);
}

void curses_flush(const TermScreen& screen) {
    if (curses_screen == nullptr || !terminal_taken) return;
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
    if (screen.cursor_shape != sent_cursor_shape) {
        curs_set(curses_cursor(screen.cursor_shape));
        sent_cursor_shape = screen.cursor_shape;
        changed = true;
    }
    if (changed || screen.cursor_x != sent_cursor_x || screen.cursor_y != sent_cursor_y) {
        move(screen.cursor_y - 1, screen.cursor_x - 1);
        sent_cursor_x = screen.cursor_x;
        sent_cursor_y = screen.cursor_y;
        send_counted([] { refresh(); });
    }
}

void repaint(const TermScreen& screen) {
    forget_sent();
    clearok(curscr, TRUE);
    erase();
    curses_flush(screen);
}

int curses_read_key(const TermScreen& screen) {
    for (;;) {
        if (too_small()) {
            show_too_small_notice();
        } else {
            curses_flush(screen);
        }
        wint_t key = 0;
        errno = 0;
        const int status = get_wch(&key);
        if (status == ERR) {
            if (errno == EINTR || errno == EILSEQ) continue;
            // The keyboard is gone (end of input, a closed terminal): waiting on would
            // spin for ever, so end as a hung-up terminal does.
            raise(SIGHUP);
            continue;
        }
        const bool is_key_code = status == KEY_CODE_YES;
        if (is_key_code && key == KEY_RESIZE) {
            if (!too_small()) repaint(screen);
            continue;
        }
        if (too_small()) continue;
        const int code = term_pc_key(is_key_code, key);
        if (code != NO_KEY) return code;
    }
}

bool curses_start() {
    if (curses_screen != nullptr) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    choose_utf8_locale();
    shell_modes_saved = tcgetattr(STDIN_FILENO, &shell_modes) == 0;
    curses_screen = newterm(nullptr, stdout, stdin);
    if (curses_screen == nullptr) return false;
    set_term(curses_screen);
    prepare_restore_sequence();
    terminal_taken = 1;
    install_signal_handlers();
    static bool exit_hook_installed = false;
    if (!exit_hook_installed) {
        std::atexit(restore_at_exit);
        exit_hook_installed = true;
    }
    set_escdelay(ESCAPE_DELAY_MS);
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

// The child gets the shell's line modes (so Ctrl-C reaches it) but the screen stays on
// ours: the progress window is what the player watches while the converter works.
void curses_suspend() {
    if (curses_screen == nullptr || !terminal_taken || child_has_terminal) return;
    def_prog_mode();
    send_counted([] { reset_shell_mode(); });
    child_has_terminal = true;
}

void curses_resume(const TermScreen& screen) {
    if (curses_screen == nullptr || !terminal_taken || !child_has_terminal) return;
    child_has_terminal = false;
    reset_prog_mode();
    set_keyboard_modes();
    repaint(screen);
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

}  // namespace

std::string term_banner_text(const TermScreen& screen, int first_row, int last_row, int colours) {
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
            append_utf8(&out, cp437_to_unicode(code_at(x)));
        }
        if (current != -1 && current != TERM_NORMAL_ATTRIBUTE) out += "\033[0m";
        out += "\r\n";
    }
    return out;
}

namespace {

void curses_stop(const TermScreen& screen, int first_row, int last_row) {
    if (curses_screen == nullptr) return;
    const int colours = colour_count;
    if (terminal_taken) send_counted([] { endwin(); });
    // endwin has given the shell's modes back; the restoring function makes sure of the
    // cursor, the colours and the normal screen as it does on every other way out.
    terminal_taken = 1;
    restore_terminal();
    if (first_row < 1) first_row = 1;
    if (last_row > TERM_ROWS) last_row = TERM_ROWS;
    const std::string banner = term_banner_text(screen, first_row, last_row, colours) + "\033[0m";
    send_counted([&banner] {
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fflush(stdout);
    });
    delscreen(curses_screen);
    curses_screen = nullptr;
}

const TermBackend CURSES_BACKEND = {curses_start,   curses_flush,  curses_read_key,
                                    curses_suspend, curses_resume, curses_stop};

}  // namespace

const TermBackend* term_curses_backend() { return &CURSES_BACKEND; }

long term_curses_bytes_sent() { return bytes_sent; }

int term_pc_key(bool is_key_code, unsigned long key) {
    if (is_key_code) {
        for (const KeyMapping& mapping : KEY_CODE_TABLE) {
            if (mapping.key == key) return mapping.pc_code;
        }
        return NO_KEY;
    }
    for (const KeyMapping& mapping : CHARACTER_TABLE) {
        if (mapping.key == key) return mapping.pc_code;
    }
    if (key < 0x80) return static_cast<int>(key);
    return cp437_from_unicode(static_cast<char32_t>(key));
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
