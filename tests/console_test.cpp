// The console's cell buffer and its operations: writing, wrapping and scrolling, the
// colour arithmetic, rectangles, keys and line input, and what reaches the backend.
#include "ui/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/script_console.h"

namespace {

// Draws a distinct character and attribute into every cell, so a copy can be traced.
void fill_pattern() {
    // Coordinates are one-based, as in the console's own calls. The last write, at column 80 of
    // row 25, wraps and scrolls the screen up one row, so the tests compare with a snapshot taken
    // after the fill, not with this formula.
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            goto_xy(x, y);
            // The sum runs from 2 to 105, so the attribute is never zero and the blink bit stays
            // clear. Neighbouring columns differ by seven letters and neighbouring rows by one,
            // which makes a copy shifted by a cell or a row show up.
            set_attribute((x + y) & 0x7F);
            const char text[2] = {static_cast<char>('A' + (x * 7 + y) % 26), 0};
            write_text(text);
        }
    }
}

// Copies the cells instead of keeping the pointer, so the snapshot stays as it was while the test
// goes on drawing.
std::vector<unsigned char> all_cells() {
    return std::vector<unsigned char>(console_cells(), console_cells() + SCREEN_BYTES);
}

// A backend that records what the console asks of it, for the order of flushes, reads,
// suspends and the banner rows handed over on close.
struct Recording {
    // Each callback appends its name and a space, so one string comparison checks which calls were
    // made, how often and in what order. Expected strings need the trailing space.
    std::string events;
    std::vector<int> keys;
    std::string row1_at_read;  // the first cells of row 1 as the backend saw them at a read
    // Minus one means that the callback has not run. Close reports 1 and 0 when nothing was
    // written, so zero could not serve as that mark.
    int stop_first = -1;
    int stop_last = -1;
    int stop_cursor_x = -1;
    int stop_cursor_y = -1;
    int flushed_shape = -1;
};
// The backend is a table of plain functions without a context argument, so the callbacks and the
// tests share this one object.
Recording recording;

bool recording_start() {
    recording.events += "start ";
    return true;
}
void recording_flush(const TermScreen& screen) {
    recording.events += "flush ";
    recording.flushed_shape = screen.cursor_shape;
}
int recording_read_key(const TermScreen& screen) {
    recording.events += "read ";
    // Holds only the latest read: the text of an earlier one is dropped first.
    recording.row1_at_read.clear();
    for (int x = 0; x < 5; ++x)
        recording.row1_at_read.push_back(static_cast<char>(screen.cells[x * 2]));
    // An exhausted script answers Esc, so a test may read once more than it has keys and neither
    // hangs nor touches an empty vector.
    if (recording.keys.empty()) return KEY_ESC;
    int key = recording.keys.front();
    recording.keys.erase(recording.keys.begin());
    return key;
}
void recording_suspend() { recording.events += "suspend "; }
void recording_resume(const TermScreen&) { recording.events += "resume "; }
void recording_stop(const TermScreen& screen, int first_row, int last_row) {
    recording.events += "stop ";
    recording.stop_first = first_row;
    recording.stop_last = last_row;
    recording.stop_cursor_x = screen.cursor_x;
    recording.stop_cursor_y = screen.cursor_y;
}
void recording_ring_bell() { recording.events += "bell "; }
// The clock stands still, so no change ever grows a frame old. The flushes in the event string
// therefore come from explicit causes such as a key wait or a suspend, not from elapsed time.
long long recording_now_ms() { return 0; }
// The entries are matched to the fields of TermBackend by position, so their order must follow
// that struct.
const TermBackend recording_backend = {recording_start,     recording_flush,  recording_read_key,
                                       recording_suspend,   recording_resume, recording_stop,
                                       recording_ring_bell, recording_now_ms};
bool refusing_start() { return false; }
const TermBackend refusing_backend = {refusing_start,      recording_flush,  recording_read_key,
                                      recording_suspend,   recording_resume, recording_stop,
                                      recording_ring_bell, recording_now_ms};

// The record is reset and the keys are set before opening, because opening already calls the
// backend and adds "start ". A failed ASSERT here returns only from this helper; the calling test
// goes on.
void open_recording(const std::vector<int>& keys = {}) {
    recording = Recording{};
    recording.keys = keys;
    ASSERT_TRUE(console_open(&recording_backend));
}

class ConsoleTest : public ::testing::Test {
protected:
    // Runs after each test, even one that an ASSERT left early, so a console still open does not
    // reach the next test.
    void TearDown() override { script_console_close(); }
};

