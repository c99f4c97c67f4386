// Framed windows and message boxes: every cell of a window against its expected frame,
// title position and colours; message boxes seen while they wait for their key, what
// they put back, and the scan code an extended key leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/script_console.h"
#include "ui/console.h"
#include "ui/window.h"

namespace {

// Every cell different from its neighbours, so any stray or missing write shows.
void fill_with_pattern() {
    std::vector<unsigned char> image(SCREEN_BYTES);
    for (int y = 1; y <= SCREEN_ROWS; ++y) {
        for (int x = 1; x <= SCREEN_COLUMNS; ++x) {
            const int at = ((y - 1) * SCREEN_COLUMNS + (x - 1)) * 2;
            image[at] = static_cast<unsigned char>('A' + (x + 3 * y) % 26);
            image[at + 1] = static_cast<unsigned char>((x * 7 + y * 13) % 256);
        }
    }
    restore_rect(1, 1, SCREEN_COLUMNS, SCREEN_ROWS, image.data());
}

std::vector<unsigned char> screen_copy() {
    return std::vector<unsigned char>(console_cells(), console_cells() + SCREEN_BYTES);
}

struct Cell {
    int ch;
    int attr;
};

Cell cell_of(const std::vector<unsigned char>& cells, int x, int y) {
    const int at = ((y - 1) * SCREEN_COLUMNS + (x - 1)) * 2;
    return {cells[at], cells[at + 1]};
}

struct WindowShape {
    int left, top, right, bottom;
    int frame_attr;     // border glyphs and body blanks
    int interior_attr;  // the title row between the borders
    const char* title;
    int title_column;
};

// What the window should show at (x, y), written out from the frame's description.
Cell expected_window_cell(const WindowShape& w, int x, int y) {
    const bool left_edge = x == w.left;
    const bool right_edge = x == w.right;
    auto edge_row = [&](int first, int inner, int last) {
        return Cell{left_edge ? first : right_edge ? last : inner, w.frame_attr};
    };
    if (y == w.top) return edge_row(0xDA, 0xC4, 0xBF);
    if (y == w.top + 2) return edge_row(0xC3, 0xC4, 0xB4);
    if (y == w.bottom) return edge_row(0xC0, 0xC4, 0xD9);
    if (y == w.top + 1 && !left_edge && !right_edge) {
        const int index = x - w.title_column;
        const int length = static_cast<int>(std::strlen(w.title));
        const int ch =
            index >= 0 && index < length ? static_cast<unsigned char>(w.title[index]) : ' ';
        return {ch, w.interior_attr};
    }
    return edge_row(0xB3, ' ', 0xB3);
}

// Compares every cell: the window's inside its rectangle, the untouched pattern outside.
void expect_window(const WindowShape& w, const std::vector<unsigned char>& before,
                   const std::vector<unsigned char>& after, const std::string& name) {
    int mismatches = 0;
    for (int y = 1; y <= SCREEN_ROWS && mismatches < 5; ++y) {
        for (int x = 1; x <= SCREEN_COLUMNS && mismatches < 5; ++x) {
            const bool inside = x >= w.left && x <= w.right && y >= w.top && y <= w.bottom;
            const Cell want = inside ? expected_window_cell(w, x, y) : cell_of(before, x, y);
            const Cell got = cell_of(after, x, y);
            if (want.ch != got.ch || want.attr != got.attr) {
                ++mismatches;
                ADD_FAILURE() << name << ": cell (" << x << ", " << y << ") is char 0x" << std::hex
                              << got.ch << " attr 0x" << got.attr << ", expected char 0x" << want.ch
                              << " attr 0x" << want.attr;
            }
        }
    }
}

TEST(DrawWindow, FramesTitlesAndColoursOfTheProgramsWindows) {
    // Title columns are those of the screens as laid out: one right of true centre.
    // clang-format off
    const WindowShape cases[] = {
        {21, 15, 60, 21, 0x4C, 0x74, "Installing Sounds...", 32},
        {21, 15, 60, 21, 0x4C, 0x74, "Backing Up DOOM.WAD...", 31},
        {21, 15, 60, 21, 0x4C, 0x74, "Extracting Sounds...", 32},
        {28, 15, 53, 20, 0x6E, 0x76, "Install/Extract", 34},
        {9, 14, 72, 20, 0x5D, 0x75, "Can't Continue", 35},
        // No body rows at all, and a title that fills its whole allowance.
        {5, 2, 12, 5, 0x19, 0x71, "abcd", 8},
        // Colour 0: the frame is dark grey on black.
        {1, 1, 80, 24, 0x08, 0x70, "", 42},
    };
    // clang-format on
    for (const WindowShape& w : cases) {
        const std::string name = std::string("window \"") + w.title + "\" at " +
                                 std::to_string(w.left) + "," + std::to_string(w.top);
        script_console_open();
        fill_with_pattern();
        set_attribute(0x2E);
        goto_xy(7, 3);
        const std::vector<unsigned char> before = screen_copy();
        const int colour = w.frame_attr >> 4;
        draw_window(w.left, w.top, w.right, w.bottom, colour, w.title);
        expect_window(w, before, screen_copy(), name);

        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.attribute, 0x2E) << name;
        EXPECT_EQ(state.x, 7) << name;
        EXPECT_EQ(state.y, 3) << name;
        script_console_close();
    }
}

