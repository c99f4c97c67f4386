// The main screen and the run: the stored image and the screen after start-up compared
// cell by cell with an image written out here from the screen's row descriptions; the
// main loop's toggles, directory prompts and Install/Extract dispatch; the exit banner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main_screen.h"
#include "app/switcher.h"
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace {

// --- the expected static screen, written out independently of the program's data ---

// Stand-ins that keep the rows readable: each maps to one CP437 glyph.
int glyph_of(char stand_in) {
    switch (stand_in) {
    case '%': return 0xB1;  // shade
    case '[': return 0xDA;
    case ']': return 0xBF;
    case '{': return 0xC0;
    case '}': return 0xD9;
    case '-': return 0xC4;
    case '|': return 0xB3;
    case '<': return 0xC3;
    case '>': return 0xB4;
    // Going through unsigned char keeps a character above 0x7F from turning into a negative
    // number.
    default: return static_cast<unsigned char>(stand_in);
    }
}

// The count must not be negative: the cast would turn it into a huge length and the string
// constructor would throw. Callers that pad with a difference, such as 80 minus a line's length,
// rely on the text fitting.
std::string rep(int count, char ch) { return std::string(static_cast<size_t>(count), ch); }

// A run of columns sharing one attribute byte, low four bits for the foreground and high four for
// the background. Both ends are counted from 1 and included, so {17, 64} is 48 columns wide. Spans
// must stay within 1 to 80, because they are turned into image offsets without clipping.
struct Span {
    int from, to, attr;
};

// The spans of a row must cover columns 1 to 80 once each; expected_static_image adds up their
// widths and reports a total other than 80.
struct ExpectedRow {
    std::string chars;  // 80 stand-ins
    std::vector<Span> attrs;
};

// Returns the rows from top to bottom, so index 0 is screen row 1 and the order of the entries and
// of the later push_back calls is the layout itself. The menu entries, the setting values and the
// version are left out; tests add those with put_text.
std::vector<ExpectedRow> expected_static_rows() {
    const std::string shade80 = rep(80, '%');
    const std::vector<Span> shaded = {{1, 80, 0x17}};
    // The panel fills the 48 columns from 17 to 64: 16 shaded + 48 + 16 shaded = 80, so config_row
    // needs a text of exactly 48.
    const std::vector<Span> config = {{1, 16, 0x17}, {17, 64, 0x78}, {65, 80, 0x17}};
    // The menu box is 34 columns wide, from 24 to 57: 23 shaded + 34 + 23 shaded = 80.
    const std::vector<Span> menu_frame = {{1, 23, 0x17}, {24, 57, 0x1B}, {58, 80, 0x17}};
    const std::vector<Span> menu_entry = {
        {1, 23, 0x17}, {24, 24, 0x1B}, {25, 56, 0x1F}, {57, 57, 0x1B}, {58, 80, 0x17}};
    auto config_row = [](const std::string& inside) {
        return rep(16, '%') + inside + rep(16, '%');
    };
    // Labels must be 18 characters long: 2 + 18 + 27 + 1 makes the 48 that config_row needs. A
    // label then stands in columns 19 to 36, which leaves 37 blank and lets the value begin in
    // column 38.
    auto label_row = [&](const std::string& label) {
        return config_row("| " + label + rep(27, ' ') + "|");
    };
    auto menu_row = [](const std::string& inside) { return rep(23, '%') + inside + rep(23, '%'); };

    // Row 1 has the title in columns 2 to 16 and nothing after it; the version goes in from column
    // 18 at start-up.
    std::vector<ExpectedRow> rows = {
        /* 1 */ {" Wavewadswitcher" + rep(64, ' '), {{1, 80, 0x70}}},
        /* 2 */ {shade80, shaded},
        /* 3 */ {config_row("[" + rep(46, '-') + "]"), config},
        /* 4 */ {config_row("| Current Configuration:" + rep(23, ' ') + "|"), config},
        /* 5 */ {config_row("<" + rep(46, '-') + ">"), config},
        /* 6 */ {label_row("Backup WAD file? :"), config},
        /* 7 */ {label_row("Sound file dir.  :"), config},
        /* 8 */ {label_row("DOOM directory   :"), config},
        /* 9 */ {label_row("Registered vers. :"), config},
        /* 10 */ {config_row("{" + rep(46, '-') + "}"), config},
        /* 11 */ {shade80, shaded},
        /* 12 */ {menu_row("[" + rep(32, '-') + "]"), menu_frame},
        /* 13 */
        {menu_row("|" + rep(11, ' ') + "Main Menu" + rep(12, ' ') + "|"),
         {{1, 23, 0x17}, {24, 24, 0x1B}, {25, 56, 0x71}, {57, 57, 0x1B}, {58, 80, 0x17}}},
        /* 14 */ {menu_row("<" + rep(32, '-') + ">"), menu_frame},
    };
    // Row 19 has the entry colours although no entry stands on it, while row 20, where
    // Install/Extract goes, has the frame's colours. The last entry is therefore 0x1F only where
    // its text is written.
    for (int y = 15; y <= 19; ++y) rows.push_back({menu_row("|" + rep(32, ' ') + "|"), menu_entry});
    // clang-format off
    rows.push_back(/* 20 */ {menu_row("|" + rep(32, ' ') + "|"), menu_frame});
    rows.push_back(/* 21 */ {menu_row("<" + rep(32, '-') + ">"), menu_frame});
    // Attributes count on blanks too: the span of the ENTER key starts at column 43, one blank
    // before the E in column 44. Moving it to fit the letters would make the comparison fail.
    rows.push_back(/* 22 */ {menu_row("| ESC=Abort" + rep(9, ' ') + "ENTER=Accept |"),
                             {{1, 23, 0x17}, {24, 25, 0x1B}, {26, 28, 0x1A}, {29, 29, 0x1B},
                              {30, 34, 0x1F}, {35, 42, 0x1B}, {43, 48, 0x1A}, {49, 49, 0x1B},
                              {50, 55, 0x1F}, {56, 57, 0x1B}, {58, 80, 0x17}}});
    rows.push_back(/* 23 */ {menu_row("{" + rep(32, '-') + "}"), menu_frame});
    rows.push_back(/* 24 */ {shade80, shaded});
    rows.push_back(/* 25 */ {rep(80, ' '), {{1, 80, 0x78}}});
    // clang-format on
    return rows;
}

using Image = std::vector<unsigned char>;

// Builds the image in text-mode layout, two bytes a cell with the character first and the
// attribute second. The cell in column x of row y starts at ((y - 1) * 80 + (x - 1)) * 2, so
// column 18 of row 1 has its character at 34 and its attribute at 35. The checks on the way are
// about the written-out rows, so that a slip in them is told apart from a wrong screen.
Image expected_static_image() {
    const std::vector<ExpectedRow> rows = expected_static_rows();
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(rows.size(), 25u);
    Image image(SCREEN_BYTES, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].chars.size(), 80u) << "expected row " << r + 1 << " is mis-written";
        // Counts columns by span width; a forgotten or doubled column shows up as 79 or 81.
        int covered = 0;
        for (const Span& s : rows[r].attrs) {
            for (int x = s.from; x <= s.to; ++x)
                image[(r * 80 + (x - 1)) * 2 + 1] = static_cast<unsigned char>(s.attr);
            covered += s.to - s.from + 1;
        }
        EXPECT_EQ(covered, 80) << "expected row " << r + 1 << " attributes are mis-written";
        // Stopping at the row's own length as well keeps a row written too short from being read
        // past its end; its remaining characters stay 0 and are reported as differences.
        for (int x = 1; x <= 80 && x <= static_cast<int>(rows[r].chars.size()); ++x)
            image[(r * 80 + (x - 1)) * 2] =
                static_cast<unsigned char>(glyph_of(rows[r].chars[x - 1]));
    }
    return image;
}