TEST_F(ConsoleTest, OpenStartsBlankInNormalAttributeWithNormalCursor) {
    script_console_open();
    // The first session is made dirty on purpose, in its cells, attribute, cursor position and
    // cursor shape, so that the second open has something to reset.
    fill_pattern();
    set_cursor_shape(CURSOR_HIDDEN);
    script_console_open();
    // A cell is two bytes, the character at the even offset and the attribute at the odd one.
    // ASSERT stops at the first wrong cell instead of reporting thousands.
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        ASSERT_EQ(console_cells()[i], ' ') << "cell " << i / 2;
        ASSERT_EQ(console_cells()[i + 1], NORMAL_ATTRIBUTE) << "cell " << i / 2;
    }
    ConsoleState state;
    get_console_state(&state);
    EXPECT_EQ(state.attribute, NORMAL_ATTRIBUTE);
    EXPECT_EQ(state.x, 1);
    EXPECT_EQ(state.y, 1);
    EXPECT_EQ(console_cursor_shape(), CURSOR_NORMAL);
}

TEST_F(ConsoleTest, OpenFailsWhenTheBackendCannotStart) {
    EXPECT_FALSE(console_open(&refusing_backend));
    EXPECT_FALSE(console_open(nullptr));
}

// One row starts at column 79 of row 3 and writes "abc": a and b fill columns 79 and 80, the
// cursor wraps to column 1 of row 4, c lands there, and the cursor ends at 2,4. Many expected
// strings end in a blank to show that nothing was drawn beyond the text.
struct WriteCase {
    const char* name;
    int start_x, start_y;
    const char* text;
    int end_x, end_y;
    int check_x, check_y;  // where the expected characters begin
    const char* expected;
};

TEST_F(ConsoleTest, WriteTextDrawsWrapsAndActsOnControlCodes) {
    // clang-format off
    const WriteCase cases[] = {
        {"plain text", 1, 1, "Hello", 6, 1, 1, 1, "Hello "},
        {"wraps after column 80", 79, 3, "abc", 2, 4, 79, 3, "ab"},
        {"wrapped part at column 1", 79, 3, "abc", 2, 4, 1, 4, "c "},
        {"last column moves to next row", 80, 2, "x", 1, 3, 80, 2, "x"},
        {"bell is not drawn", 1, 1, "a\ab", 3, 1, 1, 1, "ab "},
        {"backspace moves one left", 1, 1, "ab\bc", 3, 1, 1, 1, "ac "},
        {"backspace stops at column 1", 1, 5, "\b\bz", 2, 5, 1, 5, "z "},
        {"carriage return to column 1", 4, 6, "abc\rX", 2, 6, 1, 6, "X  abc"},
        {"line feed only moves down", 5, 2, "a\nb", 7, 3, 6, 3, "b"},
        {"line feed leaves column", 5, 2, "a\nb", 7, 3, 5, 2, "a "},
        {"crlf starts next line", 5, 2, "a\r\nb", 2, 3, 1, 3, "b "},
        {"escape is drawn as a glyph", 1, 1, "\x1b!", 3, 1, 1, 1, "\x1b!"},
        {"tab is drawn as a glyph", 1, 1, "\t", 2, 1, 1, 1, "\t"},
        {"high codes are drawn", 1, 1, "\xdb\xc4\xb0", 4, 1, 1, 1, "\xdb\xc4\xb0"},
    };
    // clang-format on
    for (const WriteCase& c : cases) {
        // A fresh console for each case, since the expected blanks rely on an empty screen.
        script_console_open();
        goto_xy(c.start_x, c.start_y);
        write_text(c.text);
        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.x, c.end_x) << c.name;
        EXPECT_EQ(state.y, c.end_y) << c.name;
        std::string expected = c.expected;
        // The last column is inclusive, hence the minus one: six expected characters from column 1
        // are read from columns 1 to 6.
        EXPECT_EQ(row_text(c.check_y, c.check_x, c.check_x + static_cast<int>(expected.size()) - 1),
                  expected)
            << c.name;
    }
}

TEST_F(ConsoleTest, WritesUseTheCurrentAttribute) {
    script_console_open();
    set_attribute(0x1E);
    write_text("ab");
    set_attribute(0x4F);
    write_text("c");
    EXPECT_EQ(cell_attr(1, 1), 0x1E);
    EXPECT_EQ(cell_attr(2, 1), 0x1E);
    EXPECT_EQ(cell_attr(3, 1), 0x4F);
    // The cell after the text keeps the attribute from opening, so a write colours only the cells
    // it draws.
    EXPECT_EQ(cell_attr(4, 1), NORMAL_ATTRIBUTE);
}