struct BoxCase {
    const char* message;
    const char* title;
    int left, right;
    int title_column;
};

TEST(MessageBox, ShowsCentredBoxWhileWaitingAndPutsEverythingBack) {
    // clang-format off
    const BoxCase cases[] = {
        {"Error executing DMAUD.EXE program - must be in PATH", "FATAL ERROR", 13, 67, 36},
        {"Sound files installed!", "Success", 28, 53, 38},
        // The longest message the program shows: a 25-character sound directory.
        {"Cannot find 01.WAV or 01.SND in \"C:\\ABCDEFGHIJKLMNOPQRSTUV\"!", "Can't Continue",
         9, 72, 35},
        // The title sets the width: two blanks before it, none after.
        {"Hi", "A rather long title", 29, 51, 32},
        // Even width spare: nothing left over on either side.
        {"ab", "", 38, 43, 42},
    };
    // clang-format on
    for (const BoxCase& c : cases) {
        const std::string name = std::string("box \"") + c.message + "\"";
        ASSERT_TRUE(script_console_open({'x'}));
        fill_with_pattern();
        set_attribute(0x3A);
        goto_xy(70, 2);
        const std::vector<unsigned char> before = screen_copy();

        message_box(c.message, c.title);

        ASSERT_EQ(script_snapshots().size(), 1u) << name << ": the box reads exactly one key";
        // While it waits, the rows 14-20 hold the window, with the message on row 18.
        std::vector<unsigned char> shown = script_snapshots()[0].cells;
        const WindowShape w = {c.left, 14, c.right, 20, 0x5D, 0x75, c.title, c.title_column};
        const int length = static_cast<int>(std::strlen(c.message));
        for (int i = 0; i < length; ++i) {
            const Cell got = cell_of(shown, c.left + 2 + i, 18);
            EXPECT_EQ(got.ch, static_cast<unsigned char>(c.message[i]))
                << name << " column " << c.left + 2 + i;
            EXPECT_EQ(got.attr, 0x5F) << name << " column " << c.left + 2 + i;
            // Blank the message out so the rest compares as a plain window.
            const int at = ((18 - 1) * SCREEN_COLUMNS + (c.left + 2 + i - 1)) * 2;
            shown[at] = ' ';
            shown[at + 1] = 0x5D;
        }
        expect_window(w, before, shown, name);

        EXPECT_EQ(screen_copy(), before) << name << ": the screen under the box comes back";
        ConsoleState state;
        get_console_state(&state);
        EXPECT_EQ(state.attribute, 0x3A) << name;
        EXPECT_EQ(state.x, 70) << name;
        EXPECT_EQ(state.y, 2) << name;
        script_console_close();
    }
}

TEST(MessageBox, ExtendedKeyThatClosesItLeavesItsScanCodeForTheNextReader) {
    struct Case {
        const char* name;
        int closing_key;
        int next_code;  // what the next read_key gives
    };
    // clang-format off
    const Case cases[] = {
        {"Up arrow", KEY_UP, 72},
        {"Left arrow", KEY_LEFT, 75},
        {"F1", KEY_F1, 59},
        {"plain key", 'q', 'z'},  // nothing pending: the next queued key comes
    };
    // clang-format on
    for (const Case& c : cases) {
        ASSERT_TRUE(script_console_open({c.closing_key, 'z'}));
        message_box("Sound files extracted!", "Success");
        EXPECT_EQ(read_key(), c.next_code) << c.name;
        script_console_close();
    }
}

}  // namespace
