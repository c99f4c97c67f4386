// The scripted backend for tests: keys come from a queue, nothing is shown, the screen
// is kept at every key read, and a test that waits for a key it never queued stops at
// once with the screen it stopped on.
#include "tests/support/script_console.h"

#include "platform/cp437.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "ui/console.h"

namespace {

// Stands in for the terminal behind the console, so that a test can drive the program without one.
// The console works through a table of functions over the process-wide state kept here: keys are
// taken from a queue, and each key read leaves a copy of the screen before its key is handed out.
// script_console_open resets that state before it opens the console, so keys or a hook set earlier
// are lost. The test then looks at the snapshots, the counters or the live cells.
std::deque<int> queued_keys;
std::vector<ScreenSnapshot> snapshots;
void (*key_read_hook)() = nullptr;
int suspend_count = 0;
bool suspended = false;
int flush_count = 0;
int bell_count = 0;
long long clock_ms = 0;

bool script_start() { return true; }

void script_flush(const TermScreen&) { ++flush_count; }

int script_read_key(const TermScreen& screen) {
    // The cells are copied, since the screen goes on changing after this read.
    snapshots.push_back({std::vector<unsigned char>(screen.cells, screen.cells + SCREEN_BYTES),
                         screen.cursor_x, screen.cursor_y, screen.cursor_shape});
    // The hook runs before the queue is tested, so it may still queue the key this read is about
    // to take.
    if (key_read_hook != nullptr) key_read_hook();
    if (queued_keys.empty()) {
        std::fprintf(stderr,
                     "script console: the program waited for a key but none was queued; "
                     "screen at that moment:\n%s",
                     screen_dump().c_str());
        std::fflush(stderr);
        std::abort();
    }
    int key = queued_keys.front();
    queued_keys.pop_front();
    return key;
}

void script_suspend() { suspended = true; }

void script_resume(const TermScreen&) {
    // Only a resume that follows a suspend counts; one without it leaves the count alone.
    if (suspended) ++suspend_count;
    suspended = false;
}

void script_stop(const TermScreen&, int, int) {}

void script_ring_bell() { ++bell_count; }

long long script_now_ms() { return clock_ms; }

const TermBackend script_backend = {script_start,  script_flush, script_read_key,  script_suspend,
                                    script_resume, script_stop,  script_ring_bell, script_now_ms};

int cell_byte(int x, int y, int which) {
    // -1 cannot be mistaken for a cell's byte, which is 0 to 255, and lets row_text stop at the
    // screen's edge.
    if (x < 1 || x > SCREEN_COLUMNS || y < 1 || y > SCREEN_ROWS) return -1;
    return console_cells()[term_cell_offset(x, y) + which];
}

}  // namespace

bool script_console_open(const std::vector<int>& keys) {
    // The old run's state goes before console_open, so backend calls made while opening count
    // toward the new run.
    queued_keys.assign(keys.begin(), keys.end());
    snapshots.clear();
    key_read_hook = nullptr;
    suspend_count = 0;
    suspended = false;
    flush_count = 0;
    bell_count = 0;
    clock_ms = 0;
    return console_open(&script_backend);
}

void script_console_add_keys(const std::vector<int>& keys) {
    queued_keys.insert(queued_keys.end(), keys.begin(), keys.end());
}

void script_console_set_keys(const std::vector<int>& keys) {
    queued_keys.assign(keys.begin(), keys.end());
}

void script_console_close() {
    console_close();
    // Only the queue is emptied; snapshots and counters stay readable until the next open.
    queued_keys.clear();
}

int script_keys_left() { return static_cast<int>(queued_keys.size()); }

int script_suspend_count() { return suspend_count; }

int script_flush_count() { return flush_count; }

int script_bell_count() { return bell_count; }

void script_advance_clock(long long ms) { clock_ms += ms; }

const std::vector<ScreenSnapshot>& script_snapshots() { return snapshots; }

std::string snapshot_row(const ScreenSnapshot& shot, int y, int from, int to) {
    std::string text;
    for (int x = from; x <= to; ++x)
        text += static_cast<char>(shot.cells[term_cell_offset(x, y) + TERM_CODE_BYTE]);
    return text;
}

int snapshot_attr(const ScreenSnapshot& shot, int x, int y) {
    return shot.cells[term_cell_offset(x, y) + TERM_ATTRIBUTE_BYTE];
}

void script_on_key_read(void (*hook)()) { key_read_hook = hook; }

int cell_char(int x, int y) { return cell_byte(x, y, TERM_CODE_BYTE); }

int cell_attr(int x, int y) { return cell_byte(x, y, TERM_ATTRIBUTE_BYTE); }

std::string row_text(int y, int from, int to) {
    std::string text;
    for (int x = from; x <= to; ++x) {
        int code = cell_char(x, y);
        // Past the right edge the text ends early; a `from` below 1 gives an empty text.
        if (code < 0) break;
        text.push_back(static_cast<char>(code));
    }
    return text;
}

std::string screen_dump() {
    std::string dump;
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        std::string row = row_text(y);
        for (char& c : row) {
            // Control codes would garble a failure message; show them as dots.
            if (static_cast<unsigned char>(c) < 0x20) c = '.';
        }
        char label[8];
        std::snprintf(label, sizeof label, "%2d|", y);
        dump += label;
        dump += row;
        dump += "|\n";
    }
    return dump;
}

std::vector<int> progress_marks() {
    constexpr int BAR_ROW = 19;
    constexpr int FIRST_MARK_COLUMN = 26;
    constexpr int LAST_MARK_COLUMN = 54;
    // Goes through unsigned char because cell_char gives 0 to 255, and a code above 127 held in a
    // signed char would be negative and never match.
    constexpr int MARK = static_cast<unsigned char>(CP437_DARK_SHADE);
    std::vector<int> columns;
    for (int x = FIRST_MARK_COLUMN; x <= LAST_MARK_COLUMN; ++x)
        if (cell_char(x, BAR_ROW) == MARK) columns.push_back(x);
    return columns;
}