TEST_F(ConsoleTest, PastTheLastRowTheScreenScrollsUpWithABlankRowInCurrentAttribute) {
    struct ScrollCase {
        const char* name;
        int start_x;
        const char* text;
        int end_x;
        const char* new_last_row;  // row 25 after the scroll, from column 1
    };
    // clang-format off
    const ScrollCase cases[] = {
        {"line feed on the last row", 1, "\n", 1, "   "},
        {"crlf on the last row", 3, "\r\nok", 3, "ok "},
        {"wrap after the last cell", 80, "q", 1, "   "},
        {"wrap then more text", 80, "qrs", 3, "rs "},
    };
    // clang-format on
    for (const ScrollCase& c : cases) {
        script_console_open();
        fill_pattern();
        const std::vector<unsigned char> before = all_cells();
        // Set after the fill, which changes the attribute for every cell it draws.
        set_attribute(0x2A);
        goto_xy(c.start_x, SCREEN_ROWS);
        write_text(c.text);
        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.x, c.end_x) << c.name;
        EXPECT_EQ(state.y, SCREEN_ROWS) << c.name;
        // Row 2 moved to row 1, and so on; old row 25 is now row 24.
        const int row_bytes = SCREEN_COLUMNS * 2;
        // Compares new rows 1 to 23 with old rows 2 to 24. Row 24 is left out because the cases
        // that start at column 80 draw a q into the old last row before it moves up.
        for (int y = 1; y <= SCREEN_ROWS - 2; ++y) {
            EXPECT_TRUE(std::equal(before.begin() + y * row_bytes,
                                   before.begin() + (y + 1) * row_bytes,
                                   console_cells() + (y - 1) * row_bytes))
                << c.name << ": row " << y;
        }
        std::string expected = c.new_last_row;
        EXPECT_EQ(row_text(SCREEN_ROWS, 1, static_cast<int>(expected.size())), expected) << c.name;
        // Covers the whole row, because the blanks brought in by the scroll and the text written
        // after it must carry the same attribute.
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            EXPECT_EQ(cell_attr(x, SCREEN_ROWS), 0x2A) << c.name << ": column " << x;
        }
    }
}

TEST_F(ConsoleTest, ColourArithmetic) {
    // The foreground cases follow (start & 0x70) | (colour & 0x8F): 0xF7 with colour 2 gives 0x70
    // | 0x02 = 0x72, which also drops the old blink bit. The background cases follow (start &
    // 0x8F) | ((colour & 7) << 4): 0x8E with colour 1 gives 0x8E | 0x10 = 0x9E, blink kept.
    struct ColourCase {
        const char* name;
        int start;
        bool foreground;  // else background
        int colour;
        int expected;
    };
    // clang-format off
    const ColourCase cases[] = {
        {"foreground keeps background", 0x70, true, 11, 0x7B},
        {"foreground replaces foreground", 0x1F, true, 4, 0x14},
        {"foreground carries blink", 0x07, true, 0x8E, 0x8E},
        {"foreground clears old blink", 0xF7, true, 2, 0x72},
        {"foreground drops bits 4-6", 0x00, true, 0x7F, 0x0F},
        {"background keeps foreground", 0x0B, false, 7, 0x7B},
        {"background keeps blink", 0x8E, false, 1, 0x9E},
        {"background drops its bright bit", 0x0E, false, 9, 0x1E},
        {"background zero", 0x7F, false, 0, 0x0F},
    };
    // clang-format on
    script_console_open();
    // One console serves all cases, because each sets the complete attribute before changing part
    // of it.
    for (const ColourCase& c : cases) {
        set_attribute(c.start);
        if (c.foreground) {
            set_foreground(c.colour);
        } else {
            set_background(c.colour);
        }
        EXPECT_EQ(console_attribute(), c.expected) << c.name;
    }
}

TEST_F(ConsoleTest, TextModeRestoresTheNormalAttribute) {
    script_console_open();
    set_attribute(0x9F);
    set_text_mode(COLOUR_TEXT_MODE);
    EXPECT_EQ(console_attribute(), NORMAL_ATTRIBUTE);
}

