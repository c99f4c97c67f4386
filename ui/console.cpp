// The console: the 80x25 cell buffer every part of the switcher draws on, the current
// attribute, the cursor and its shape, and the one pending scan code of an extended key.
// A backend only mirrors this buffer: it gets it before the program waits for a key or
// a child, and otherwise once the oldest change it has not seen is a frame old, as the
// PC's screen, which is memory, shows what is drawn while the program works.
#include "ui/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int LAST_CURSOR_SHAPE = CURSOR_NORMAL;
// The longest a drawn change waits for the backend while the program works.
constexpr long long FRAME_MS = 30;
constexpr int NO_PENDING_KEY = -1;
constexpr int NO_ROW = 0;

// Control codes write_text acts on, besides CODE_BACKSPACE (the key's code too).
constexpr unsigned char CODE_BELL = 7;
constexpr unsigned char CODE_LINE_FEED = 10;
constexpr unsigned char CODE_CARRIAGE_RETURN = 13;
constexpr unsigned char CODE_BLANK = ' ';

unsigned char cells[SCREEN_BYTES];
int current_attribute = NORMAL_ATTRIBUTE;
int cursor_x = 1;
int cursor_y = 1;
int cursor_shape = CURSOR_NORMAL;
int pending_scan_code = NO_PENDING_KEY;
const TermBackend* backend = nullptr;
void (*leave_request)() = nullptr;

// Changes the backend has not been given yet and since when; whether cells changed, a
// bell to ring after them, and the cursor the backend was last given, so that a cursor
// moved and moved back is no change.
bool unsent_changes = false;
long long oldest_unsent_ms = 0;
bool cells_changed = false;
bool bell_pending = false;
int handed_cursor_x = 0;
int handed_cursor_y = 0;
int handed_cursor_shape = -1;

// Rows that write_text drew on or ended a line on since the last clear: the exit
// banner is exactly these rows, and the backend prints them on the user's screen.
int first_written_row = NO_ROW;
int last_written_row = NO_ROW;

bool buffer_ready = false;

unsigned char* cell_at(int x, int y) { return &cells[term_cell_offset(x, y)]; }

TermScreen screen_view() { return TermScreen{cells, cursor_x, cursor_y, cursor_shape}; }

long long clock_now() { return backend != nullptr ? backend->now_ms() : 0; }

// Something the backend shows has changed.
void changed() {
    if (unsent_changes) return;
    unsent_changes = true;
    oldest_unsent_ms = clock_now();
}

bool differs_from_handed() {
    return cells_changed || bell_pending || cursor_x != handed_cursor_x ||
           cursor_y != handed_cursor_y || cursor_shape != handed_cursor_shape;
}

// The backend gets the buffer now, then the bell if one was written.
void hand_over() {
    if (backend == nullptr) return;
    unsent_changes = false;
    cells_changed = false;
    handed_cursor_x = cursor_x;
    handed_cursor_y = cursor_y;
    handed_cursor_shape = cursor_shape;
    backend->flush(screen_view());
    if (bell_pending) {
        bell_pending = false;
        backend->ring_bell();
    }
}

// Hands over what differs from what the backend has; nothing when nothing does.
void hand_over_changes() {
    if (differs_from_handed()) {
        hand_over();
    } else {
        unsent_changes = false;
    }
}

// At the end of every drawing operation: changes a frame old go to the backend.
void after_drawing() {
    if (unsent_changes && backend != nullptr && clock_now() - oldest_unsent_ms >= FRAME_MS)
        hand_over_changes();
}

void set_cell(unsigned char* cell, unsigned char code, int attribute) {
    const unsigned char attribute_byte = static_cast<unsigned char>(attribute);
    if (cell[TERM_CODE_BYTE] == code && cell[TERM_ATTRIBUTE_BYTE] == attribute_byte) return;
    cell[TERM_CODE_BYTE] = code;
    cell[TERM_ATTRIBUTE_BYTE] = attribute_byte;
    cells_changed = true;
    changed();
}

void set_cursor(int x, int y) {
    if (x == cursor_x && y == cursor_y) return;
    cursor_x = x;
    cursor_y = y;
    changed();
}

void blank_cells(unsigned char* cell, int count) {
    for (int i = 0; i < count; ++i, cell += TERM_CELL_BYTES) {
        set_cell(cell, CODE_BLANK, current_attribute);
    }
}

void blank_buffer() {
    blank_cells(cells, SCREEN_COLUMNS * SCREEN_ROWS);
    set_cursor(1, 1);
    first_written_row = NO_ROW;
    last_written_row = NO_ROW;
}