// Overlays text on an image at a position counted from 1, replacing the attribute along with the
// character. The text is taken literally, without glyph_of, and isn't clipped, so it must end by
// column 80. Example: column 38 of row 6 is offset (5 * 80 + 37) * 2 = 874.
void put_text(Image* image, int x, int y, const char* text, int attr) {
    for (int i = 0; text[i] != '\0'; ++i) {
        const size_t at = static_cast<size_t>(((y - 1) * 80 + (x - 1 + i)) * 2);
        (*image)[at] = static_cast<unsigned char>(text[i]);
        (*image)[at + 1] = static_cast<unsigned char>(attr);
    }
}

// Reports the first few differing cells by position.
void expect_same_screen(const Image& want, const unsigned char* got, const std::string& what) {
    int reported = 0;
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const size_t at = static_cast<size_t>(((y - 1) * 80 + (x - 1)) * 2);
            // Both bytes count, so a blank with the wrong background is a difference as well.
            if (want[at] == got[at] && want[at + 1] == got[at + 1]) continue;
            // The counter goes up before the limit is tested. Only eight cells are described, but
            // the closing check still fails with the full number.
            if (++reported > 8) continue;
            // The position is written before std::hex, which stays in force for the rest of the
            // message. The int casts make the bytes print as numbers instead of characters.
            ADD_FAILURE() << what << ": cell (" << x << ", " << y << ") is char 0x" << std::hex
                          << int(got[at]) << " attr 0x" << int(got[at + 1]) << ", expected char 0x"
                          << int(want[at]) << " attr 0x" << int(want[at + 1]);
        }
    }
    EXPECT_EQ(reported, 0) << what << ": differing cells in all";
}