TEST_F(ConsoleTest, ClearScreenBlanksEverythingInCurrentAttribute) {
    script_console_open();
    fill_pattern();
    set_attribute(0x4F);
    clear_screen();
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        ASSERT_EQ(console_cells()[i], ' ') << "cell " << i / 2;
        ASSERT_EQ(console_cells()[i + 1], 0x4F) << "cell " << i / 2;
    }
    // The fill leaves the cursor on row 25, so finding it on row 1 shows that the clear moved it
    // home.
    EXPECT_EQ(cursor_row(), 1);
    ConsoleState state;
    get_console_state(&state);
    EXPECT_EQ(state.x, 1);
}

TEST_F(ConsoleTest, ClearToEndOfLineBlanksFromTheCursorAndKeepsIt) {
    struct EolCase {
        int x;
    };
    // The first column blanks the whole row, the last one a single cell, and 40 splits the row in
    // two.
    for (const EolCase c : {EolCase{1}, EolCase{40}, EolCase{80}}) {
        script_console_open();
        fill_pattern();
        const std::vector<unsigned char> before = all_cells();
        set_attribute(0x1E);
        goto_xy(c.x, 3);
        clear_to_eol();
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            // Byte offset of column x in row 3: two full rows come before it, so column 1 is at
            // 320 and column 80 at 478.
            const int index = (2 * SCREEN_COLUMNS + x - 1) * 2;
            if (x < c.x) {
                EXPECT_EQ(cell_char(x, 3), before[index]) << "from " << c.x << ", column " << x;
                EXPECT_EQ(cell_attr(x, 3), before[index + 1]) << "from " << c.x << ", column " << x;
            } else {
                EXPECT_EQ(cell_char(x, 3), ' ') << "from " << c.x << ", column " << x;
                EXPECT_EQ(cell_attr(x, 3), 0x1E) << "from " << c.x << ", column " << x;
            }
        }
        // Offset 480 is the start of row 4. Blanking that ran past column 80 would show here.
        EXPECT_TRUE(std::equal(before.begin() + 3 * 160, before.end(), console_cells() + 3 * 160))
            << "rows below touched, from " << c.x;
        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.x, c.x);
        EXPECT_EQ(state.y, 3);
    }
}

TEST_F(ConsoleTest, GotoIgnoresPositionsOffTheScreen) {
    struct GotoCase {
        int x, y;
        bool moves;
    };
    // clang-format off
    const GotoCase cases[] = {
        {1, 1, true},   {80, 25, true},  {0, 5, false},   {81, 5, false},
        {5, 0, false},  {5, 26, false},  {-3, -3, false}, {40, 13, true},
    };
    // clang-format on
    script_console_open();
    for (const GotoCase& c : cases) {
        // Parks the cursor at a known place inside the screen, so a refused move can be told from
        // a clamped one: 81,5 must leave it at 7,9 and not at 80,5.
        goto_xy(7, 9);
        goto_xy(c.x, c.y);
        ConsoleState state;
        get_console_state(&state);
        const int want_x = c.moves ? c.x : 7;
        const int want_y = c.moves ? c.y : 9;
        EXPECT_EQ(state.x, want_x) << "goto " << c.x << "," << c.y;
        EXPECT_EQ(state.y, want_y) << "goto " << c.x << "," << c.y;
        EXPECT_EQ(cursor_row(), want_y) << "goto " << c.x << "," << c.y;
    }
}

TEST_F(ConsoleTest, CursorShapeTakesOnlyTheThreeShapes) {
    script_console_open();
    // Hidden comes first because opening already sets the normal shape, so each step is a real
    // change.
    for (int shape : {CURSOR_HIDDEN, CURSOR_SOLID, CURSOR_NORMAL}) {
        set_cursor_shape(shape);
        EXPECT_EQ(console_cursor_shape(), shape);
    }
    // The values 3 and -1 must keep the shape set last, so a shape other than the default is set
    // first.
    set_cursor_shape(CURSOR_SOLID);
    set_cursor_shape(3);
    set_cursor_shape(-1);
    EXPECT_EQ(console_cursor_shape(), CURSOR_SOLID);
}