// The buffer starts blank in the normal attribute even before a backend is attached.
void ensure_buffer() {
    if (buffer_ready) return;
    buffer_ready = true;
    int saved = current_attribute;
    current_attribute = NORMAL_ATTRIBUTE;
    blank_buffer();
    current_attribute = saved;
}

void mark_row_written(int y) {
    if (first_written_row == NO_ROW || y < first_written_row) first_written_row = y;
    if (y > last_written_row) last_written_row = y;
}

void scroll_up_one_row() {
    constexpr int ROW_BYTES = SCREEN_COLUMNS * TERM_CELL_BYTES;
    std::memmove(cells, cells + ROW_BYTES, SCREEN_BYTES - ROW_BYTES);
    cells_changed = true;
    changed();
    blank_cells(cell_at(1, SCREEN_ROWS), SCREEN_COLUMNS);
    // The written rows moved up with the text; a row scrolled off is gone.
    if (first_written_row != NO_ROW) {
        first_written_row = first_written_row > 1 ? first_written_row - 1 : 1;
        last_written_row = last_written_row > 1 ? last_written_row - 1 : NO_ROW;
        if (last_written_row == NO_ROW) first_written_row = NO_ROW;
    }
}

void line_feed() {
    mark_row_written(cursor_y);
    if (cursor_y == SCREEN_ROWS) {
        scroll_up_one_row();
    } else {
        set_cursor(cursor_x, cursor_y + 1);
    }
}

void put_code(unsigned char code) {
    switch (code) {
    case CODE_BELL:
        bell_pending = true;
        changed();
        return;
    case CODE_BACKSPACE:
        if (cursor_x > 1) set_cursor(cursor_x - 1, cursor_y);
        return;
    case CODE_LINE_FEED: line_feed(); return;
    case CODE_CARRIAGE_RETURN: set_cursor(1, cursor_y); return;
    default: break;
    }
    set_cell(cell_at(cursor_x, cursor_y), code, current_attribute);
    mark_row_written(cursor_y);
    if (cursor_x < SCREEN_COLUMNS) {
        set_cursor(cursor_x + 1, cursor_y);
    } else {
        set_cursor(1, cursor_y);
        line_feed();
    }
}

bool rect_inside_screen(int left, int top, int right, int bottom) {
    return 1 <= left && left <= right && right <= SCREEN_COLUMNS && 1 <= top && top <= bottom &&
           bottom <= SCREEN_ROWS;
}

// The first row of the exit banner and its last: rows that held no text but were ended
// with a line feed (the banner's empty rows) count as written.
void written_rows(int* first, int* last) {
    if (first_written_row == NO_ROW) {
        *first = 1;
        *last = 0;
        return;
    }
    *first = first_written_row;
    *last = last_written_row;
}

}  // namespace

// Every mode is the 80x25 colour text mode here, the only one the program asks for.
void set_text_mode(int /*mode*/) {
    ensure_buffer();
    current_attribute = NORMAL_ATTRIBUTE;
}

void clear_screen() {
    ensure_buffer();
    blank_buffer();
    after_drawing();
}

void set_cursor_shape(int shape) {
    ensure_buffer();
    if (shape < CURSOR_HIDDEN || shape > LAST_CURSOR_SHAPE) return;
    if (shape != cursor_shape) changed();
    cursor_shape = shape;
    after_drawing();
}

void goto_xy(int x, int y) {
    ensure_buffer();
    if (x < 1 || x > SCREEN_COLUMNS || y < 1 || y > SCREEN_ROWS) return;
    set_cursor(x, y);
    after_drawing();
}

void write_text(const char* text) {
    ensure_buffer();
    if (text == nullptr) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        put_code(*p);
    }
    after_drawing();
}

int write_format(const char* format, ...) {
    ensure_buffer();
    va_list values;
    va_start(values, format);
    va_list measuring;
    va_copy(measuring, values);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        va_end(values);
        return length;
    }
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, values);
    va_end(values);
    write_text(text.data());
    return length;
}

void set_attribute(int attribute) {
    ensure_buffer();
    current_attribute = attribute & 0xFF;
}

void set_foreground(int colour) {
    ensure_buffer();
    current_attribute = (current_attribute & TERM_BACKGROUND_MASK) |
                        (colour & (TERM_FOREGROUND_MASK | TERM_BLINK_BIT));
}

void set_background(int colour) {
    ensure_buffer();
    current_attribute = (current_attribute & (TERM_FOREGROUND_MASK | TERM_BLINK_BIT)) |
                        ((colour << TERM_BACKGROUND_SHIFT) & TERM_BACKGROUND_MASK);
}