TEST(BackgroundScreen, IsTheStaticMainScreen) {
    // 80 columns * 25 rows * 2 bytes. The comparison below reads that many bytes from the array.
    EXPECT_EQ(sizeof background_screen, 4000u);
    expect_same_screen(expected_static_image(), background_screen, "background_screen");
}

// The length matters to the banner: 15 characters of title, a space and these 19 fill columns 1 to
// 35, and the tests expect the other 45 of row 1 to be blank.
TEST(VersionText, IsNineteenCharacters) { EXPECT_STREQ(VERSION_TEXT, "v1.00 (Apr 18 1994)"); }

// Both are globals that outlive a test, so a test that toggles them would change the next one's
// start. Call this before the main screen is shown, because the panel displays their values.
void reset_settings() {
    backup_wad = 0;
    registered_version = 1;
}

TEST(StartUp, PutsUpTheWholeMainScreenWithoutHighlightOrHelp) {
    reset_settings();
    script_console_open();
    // Leftovers that start-up must wipe.
    set_attribute(0x4F);
    write_text("junk");
    show_main_screen();

    // The expectation is the static image plus what start-up writes over it. The entries keep
    // 0x1F, so a highlighted one would differ, and row 25 stays blank, so a help text would too.
    Image want = expected_static_image();
    put_text(&want, 18, 1, "v1.00 (Apr 18 1994)", 0x70);
    // The trailing space makes NO as wide as YES, so that no S is left behind when the value
    // changes.
    put_text(&want, 38, 6, "NO ", 0x78);
    put_text(&want, 38, 7, "C:\\SOUND", 0x78);
    put_text(&want, 38, 8, "C:\\DOOM", 0x78);
    put_text(&want, 38, 9, "YES", 0x78);
    put_text(&want, 26, 15, "Toggle Backup WAD file option", 0x1F);
    put_text(&want, 26, 16, "Change sound file directory", 0x1F);
    put_text(&want, 26, 17, "Change DOOM directory", 0x1F);
    put_text(&want, 26, 18, "Toggle Regd/Shareware version", 0x1F);
    put_text(&want, 26, 20, "Install/Extract sounds", 0x1F);
    expect_same_screen(want, console_cells(), "screen after start-up");
    EXPECT_EQ(console_cursor_shape(), CURSOR_HIDDEN);
    EXPECT_EQ(backup_wad, 0);
    EXPECT_EQ(registered_version, 1);
    script_console_close();
}

// --- the main loop ---

const int main_entry_rows[] = {15, 16, 17, 18, 20};

// The entry shown highlighted (black on light grey), or -1 when none or several are.
int highlighted_entry() {
    // Looks at column 26, where an entry's first letter stands. The result is an index into
    // main_entry_rows, not a screen row: 4 means row 20, as row 19 holds no entry.
    int found = -1;
    for (int i = 0; i < 5; ++i) {
        if (cell_attr(26, main_entry_rows[i]) != 0x70) continue;
        if (found != -1) return -1;
        found = i;
    }
    return found;
}