TEST_F(ConsoleTest, SaveRectCopiesRowByRowAndRestoreRectPutsItBack) {
    script_console_open();
    fill_pattern();
    const std::vector<unsigned char> before = all_cells();
    // The rectangle touches the last column and the last row, which checks that both far edges are
    // inclusive.
    const int left = 78, top = 23, right = 80, bottom = 25;
    // The caller provides the room: columns times rows times two bytes, here 18.
    unsigned char saved[3 * 3 * 2];
    save_rect(left, top, right, bottom, saved);
    int i = 0;
    for (int y = top; y <= bottom; ++y) {
        // The saved bytes run left to right, then top to bottom, with no gap between rows, so i
        // simply advances by one cell.
        for (int x = left; x <= right; ++x, i += 2) {
            EXPECT_EQ(saved[i], cell_char(x, y)) << x << "," << y;
            EXPECT_EQ(saved[i + 1], cell_attr(x, y)) << x << "," << y;
        }
    }
    // No cell of the pattern has attribute zero, so after this clear each restored cell differs
    // from its surroundings at least in its attribute.
    set_attribute(0x00);
    clear_screen();
    restore_rect(left, top, right, bottom, saved);
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            const int index = ((y - 1) * SCREEN_COLUMNS + x - 1) * 2;
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            EXPECT_EQ(cell_char(x, y), inside ? before[index] : ' ') << x << "," << y;
            EXPECT_EQ(cell_attr(x, y), inside ? before[index + 1] : 0x00) << x << "," << y;
        }
    }
}

