// Directory entry: what the player types against what is stored and shown, the field
// and cursor while typing (seen at every key read), and the capitals conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/script_console.h"
#include "ui/console.h"
#include "ui/dir_entry.h"
#include "ui/menu.h"

namespace {

// Goes through unsigned char so that bytes from 0x80 up become positive key codes, 0x84 giving 132
// and not a negative number where char is signed. Enter isn't added: a caller appends KEY_ENTER
// itself, since that key ends the entry.
std::vector<int> keys_of(const std::string& typed) {
    std::vector<int> keys;
    for (unsigned char ch : typed) keys.push_back(ch);
    return keys;
}

// Opens the console with the panel drawn as on the main screen.
void open_with_panel(const std::vector<int>& keys) {
    ASSERT_TRUE(script_console_open(keys));
    init_menus();
    draw_menu(settings_panel);
    // The panel's right border, which the blanked field must not reach.
    for (int y = 6; y <= 9; ++y) {
        // Column 64 is the one just past FIELD_LAST, so a blanking loop that ran one cell too far
        // would wipe this character.
        goto_xy(64, y);
        write_text("\xB3");
    }
}

// Both ends are included, which makes 26 cells: 25 for the longest entry and one for the cursor
// after it.
constexpr int FIELD_FIRST = 38;
constexpr int FIELD_LAST = 63;

// The stored and echoed texts differ because capitals are made only once Enter has been read. An
// empty echo goes with the old value staying in place.
struct EntryCase {
    const char* name;
    int item;               // PANEL_SOUND_DIR or PANEL_DOOM_DIR
    std::vector<int> keys;  // up to and including Enter
    std::string stored;     // the item's text afterwards
    std::string echoed;     // the field's text when Enter was read
};

void run_entry(int item) {
    if (item == PANEL_SOUND_DIR)
        edit_sound_dir();
    else
        edit_doom_dir();
}

TEST(DirectoryEntry, TypedKeysAgainstStoredTextAndField) {
    const int EXT = TERM_EXTENDED_KEY;
    // Built apart because a hex escape takes in every hex digit that follows: writing \x1B
    // directly before E in one literal would be read as a single, longer escape.
    const std::string esc(1, '\x1B');
    // clang-format off
    const std::vector<EntryCase> cases = {
        {"Enter at once keeps the old value", PANEL_SOUND_DIR, {KEY_ENTER}, "C:\\SOUND", ""},
        {"small letters echo as typed, stored in capitals", PANEL_DOOM_DIR,
         [] { auto k = keys_of("c:\\games\\doom"); k.push_back(KEY_ENTER); return k; }(),
         "C:\\GAMES\\DOOM", "c:\\games\\doom"},
        {"bar, braces and tilde turn into their capitals", PANEL_SOUND_DIR,
         {'a', '|', '{', '}', '~', '`', KEY_ENTER}, "A\\[]^@", "a|{}~`"},
        {"letters from 0x80 up are stored unchanged", PANEL_SOUND_DIR,
         {0x84, 0x82, 'x', 0xE1, KEY_ENTER}, "\x84\x82X\xE1", "\x84\x82x\xE1"},
        {"blanks only are a value, not an empty entry", PANEL_DOOM_DIR, {' ', ' ', KEY_ENTER}, "  ", "  "},
        {"Esc is a character, not a cancel", PANEL_SOUND_DIR, {'d', KEY_ESC, 'e', KEY_ENTER},
         "D" + esc + "E", "d" + esc + "e"},
        {"Backspace and Left on nothing typed do nothing", PANEL_SOUND_DIR,
         {KEY_BACKSPACE, KEY_LEFT, 'q', KEY_ENTER}, "Q", "q"},
        {"Backspace and Left erase the last character", PANEL_DOOM_DIR,
         {'a', 'b', 'c', KEY_BACKSPACE, KEY_LEFT, 'z', KEY_ENTER}, "AZ", "az"},
        {"erasing everything typed keeps the old value", PANEL_DOOM_DIR,
         {'x', 'y', KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER}, "C:\\DOOM", ""},
        {"other extended keys are ignored", PANEL_SOUND_DIR,
         {'a', KEY_UP, KEY_RIGHT, KEY_F1, EXT + 83, 'b', KEY_ENTER}, "AB", "ab"},
        {"after 25 characters further keys are ignored", PANEL_SOUND_DIR,
         [] { auto k = keys_of("abcdefghijklmnopqrstuvwxyz0123"); k.push_back(KEY_ENTER); return k; }(),
         "ABCDEFGHIJKLMNOPQRSTUVWXY", "abcdefghijklmnopqrstuvwxy"},
        {"one erased at the limit makes room for one more", PANEL_DOOM_DIR,
         [] {
             // Backspace brings the 25 digits down to 24, z becomes the 25th character again, and
             // w finds the field full and is dropped.
             auto k = keys_of("1234567890123456789012345");
             k.push_back(KEY_BACKSPACE);
             k.push_back('z');
             k.push_back('w');
             k.push_back(KEY_ENTER);
             return k;
         }(),
         "123456789012345678901234Z", "123456789012345678901234z"},
    };
    // clang-format on
    for (const EntryCase& c : cases) {
        // Opening afresh puts the panel's starting values back. Later rows rely on it: the one
        // that erases everything expects C:\DOOM although earlier rows stored other text in that
        // item.
        open_with_panel(c.keys);
        const int row = settings_panel.items[c.item].y;
        const int other = c.item == PANEL_SOUND_DIR ? PANEL_DOOM_DIR : PANEL_SOUND_DIR;
        // Copied into a string before the edit, so the later comparison is with the old characters
        // even if the item's text is changed in place.
        const std::string other_before = settings_panel.items[other].text;

        run_entry(c.item);

        EXPECT_EQ(std::string(settings_panel.items[c.item].text), c.stored) << c.name;
        EXPECT_EQ(std::string(settings_panel.items[other].text), other_before) << c.name;
        // Nothing may be left over: the entry has to read up to and including Enter, the last key
        // of each script.
        EXPECT_EQ(script_keys_left(), 0) << c.name;

        // One backend read per key: an extended key's scan code is not asked for again.
        ASSERT_EQ(script_snapshots().size(), c.keys.size()) << c.name;
        // While typing: the echo in the panel's colours inside the blanked field, with
        // the solid cursor just after it.
        const ScreenSnapshot& at_enter = script_snapshots().back();
        // Pads the echo to the full 26 cells, so "az" is followed by 24 blanks. An expected text
        // longer than 26 would wrap the unsigned subtraction, so new rows must stay within the
        // field.
        const std::string field_then = c.echoed + std::string(26 - c.echoed.size(), ' ');
        EXPECT_EQ(snapshot_row(at_enter, row, FIELD_FIRST, FIELD_LAST), field_then) << c.name;
        for (int x = FIELD_FIRST; x <= FIELD_LAST; ++x)
            EXPECT_EQ(snapshot_attr(at_enter, x, row), 0x78) << c.name << " column " << x;
        EXPECT_EQ(snapshot_row(at_enter, row, 64, 64), "\xB3") << c.name << ": the border stays";
        EXPECT_EQ(at_enter.cursor_shape, CURSOR_SOLID) << c.name;
        // After "az" the cursor is at column 40; after 25 characters it is at 63, still inside the
        // field and short of the border.
        EXPECT_EQ(at_enter.cursor_x, FIELD_FIRST + static_cast<int>(c.echoed.size())) << c.name;
        EXPECT_EQ(at_enter.cursor_y, row) << c.name;

        // Afterwards: the stored value in the field, nothing of the old one, cursor hidden.
        const std::string field_after = c.stored + std::string(26 - c.stored.size(), ' ');
        // Reads the screen as it is now, after the entry has returned, whereas the checks above
        // used the picture kept when Enter was read.
        EXPECT_EQ(row_text(row, FIELD_FIRST, FIELD_LAST), field_after) << c.name;
        EXPECT_EQ(console_cursor_shape(), CURSOR_HIDDEN) << c.name;
        EXPECT_EQ(console_attribute(), 0x78) << c.name;
        script_console_close();
    }
}

TEST(DirectoryEntry, BlanksTheFieldAndShowsThePromptBeforeTheFirstKey) {
    const struct {
        int item;
        const char* prompt;
        // clang-format off
    } prompts[] = {
        {PANEL_SOUND_DIR, "Directory name containing sound files (blank=no change)"},
        {PANEL_DOOM_DIR, "Directory containing DOOM program files (blank=no change)"},
    };
    // clang-format on
    for (const auto& p : prompts) {
        // With Enter as the only key, the single snapshot shows the screen before anything was
        // typed.
        open_with_panel({KEY_ENTER});
        run_entry(p.item);
        ASSERT_EQ(script_snapshots().size(), 1u);
        const ScreenSnapshot& first = script_snapshots()[0];
        const int row = settings_panel.items[p.item].y;
        const std::string prompt = p.prompt;
        // Columns 3 to 80 are 78 cells. The 55-character sound prompt must be followed by 23
        // blanks, so remains of a longer line would show up here.
        EXPECT_EQ(snapshot_row(first, 25, 3, 80), prompt + std::string(78 - prompt.size(), ' '))
            << p.prompt;
        EXPECT_EQ(snapshot_attr(first, 3, 25), 0x78) << p.prompt;
        EXPECT_EQ(snapshot_row(first, row, FIELD_FIRST, FIELD_LAST + 1),
                  std::string(26, ' ') + "\xB3")
            << p.prompt;
        EXPECT_EQ(first.cursor_x, FIELD_FIRST) << p.prompt;
        EXPECT_EQ(first.cursor_y, row) << p.prompt;
        EXPECT_EQ(first.cursor_shape, CURSOR_SOLID) << p.prompt;
        script_console_close();
    }
}

TEST(DirectoryEntry, AShortValueLeavesNothingOfTheLongerOldOne) {
    open_with_panel({'x', KEY_ENTER});
    edit_sound_dir();
    // The old C:\SOUND has eight characters; without blanking, seven of them would still stand
    // behind the X.
    EXPECT_EQ(row_text(7, 38, 63), "X" + std::string(25, ' '));
    // The other three values are drawn again as they were.
    EXPECT_EQ(row_text(6, 38, 40), "NO ");
    EXPECT_EQ(row_text(8, 38, 44), "C:\\DOOM");
    EXPECT_EQ(row_text(9, 38, 40), "YES");
    script_console_close();
}

// Bytes in this range drop by 0x20, so 'a' (0x61) becomes 'A' (0x41) and 0x7F becomes 0x5F.
// Punctuation in the range moves too, unlike with toupper, and accented letters from 0x80 up keep
// their codes.
TEST(UpcaseText, LowersOnlyTheBytesFrom0x60To0x7F) {
    const struct {
        int byte;
        int becomes;
        // clang-format off
    } cases[] = {
        {0x01, 0x01}, {0x1B, 0x1B}, {'0', '0'},   {'A', 'A'},   {'Z', 'Z'},   {0x5F, 0x5F},
        {0x60, 0x40}, {'a', 'A'},   {'m', 'M'},   {'z', 'Z'},   {'{', '['},   {'|', '\\'},
        {'}', ']'},   {'~', '^'},   {0x7F, 0x5F}, {0x80, 0x80}, {0x84, 0x84}, {0xA0, 0xA0},
        {0xE0, 0xE0}, {0xE1, 0xE1}, {0xFF, 0xFF},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The q after the byte under test shows that the conversion carries on past a byte it
        // leaves alone.
        char text[] = {static_cast<char>(c.byte), 'q', '\0'};
        upcase_text(text);
        // Read back as unsigned because 0xE1 in a signed char is -31 and would not equal the
        // table's 225.
        EXPECT_EQ(static_cast<unsigned char>(text[0]), c.becomes)
            << "byte 0x" << std::hex << c.byte;
        EXPECT_EQ(text[1], 'Q') << "byte 0x" << std::hex << c.byte;
        EXPECT_EQ(text[2], '\0');
    }
}

TEST(UpcaseText, StopsAtTheTerminator) {
    char text[] = "ab\0cd";
    upcase_text(text);
    // The explicit length of 5 carries both strings past the embedded terminator; without it they
    // would end at "AB" and the untouched "cd" would go unchecked.
    EXPECT_EQ(std::string(text, 5), std::string("AB\0cd", 5));
}

}  // namespace