std::string help_text() {
    std::string row = row_text(25, 3);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(MainLoop, TogglesAndDirectoryPromptsComeBackToTheirEntry) {
    // Keys start from entry 0, and the highlight is expected on the entry last used. Typed
    // directories come back in capitals: d:\g is shown as D:\G. An empty entry keeps the old
    // directory, and the Up after it moves from entry 2 to entry 1.
    struct Case {
        const char* name;
        std::vector<int> keys;  // ending with Esc in the main menu
        int backup, registered;
        const char* backup_cell;      // row 6 from column 38
        const char* registered_cell;  // row 9 from column 38
        const char* sound_dir;
        const char* doom_dir;
        int highlighted;
    };
    const int D = KEY_DOWN;
    // clang-format off
    const std::vector<Case> cases = {
        {"Esc at once", {KEY_ESC}, 0, 1, "NO ", "YES", "C:\\SOUND", "C:\\DOOM", 0},
        {"backup on", {KEY_ENTER, KEY_ESC}, 1, 1, "YES", "YES", "C:\\SOUND", "C:\\DOOM", 0},
        {"backup on and off again", {KEY_ENTER, KEY_ENTER, KEY_ESC}, 0, 1, "NO ", "YES",
         "C:\\SOUND", "C:\\DOOM", 0},
        {"shareware: the S does not stay", {D, D, D, KEY_ENTER, KEY_ESC}, 0, 0, "NO ", "NO ",
         "C:\\SOUND", "C:\\DOOM", 3},
        {"shareware and back", {D, D, D, KEY_ENTER, KEY_ENTER, KEY_ESC}, 0, 1, "NO ", "YES",
         "C:\\SOUND", "C:\\DOOM", 3},
        {"both toggles", {KEY_ENTER, D, D, D, KEY_ENTER, KEY_ESC}, 1, 0, "YES", "NO ", "C:\\SOUND",
         "C:\\DOOM", 3},
        {"new sound directory", {D, KEY_ENTER, 'a', ':', KEY_ENTER, KEY_ESC}, 0, 1, "NO ", "YES",
         "A:", "C:\\DOOM", 1},
        {"new DOOM directory", {D, D, KEY_ENTER, 'd', ':', '\\', 'g', KEY_ENTER, KEY_ESC}, 0, 1,
         "NO ", "YES", "C:\\SOUND", "D:\\G", 2},
        {"empty entry, then Up from the same entry", {D, D, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_ESC},
         0, 1, "NO ", "YES", "C:\\SOUND", "C:\\DOOM", 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The settings are reset and the keys queued before anything is drawn. The directories
        // aren't touched by reset_settings, yet the case after "new sound directory" expects
        // C:\SOUND again, so they have to be restored before the loop runs.
        reset_settings();
        script_console_open(c.keys);
        show_main_screen();
        run_main_loop();
        // A key left over would mean that the loop ended before the closing Esc.
        EXPECT_EQ(script_keys_left(), 0) << c.name;
        EXPECT_EQ(backup_wad, c.backup) << c.name;
        EXPECT_EQ(registered_version, c.registered) << c.name;
        EXPECT_EQ(row_text(6, 38, 40), c.backup_cell) << c.name;
        EXPECT_EQ(row_text(9, 38, 40), c.registered_cell) << c.name;
        // The panel's own text is checked besides the screen cells, since a toggle could update
        // one and miss the other.
        EXPECT_STREQ(settings_panel.items[PANEL_BACKUP].text, c.backup_cell) << c.name;
        EXPECT_STREQ(settings_panel.items[PANEL_REGISTERED].text, c.registered_cell) << c.name;
        EXPECT_STREQ(settings_panel.items[PANEL_SOUND_DIR].text, c.sound_dir) << c.name;
        EXPECT_STREQ(settings_panel.items[PANEL_DOOM_DIR].text, c.doom_dir) << c.name;
        const std::string sound = c.sound_dir;
        // The whole field of 26 columns, 38 to 63, is compared. After "A:" the other 24 must be
        // blank, which catches remains of the longer C:\SOUND.
        EXPECT_EQ(row_text(7, 38, 63), sound + rep(26 - static_cast<int>(sound.size()), ' '))
            << c.name;
        EXPECT_EQ(highlighted_entry(), c.highlighted) << c.name;
        EXPECT_EQ(help_text(), main_menu.help[c.highlighted]) << c.name;
        EXPECT_EQ(console_cursor_shape(), CURSOR_HIDDEN) << c.name;
        script_console_close();
    }
}

// The Install/Extract entry on a drive C: of its own, with a DMAUD.EXE of our own first
// on PATH.
class InstallExtractEntry : public ::testing::Test {
protected:
    // The temporary tree becomes drive C:, so doom/DOOM.WAD in it is C:\DOOM\DOOM.WAD to the
    // program. PATH is replaced, not extended, to keep a converter installed on the machine from
    // being found. dos_init comes last, when the drive and PATH are in place.
    void SetUp() override {
        reset_settings();
        env_.map_drives({{'C', tree_.root()}});
        ASSERT_TRUE(tree_.make_dir("bin"));
        env_.set("PATH", tree_.path("bin"));
        dos_init();
    }
    // Closes the console even when an assertion has ended the test early. A test that closes it
    // itself causes a second close here, which script_console_close has to bear.
    void TearDown() override { script_console_close(); }

    // Declared before env_ and so destroyed after it: the tree outlives the object that maps drive
    // C: onto it.
    TempTree tree_;
    ScopedEnv env_;
};

TEST_F(InstallExtractEntry, EscInTheSubmenuReturnsToTheEntryWithItsHelp) {
    // Four Downs reach entry 4 and Enter opens the submenu. The first Esc closes only that; the
    // second leaves the main menu.
    script_console_open({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ESC, KEY_ESC});
    show_main_screen();
    run_main_loop();
    EXPECT_EQ(script_keys_left(), 0);
    EXPECT_EQ(highlighted_entry(), 4);
    EXPECT_EQ(help_text(), "Start installing or extracting sound files");
    // The submenu's cells are back: the main menu box as it was under it.
    EXPECT_EQ(cell_char(53, 16), ' ');
    // Column 53 is the first blank after "Change sound file directory", which ends in column 52.
    // Rows 16 and 20 differ in their attribute there, so restoring the box in a single colour
    // would be noticed. Row 20 is highlighted at this point, but its bar doesn't reach this
    // column.
    EXPECT_EQ(cell_attr(53, 16), 0x1F);
    EXPECT_EQ(cell_char(53, 20), ' ');
    EXPECT_EQ(cell_attr(53, 20), 0x1B);
    EXPECT_EQ(row_text(19, 25, 56), rep(32, ' '));
}

TEST_F(InstallExtractEntry, RefusedOperationBringsTheMenuBackAndAnArrowThatClosedTheBoxMoves) {
    // No DOOM.WAD in C:\DOOM: "Can't Continue", and the menu comes back. The Up arrow
    // that closed the box leaves its scan code, which moves the highlight up one entry.
    script_console_open(
        {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ENTER, KEY_UP, KEY_ESC});
    show_main_screen();
    run_main_loop();
    EXPECT_EQ(script_keys_left(), 0);
    // One Up does two things: it closes the box and then moves the highlight from entry 4 to entry
    // 3.
    EXPECT_EQ(highlighted_entry(), 3);
    EXPECT_EQ(help_text(), "Which DOOM do you have? Shareware or Registered");
    EXPECT_EQ(row_text(6, 38, 40), "NO ");
    EXPECT_EQ(row_text(9, 38, 40), "YES");
    // A refused operation must leave nothing behind, not even the sound directory.
    EXPECT_FALSE(tree_.exists("sound"));
}

TEST_F(InstallExtractEntry, AnOperationThatRanEndsTheRunWhetherItSucceededOrNot) {
    const struct {
        const char* name;
        FakeConverterBehaviour converter;
    } cases[] = {{"converter succeeds", {0, 0, 0}}, {"converter fails", {1, 0, 0}}};
    // The game file and a numbered sound file have to exist, or Install would be refused as in the
    // test above and the menu would come back.
    ASSERT_TRUE(tree_.write_file("doom/DOOM.WAD", "IWAD"));
    ASSERT_TRUE(tree_.write_file("sound/01.WAV", "RIFF"));
    for (const auto& c : cases) {
        // The converter is written anew for each case, with dos_init called again after it.
        ASSERT_TRUE(
            write_fake_converter(tree_.path("bin/DMAUD.EXE"), tree_.path("runs.log"), c.converter));
        dos_init();
        // Menu to Install, the box's key, and one key more that nobody may read.
        script_console_open(
            {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_ENTER, 'x', 'y'});
        EXPECT_EQ(run_switcher(), 0) << c.name;
        // Of the eight keys, six lead to Install and start it, and 'x' answers the box. The 'y'
        // must remain; a main menu that came back would have read it.
        EXPECT_EQ(script_keys_left(), 1) << c.name << ": the main menu must not come back";
        EXPECT_EQ(row_text(1, 1, 35), "Wavewadswitcher v1.00 (Apr 18 1994)") << c.name;
        EXPECT_FALSE(read_log(tree_.path("runs.log")).empty()) << c.name;
        script_console_close();
    }
}

// --- the exit banner ---

TEST(ExitBanner, StandsOnRowsOneToNineInItsColours) {
    reset_settings();
    script_console_open({KEY_ESC});
    EXPECT_EQ(run_switcher(), 0);
    EXPECT_EQ(script_keys_left(), 0);

    EXPECT_EQ(row_text(1), "Wavewadswitcher v1.00 (Apr 18 1994)" + rep(45, ' '));
    // Gives the attributes of the drawn characters from left to right. Blanks are left out, since
    // their foreground colour can't be seen.
    auto non_blank_attrs = [](int y) {
        std::vector<int> attrs;
        for (int x = 1; x <= 80; ++x)
            if (cell_char(x, y) != ' ') attrs.push_back(cell_attr(x, y));
        return attrs;
    };
    // Row 8 is missing here because it has more than one colour; it is checked separately below.
    const struct {
        int row;
        int attr;  // of every drawn character; 0 for an empty row
    } rows[] = {{1, 0x0B}, {2, 0x0B}, {3, 0}, {4, 0x0E}, {5, 0x07}, {6, 0x07}, {7, 0x07}, {9, 0}};
    for (const auto& r : rows) {
        const std::vector<int> attrs = non_blank_attrs(r.row);
        if (r.attr == 0) {
            EXPECT_TRUE(attrs.empty()) << "banner row " << r.row << " should be empty";
            continue;
        }
        // Without this check a row with nothing on it would pass, as the loop below would have
        // nothing to compare.
        EXPECT_FALSE(attrs.empty()) << "banner row " << r.row;
        for (int a : attrs) EXPECT_EQ(a, r.attr) << "banner row " << r.row;
    }
    // Row 8: grey, then a light-green middle, then grey again.
    std::vector<int> runs;
    // Collapses neighbours of equal colour, so 07 07 0A 0A 07 becomes 07 0A 07. The wording can
    // change without breaking the test, but the order of the colours can't.
    for (int a : non_blank_attrs(8))
        if (runs.empty() || runs.back() != a) runs.push_back(a);
    EXPECT_EQ(runs, (std::vector<int>{0x07, 0x0A, 0x07})) << screen_dump();

    for (int y = 10; y <= 25; ++y) EXPECT_EQ(row_text(y), rep(80, ' ')) << "row " << y;
    // Every cell is on black, whatever the main screen had there.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) EXPECT_EQ(cell_attr(x, y) & 0xF0, 0) << x << "," << y;
    // No line wrapped: the cursor ends at the start of row 10.
    ConsoleState state;
    get_console_state(&state);
    EXPECT_EQ(state.x, 1);
    EXPECT_EQ(state.y, 10);
    EXPECT_EQ(console_cursor_shape(), CURSOR_NORMAL);
    script_console_close();
}

// The game file's name in the backup entry's help and in the banner: today's texts for
// DOOM.WAD, the named file and its backup for another, every line within its row.
TEST(ExitBanner, NamesTheGameFileWithinEachRow) {
    // The setting is shown in capitals, and the backup takes the base name with .BAK, except that
    // DOOM.WAD gives DOOMWAD.BAK. Row 6 has a shorter wording for the long names: with
    // FREEDOOM2.WAD, "into their slots of" would need 82 columns.
    struct Row {
        const char* setting;  // nullptr: WAVEWAD_WAD unset
        const char* help;
        std::vector<std::string> lines;  // banner rows 2, 5, 6 and 8
        // clang-format off
    } rows[] = {
        {nullptr, "Choose whether or not to make a backup of the DOOM.WAD file",
         {"Puts your own sound effects into DOOM.WAD, or takes DOOM's out as WAV files.",
          "Install converts those files (or 01.SND onward) into their slots of DOOM.WAD;",
          "extract writes DOOM.WAD's current sounds into the sound directory.",
          "Tip: set \"Backup WAD file?\" to YES to keep a copy in DOOMWAD.BAK."}},
        {"doom2.wad", "Choose whether or not to make a backup of the DOOM2.WAD file",
         {"Puts your own sound effects into DOOM2.WAD, or takes DOOM's out as WAV files.",
          "Install converts those files (or 01.SND onward) into their slots of DOOM2.WAD;",
          "extract writes DOOM2.WAD's current sounds into the sound directory.",
          "Tip: set \"Backup WAD file?\" to YES to keep a copy in DOOM2.BAK."}},
        {"freedoom2.wad", "Choose whether or not to make a backup of the FREEDOOM2.WAD file",
         {"Puts sound effects into FREEDOOM2.WAD, or takes its own out as WAV files.",
          "Install converts those files (or 01.SND onward) into FREEDOOM2.WAD;",
          "extract writes FREEDOOM2.WAD's current sounds into the sound directory.",
          "Tip: set \"Backup WAD file?\" to YES to keep a copy in FREEDOOM2.BAK."}},
        {"abcdefghijkl.abc", "Choose whether or not to make a backup of the ABCDEFGHIJKL.ABC file",
         {"Puts sound effects into ABCDEFGHIJKL.ABC, or takes its own out as WAV files.",
          "Install converts those files (or 01.SND onward) into ABCDEFGHIJKL.ABC;",
          "extract writes ABCDEFGHIJKL.ABC's current sounds into the sound directory.",
          "Tip: set \"Backup WAD file?\" to YES to keep a copy in ABCDEFGHIJKL.BAK."}},
    };
    // clang-format on
    const int line_rows[] = {2, 5, 6, 8};
    for (const Row& row : rows) {
        const std::string trace = row.setting != nullptr ? row.setting : "unset";
        ScopedEnv env;
        if (row.setting != nullptr)
            env.set(GAME_FILE_ENV, row.setting);
        else
            env.unset(GAME_FILE_ENV);
        std::string error;
        // Takes the name from the environment into the program, so it must come after the variable
        // is set and before the menu and banner are drawn.
        ASSERT_TRUE(choose_game_file(&error)) << trace << ": " << error;
        reset_settings();
        script_console_open({KEY_ESC});
        show_main_screen();
        // The menu is called directly, with entry 0 selected, because that entry's help names the
        // game file. Esc makes it return -1.
        EXPECT_EQ(select_menu(main_menu, 0), -1) << trace;
        EXPECT_EQ(help_text(), row.help) << trace;
        show_exit_banner();
        for (size_t i = 0; i < row.lines.size(); ++i) {
            const std::string& line = row.lines[i];
            // Comparing the padded row also shows that nothing of the main screen is left to the
            // right of the text.
            EXPECT_EQ(row_text(line_rows[i]), line + rep(80 - static_cast<int>(line.size()), ' '))
                << trace << ", banner row " << line_rows[i];
        }
        ConsoleState state;
        get_console_state(&state);
        // Nine lines end at row 10; one wrapped line would push the cursor to row 11.
        EXPECT_EQ(state.y, 10) << trace << ": a line wrapped";
        script_console_close();
    }
    // The chosen name stays in the program after the loop's environment is gone. Choosing once
    // more with the variable unset brings back DOOM.WAD, so that later tests don't work with the
    // last name of the table.
    ScopedEnv env;
    env.unset(GAME_FILE_ENV);
    std::string ignored;
    choose_game_file(&ignored);
}

}  // namespace