TEST_F(ConsoleTest, RectanglesOutsideTheScreenOrReversedCopyNothing) {
    // Corners are one-based and inclusive, so 5,5,5,5 is one valid cell. A rectangle that is
    // partly outside is refused whole, not clipped: 1,1,81,5 copies nothing at all.
    struct RectCase {
        int left, top, right, bottom;
        bool copies;
    };
    // clang-format off
    const RectCase cases[] = {
        {1, 1, 80, 25, true},  {80, 25, 80, 25, true}, {5, 5, 5, 5, true},
        {0, 1, 5, 5, false},   {1, 0, 5, 5, false},    {1, 1, 81, 5, false},
        {1, 1, 5, 26, false},  {6, 1, 5, 5, false},    {1, 6, 5, 5, false},
        {-2, -2, -1, -1, false},
    };
    // clang-format on
    constexpr unsigned char SENTINEL = 0xEE;
    for (const RectCase& c : cases) {
        script_console_open();
        fill_pattern();
        const std::vector<unsigned char> before = all_cells();
        // Large enough for the full-screen case. The pattern holds only capitals, blanks and
        // attributes below 0x80, so a copied byte can never look like the sentinel.
        std::vector<unsigned char> buffer(SCREEN_BYTES, SENTINEL);
        save_rect(c.left, c.top, c.right, c.bottom, buffer.data());
        const bool buffer_untouched = std::all_of(buffer.begin(), buffer.end(),
                                                  [](unsigned char b) { return b == SENTINEL; });
        EXPECT_EQ(buffer_untouched, !c.copies)
            << "save " << c.left << "," << c.top << "," << c.right << "," << c.bottom;

        // Character 1 does not occur in the pattern, so even a single restored cell makes the
        // screen differ from the snapshot.
        std::vector<unsigned char> source(SCREEN_BYTES, 0x01);
        restore_rect(c.left, c.top, c.right, c.bottom, source.data());
        EXPECT_EQ(all_cells() == before, !c.copies)
            << "restore " << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

TEST_F(ConsoleTest, ReadKeyGivesZeroThenTheScanCodeOfAnExtendedKey) {
    // Six keys give eight reads: an extended key takes two, first 0 and then its scan code, while
    // a plain key takes one. Codes such as 3, 27 and 0xE1 pass through unchanged.
    script_console_open({TERM_EXTENDED_KEY + 75, 'a', 3, TERM_EXTENDED_KEY + 134, 27, 0xE1});
    const int expected[] = {0, 75, 'a', 3, 0, 134, 27, 0xE1};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        EXPECT_EQ(read_key(), expected[i]) << "read " << i;
    }
    EXPECT_EQ(script_keys_left(), 0);
}

TEST_F(ConsoleTest, OpeningAgainDropsAPendingScanCode) {
    script_console_open({TERM_EXTENDED_KEY + 72});
    // Reads only the leading zero, which leaves scan code 72 pending when the console is opened
    // again.
    EXPECT_EQ(read_key(), 0);
    script_console_open({'z'});
    EXPECT_EQ(read_key(), 'z');
}

TEST_F(ConsoleTest, TheBackendIsFlushedBeforeEveryBlockingRead) {
    open_recording({TERM_EXTENDED_KEY + 80, 'k'});
    write_text("Hi");
    set_cursor_shape(CURSOR_SOLID);
    EXPECT_EQ(read_key(), 0);
    // The backend saw the text at the moment of the read, before the key was returned, so a user
    // would see a prompt before having to answer it.
    EXPECT_EQ(recording.row1_at_read.substr(0, 2), "Hi");
    EXPECT_EQ(recording.flushed_shape, CURSOR_SOLID);
    EXPECT_EQ(read_key(), 80);  // pending: no wait, so no flush either
    EXPECT_EQ(read_key(), 'k');
    // Three reads by the program make only two waits. The second flush happens although nothing
    // was drawn since the first, so a wait hands over the screen in any case.
    EXPECT_EQ(recording.events, "start flush read flush read ");
    console_close();
}

TEST_F(ConsoleTest, SuspendFlushesFirstAndResumeFollows) {
    open_recording();
    console_suspend();
    console_resume();
    console_close();
    EXPECT_EQ(recording.events, "start flush suspend resume stop ");
}

// While the program works without waiting, what it draws reaches the backend once the
// oldest change the backend has not seen is a frame (30 ms) old; at once before a wait.
TEST_F(ConsoleTest, DrawnCellsReachTheBackendOnceAFrameOld) {
    // The steps build on each other in one session: flushes is a running total, and the clock
    // moves before the action runs. The first change comes at 0 ms, the second at 29 ms does not
    // restart the frame, and at 30 ms a mere cursor move finds the first change old enough and
    // sends it. No timer does this; it takes a console call.
    struct Step {
        const char* what;
        long long advance_ms;
        std::function<void()> act;
        int flushes;  // handed to the backend so far
    };
    // clang-format off
    const std::vector<Step> steps = {
        {"a change is not sent at once", 0, [] { write_text("a"); }, 0},
        {"nor 29 ms later", 29, [] { write_text("b"); }, 0},
        {"30 ms after the first change", 1, [] { goto_xy(5, 5); }, 1},
        {"a new change starts a new frame", 0, [] { write_text("c"); }, 1},
        {"a drawing operation sends it a frame later", 30, [] { write_text(""); }, 2},
        {"nothing unsent: nothing sent", 100, [] { goto_xy(6, 5); write_text(""); }, 2},
        {"cells put back as they are change nothing", 100,
         [] {
             unsigned char cell[2];
             // Puts back the very bytes just read, so the cell is written but its content stays
             // the same. Only a difference in content counts as unsent.
             save_rect(5, 5, 5, 5, cell);
             restore_rect(5, 5, 5, 5, cell);
         }, 2},
        {"a flush with nothing unsent sends nothing", 0, [] { console_flush(); }, 2},
        {"a flush sends a change at once", 0, [] { write_text("d"); console_flush(); }, 3},
        {"a restored rectangle that changes cells", 0,
         [] {
             // Cell 1,1 holds an a from the first step, so this is a real change and starts a new
             // frame, which the next step completes.
             unsigned char cell[2] = {'z', 0x1F};
             restore_rect(1, 1, 1, 1, cell);
         }, 3},
        {"is sent a frame later", 30, [] { clear_to_eol(); }, 4},
        {"a key wait sends at once", 0, [] { write_text("e"); read_key(); }, 5},
    };
    // clang-format on
    script_console_open({'k'});
    // The order of the list matters, because each step inherits the unsent changes and the clock
    // of those before it.
    for (const Step& step : steps) {
        script_advance_clock(step.advance_ms);
        step.act();
        EXPECT_EQ(script_flush_count(), step.flushes) << step.what;
    }
}

// Code 7 is the bell: nothing is drawn, and the bell rings once the cells drawn before
// it are on the screen.
TEST_F(ConsoleTest, TheBellRingsAfterTheCellsBeforeIt) {
    open_recording({'k'});
    write_text("a\ab");
    EXPECT_EQ(row_text(1, 1, 2), "ab");
    // Writing the bell code only notes it. The wait then flushes the cells, rings, and reads, in
    // that order.
    read_key();
    EXPECT_EQ(recording.events, "start flush bell read ");
    // The script has no key left, so this read gets Esc from the recording backend; it is here to
    // show that a bell already rung is not rung again.
    read_key();
    EXPECT_EQ(recording.events, "start flush bell read flush read ") << "one bell, rung once";
    console_close();
}

// The registered way out is a plain function without arguments, so it counts in a global that the
// test resets first.
int leave_requests = 0;
void count_leave_request() { ++leave_requests; }

// The backend's request to leave (Esc where the screen cannot be shown) goes to the way
// out the program registered; a reader that is still called after it sees Esc.
TEST_F(ConsoleTest, ALeaveRequestGoesToTheProgramsWayOut) {
    leave_requests = 0;
    // One request arrives before a way out is registered and one after. The reader gets Esc both
    // times, so registering adds a call and does not change what is read.
    open_recording({TERM_LEAVE_REQUEST, TERM_LEAVE_REQUEST});
    EXPECT_EQ(read_key(), CODE_ESC) << "no way out registered";
    EXPECT_EQ(leave_requests, 0);
    console_on_leave_request(count_leave_request);
    EXPECT_EQ(read_key(), CODE_ESC);
    EXPECT_EQ(leave_requests, 1);
    // Takes the registration back, so a later test does not call this counter.
    console_on_leave_request(nullptr);
    console_close();
}

TEST_F(ConsoleTest, ScriptCountsSuspendResumePairs) {
    script_console_open();
    console_suspend();
    console_resume();
    console_suspend();
    console_resume();
    EXPECT_EQ(script_suspend_count(), 2);
}

// The maximum includes the closing zero byte: 4 accepts three characters, and both 1 and 0 accept
// none. The echo usually ends in a blank to show that erased or refused keys left nothing on the
// screen.
struct LineCase {
    const char* name;
    int maximum;
    std::vector<int> keys;
    std::string text;
    const char* echo;  // row 5 from column 10
    int end_x;
};

TEST_F(ConsoleTest, ReadLineStoresEchoesAndErases) {
    const int ESC = 27;
    // clang-format off
    const std::vector<LineCase> cases = {
        {"plain text", 26, {'a', 'b', 'c', KEY_ENTER}, "abc", "abc ", 13},
        {"empty line", 26, {KEY_ENTER}, "", "  ", 10},
        {"backspace erases last", 26, {'a', 'b', KEY_BACKSPACE, 'c', KEY_ENTER}, "ac", "ac ", 12},
        {"left arrow erases last", 26, {'a', 'b', KEY_LEFT, KEY_ENTER}, "a", "a  ", 11},
        {"erasing an empty line does nothing", 26,
         {KEY_BACKSPACE, KEY_LEFT, 'x', KEY_ENTER}, "x", "x ", 11},
        {"other extended keys ignored", 26,
         {KEY_UP, 'a', KEY_RIGHT, KEY_F1, KEY_DOWN, KEY_ENTER}, "a", "a ", 11},
        {"plain K is a character, not the left arrow", 26, {'a', 'K', KEY_ENTER}, "aK", "aK ", 12},
        {"escape is stored and drawn", 26, {ESC, 'b', KEY_ENTER}, "\x1b" "b", "\x1b" "b ", 12},
        {"ctrl-c is stored", 26, {3, KEY_ENTER}, "\x03", "\x03 ", 11},
        {"cp437 high codes are stored", 26, {0x84, 0xE1, KEY_ENTER}, "\x84\xe1", "\x84\xe1 ", 12},
        {"keys beyond the maximum ignored", 4, {'a', 'b', 'c', 'd', 'e', KEY_ENTER}, "abc", "abc ", 13},
        {"erasing makes room again", 3, {'a', 'b', 'c', KEY_BACKSPACE, 'd', KEY_ENTER}, "ad", "ad ", 12},
        {"maximum one takes nothing", 1, {'a', KEY_ENTER}, "", " ", 10},
        {"maximum zero takes nothing", 0, {'a', KEY_ENTER}, "", " ", 10},
    };
    // clang-format on
    constexpr unsigned char SENTINEL = 0xEE;
    for (const LineCase& c : cases) {
        script_console_open(c.keys);
        set_attribute(0x1F);
        goto_xy(10, 5);
        // Byte 0 holds the maximum on entry, byte 1 receives the length, and the text follows from
        // byte 2 with a zero after it. For "abc" that is 26, 3, a, b, c, 0, and the sentinels
        // begin at byte 6.
        std::vector<unsigned char> buffer(64, SENTINEL);
        buffer[0] = static_cast<unsigned char>(c.maximum);
        read_line(buffer.data());
        EXPECT_EQ(buffer[0], c.maximum) << c.name;
        EXPECT_EQ(buffer[1], c.text.size()) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buffer[2]), c.text.size()), c.text)
            << c.name;
        // Holds for a maximum of 0 or 1 as well: the length and the zero are still written, so a
        // buffer needs at least three bytes.
        EXPECT_EQ(buffer[2 + c.text.size()], 0) << c.name;
        for (size_t i = 3 + c.text.size(); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], SENTINEL) << c.name << ": byte " << i << " written";
        }
        std::string echo = c.echo;
        // The echo starts at column 10, so its last column is 9 plus its length.
        EXPECT_EQ(row_text(5, 10, 9 + static_cast<int>(echo.size())), echo) << c.name;
        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.x, c.end_x) << c.name;
        EXPECT_EQ(state.y, 5) << c.name;
        // The line ends only at Enter, and keys refused for lack of room are consumed too, not
        // left for the next read.
        EXPECT_EQ(script_keys_left(), 0) << c.name;
    }
}