void clear_to_eol() {
    ensure_buffer();
    blank_cells(cell_at(cursor_x, cursor_y), SCREEN_COLUMNS - cursor_x + 1);
    after_drawing();
}

void save_rect(int left, int top, int right, int bottom, unsigned char* buffer) {
    ensure_buffer();
    if (!rect_inside_screen(left, top, right, bottom)) return;
    const int row_bytes = (right - left + 1) * TERM_CELL_BYTES;
    for (int y = top; y <= bottom; ++y) {
        std::memcpy(buffer, cell_at(left, y), row_bytes);
        buffer += row_bytes;
    }
}

void restore_rect(int left, int top, int right, int bottom, const unsigned char* buffer) {
    ensure_buffer();
    if (!rect_inside_screen(left, top, right, bottom)) return;
    const int row_bytes = (right - left + 1) * TERM_CELL_BYTES;
    for (int y = top; y <= bottom; ++y) {
        if (std::memcmp(cell_at(left, y), buffer, row_bytes) != 0) {
            std::memcpy(cell_at(left, y), buffer, row_bytes);
            cells_changed = true;
            changed();
        }
        buffer += row_bytes;
    }
    after_drawing();
}

int read_key() {
    ensure_buffer();
    if (pending_scan_code != NO_PENDING_KEY) {
        int scan_code = pending_scan_code;
        pending_scan_code = NO_PENDING_KEY;
        return scan_code;
    }
    // Without a keyboard every wait gives up as if Esc was pressed.
    if (backend == nullptr) return CODE_ESC;
    hand_over();
    int key = backend->read_key(screen_view());
    if (key == TERM_LEAVE_REQUEST) {
        if (leave_request != nullptr) leave_request();
        return CODE_ESC;
    }
    if (key >= TERM_EXTENDED_KEY) {
        pending_scan_code = (key - TERM_EXTENDED_KEY) & 0xFF;
        return CODE_EXTENDED;
    }
    return key & 0xFF;
}

void read_line(unsigned char* buffer) {
    ensure_buffer();
    const int maximum = buffer[LINE_MAXIMUM_BYTE];
    int count = 0;
    unsigned char* text = buffer + LINE_TEXT_START;
    for (;;) {
        int key = read_key();
        if (key == CODE_ENTER) break;
        bool erase = key == CODE_BACKSPACE;
        if (key == CODE_EXTENDED) {
            if (read_key() != SCAN_LEFT) continue;
            erase = true;
        }
        if (erase) {
            if (count > 0) {
                write_text("\b \b");
                --count;
            }
            continue;
        }
        if (count < maximum - 1) {
            const char echo[2] = {static_cast<char>(key), 0};
            write_text(echo);
            text[count++] = static_cast<unsigned char>(key);
        }
    }
    text[count] = 0;
    buffer[LINE_COUNT_BYTE] = static_cast<unsigned char>(count);
}

void get_console_state(ConsoleState* state) {
    ensure_buffer();
    state->attribute = current_attribute;
    state->x = cursor_x;
    state->y = cursor_y;
}

int cursor_row() {
    ensure_buffer();
    return cursor_y;
}

bool console_open(const TermBackend* term_backend) {
    buffer_ready = true;
    current_attribute = NORMAL_ATTRIBUTE;
    blank_buffer();
    cursor_shape = CURSOR_NORMAL;
    pending_scan_code = NO_PENDING_KEY;
    backend = nullptr;
    unsent_changes = false;
    cells_changed = false;
    bell_pending = false;
    handed_cursor_shape = -1;
    if (term_backend == nullptr || !term_backend->start()) return false;
    backend = term_backend;
    return true;
}

void console_close() {
    if (backend == nullptr) return;
    int first = 0;
    int last = 0;
    written_rows(&first, &last);
    const TermBackend* closing = backend;
    backend = nullptr;
    closing->stop(screen_view(), first, last);
}

void console_on_leave_request(void (*leave)()) { leave_request = leave; }

void console_flush() {
    ensure_buffer();
    if (unsent_changes && backend != nullptr) hand_over_changes();
}

void console_suspend() {
    ensure_buffer();
    if (backend == nullptr) return;
    hand_over();
    backend->suspend();
}

void console_resume() {
    ensure_buffer();
    if (backend != nullptr) backend->resume(screen_view());
}

const unsigned char* console_cells() {
    ensure_buffer();
    return cells;
}

int console_attribute() { return current_attribute; }

int console_cursor_shape() { return cursor_shape; }