TEST_F(ConsoleTest, ReadLineEchoesInTheCurrentAttribute) {
    script_console_open({'a', 'b', KEY_BACKSPACE, KEY_ENTER});
    set_attribute(0x3E);
    goto_xy(1, 1);
    // Maximum 6 means five characters and the zero; with the two leading bytes this fills the
    // eight exactly.
    unsigned char buffer[8] = {6};
    read_line(buffer);
    EXPECT_EQ(cell_attr(1, 1), 0x3E);
    EXPECT_EQ(cell_char(2, 1), ' ');
    EXPECT_EQ(cell_attr(2, 1), 0x3E);  // the erasing blank
}

TEST_F(ConsoleTest, WriteFormatPrintsAndCountsLongTexts) {
    script_console_open();
    const std::string long_text(300, 'w');
    // The result is the full formatted length, 300 letters and two brackets, with nothing cut off.
    EXPECT_EQ(write_format("[%s]", long_text.c_str()), 302);
    EXPECT_EQ(row_text(1, 1, 2), "[w");
    ConsoleState state;
    get_console_state(&state);
    // 302 cells: three full rows of 80 and 62 more.
    EXPECT_EQ(state.y, 4);
    EXPECT_EQ(state.x, 63);
    EXPECT_EQ(cell_char(62, 4), ']');
    // The count is of characters produced, not cells drawn: 18 visible ones plus the carriage
    // return and line feed.
    EXPECT_EQ(write_format("Wavewadswitcher %s\r\n", "v1"), 20);
}

TEST_F(ConsoleTest, CloseHandsTheBackendTheRowsWrittenSinceTheLastClear) {
    // First and last are inclusive rows, and 1 to 0 is the empty range. In the banner case the
    // final line feed leaves the cursor on row 6, yet the range ends at 5: a row passed by a line
    // feed counts even when it is empty, the row where the cursor merely rests does not.
    struct BannerCase {
        const char* name;
        std::function<void()> draw;
        int first, last;
    };
    // clang-format off
    const std::vector<BannerCase> cases = {
        {"nothing written", [] {}, 1, 0},
        {"banner with empty rows",
         [] { write_text("Title\r\nLine\r\n\r\nMore\r\n\r\n"); }, 1, 5},
        {"text before the clear does not count",
         [] {
             goto_xy(1, 20);
             write_text("old");
             clear_screen();
             write_text("new\r\n");
         },
         1, 1},
        {"written lower down", [] { goto_xy(3, 10); write_text("x"); }, 10, 10},
        {"cursor moves alone write nothing", [] { goto_xy(1, 12); }, 1, 0},
        {"scrolling moves the rows up",
         [] {
             // Here a is on row 24 and b on row 25. The next line feed scrolls them to 23 and 24,
             // and c goes to 25, so the recorded first row has to move up with the text.
             goto_xy(1, 24);
             write_text("a\r\nb\r\nc");
         },
         23, 25},
    };
    // clang-format on
    for (const BannerCase& c : cases) {
        open_recording();
        // Clearing restarts the record of written rows, so each case counts only what its own
        // drawing does.
        clear_screen();
        c.draw();
        console_close();
        EXPECT_EQ(recording.stop_first, c.first) << c.name;
        EXPECT_EQ(recording.stop_last, c.last) << c.name;
    }
}

TEST_F(ConsoleTest, CloseLeavesTheBannerCursorForTheBackend) {
    open_recording();
    clear_screen();
    write_text("one\r\ntwo\r\n");
    console_close();
    EXPECT_EQ(recording.stop_cursor_x, 1);
    // Two lines were written and each ended with a line feed, so the cursor waits on the row below
    // them.
    EXPECT_EQ(recording.stop_cursor_y, 3);
    // Close makes no flush of its own although text is still unsent; the backend receives the
    // final screen through stop.
    EXPECT_EQ(recording.events, "start stop ");
}

}  // namespace
