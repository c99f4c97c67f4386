// Menus: the start-up values of the four instances, drawing only the item texts, and
// select_menu's keys, highlight and help line, checked on the screen after each choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/script_console.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace {

// One expected menu row, its fields in the order the braced lists below fill them. Rows of a menu
// without help, such as settings_panel, give "" for the last one.
struct ItemValues {
    const char* text;
    int x, y;
    const char* help;
};

// Walks all MAX_MENU_ITEMS slots, not just the listed ones. A slot past the end of `items` must
// hold empty strings and position 0,0, so a value left over in an unused slot fails as well. A
// wrong `count` is reported on its own, before the slots are compared.
void expect_menu(const Menu& menu, const char* name, int attr, int background,
                 const std::vector<ItemValues>& items) {
    EXPECT_EQ(menu.count, static_cast<int>(items.size())) << name;
    EXPECT_EQ(menu.attr, attr) << name;
    EXPECT_EQ(menu.background, background) << name;
    for (int i = 0; i < MAX_MENU_ITEMS; ++i) {
        const bool used = i < static_cast<int>(items.size());
        const std::string row = std::string(name) + " item " + std::to_string(i);
        EXPECT_STREQ(menu.items[i].text, used ? items[i].text : "") << row;
        EXPECT_EQ(menu.items[i].x, used ? items[i].x : 0) << row;
        EXPECT_EQ(menu.items[i].y, used ? items[i].y : 0) << row;
        EXPECT_STREQ(menu.help[i], used ? items[i].help : "") << row;
    }
}

TEST(InitMenus, GivesEveryInstanceItsStartValues) {
    init_menus();
    // Together with the background below, this gives the 0x78 that the drawing tests look for: 8
    // in the low bits, 7 shifted up by four.
    EXPECT_EQ(help_line.attr, 8);
    EXPECT_EQ(help_line.background, 7);
    EXPECT_EQ(help_line.x, 3);
    EXPECT_EQ(help_line.y, 25);

    // clang-format off
    expect_menu(main_menu, "main_menu", 15, 1,
                {{"Toggle Backup WAD file option", 26, 15,
                  "Choose whether or not to make a backup of the DOOM.WAD file"},
                 {"Change sound file directory", 26, 16,
                  "Pick the directory which contains the new sound files"},
                 {"Change DOOM directory", 26, 17, "Select the directory where DOOM is installed"},
                 {"Toggle Regd/Shareware version", 26, 18,
                  "Which DOOM do you have? Shareware or Registered"},
                 {"Install/Extract sounds", 26, 20, "Start installing or extracting sound files"}});
    expect_menu(action_menu, "action_menu", 15, 6,
                {{"Install new sounds", 30, 18, "Copy sounds from sound directory to DOOM program"},
                 {"Extract current sounds", 30, 19, "Extract DOOM sounds to your sound directory"}});
    // "NO " carries a trailing blank, which makes it as wide as "YES". Both fill three cells.
    expect_menu(settings_panel, "settings_panel", 8, 7,
                {{"NO ", 38, 6, ""}, {"C:\\SOUND", 38, 7, ""}, {"C:\\DOOM", 38, 8, ""},
                 {"YES", 38, 9, ""}});
    // clang-format on
}

TEST(InitMenus, PutsBackTheDefaultsOverChangedTables) {
    init_menus();
    std::strcpy(settings_panel.items[PANEL_SOUND_DIR].text, "D:\\X");
    // Slot 5 lies past the five items of main_menu (0 to 4), so this shows that init_menus also
    // clears slots it has no default text for.
    std::strcpy(main_menu.help[5], "stale");
    init_menus();
    EXPECT_STREQ(settings_panel.items[PANEL_SOUND_DIR].text, "C:\\SOUND");
    EXPECT_STREQ(main_menu.help[5], "");
}

// A screen full of one marker cell, so that anything drawn shows against it.
void fill_screen(int ch, int attr) {
    // Two bytes per cell, the character first and its attribute second, which is why the loop
    // steps by 2.
    std::vector<unsigned char> image(SCREEN_BYTES);
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        image[i] = static_cast<unsigned char>(ch);
        image[i + 1] = static_cast<unsigned char>(attr);
    }
    restore_rect(1, 1, SCREEN_COLUMNS, SCREEN_ROWS, image.data());
}

TEST(DrawMenu, WritesOnlyTheItemTextsInTheMenusColours) {
    script_console_open();
    init_menus();
    fill_screen('#', 0x4E);
    set_attribute(0x3C);  // draw_menu must not mix the caller's colours in
    draw_menu(settings_panel);
    const struct {
        int y;
        const char* text;
    } rows[] = {{6, "NO "}, {7, "C:\\SOUND"}, {8, "C:\\DOOM"}, {9, "YES"}};
    for (const auto& row : rows) {
        const int length = static_cast<int>(std::strlen(row.text));
        // Columns are inclusive at both ends. "C:\SOUND" has 8 characters, so it is read from 38
        // to 45, and column 46 must still hold the marker.
        EXPECT_EQ(row_text(row.y, 38, 37 + length), row.text) << "row " << row.y;
        for (int x = 38; x < 38 + length; ++x)
            EXPECT_EQ(cell_attr(x, row.y), 0x78) << x << "," << row.y;
        // The cells before and after the text keep what was there.
        EXPECT_EQ(cell_char(37, row.y), '#') << "row " << row.y;
        EXPECT_EQ(cell_char(38 + length, row.y), '#') << "row " << row.y;
        EXPECT_EQ(cell_attr(38 + length, row.y), 0x4E) << "row " << row.y;
    }
    // Rows 5 and 10 enclose the panel's rows 6 to 9. All 80 cells must be untouched, so a frame or
    // a cleared box around the items would fail here.
    EXPECT_EQ(row_text(5), std::string(80, '#'));
    EXPECT_EQ(row_text(10), std::string(80, '#'));
    EXPECT_EQ(console_attribute(), 0x78);
    script_console_close();
}

TEST(DrawMenu, TakesItsMenuByValueAndDrawsOnlyCountItems) {
    script_console_open();
    init_menus();
    fill_screen('.', 0x07);
    Menu copy = action_menu;
    // The second item stays filled in, so only `count` can keep it off the screen. Its text would
    // take the 22 cells from column 30 to 51 of row 19, which are checked for dots below.
    copy.count = 1;
    draw_menu(copy);
    EXPECT_EQ(row_text(18, 30, 47), "Install new sounds");
    EXPECT_EQ(row_text(19, 30, 51), std::string(22, '.'));
    script_console_close();
}

// One scripted run of select_menu. `result` and `highlighted` are separate because Esc returns -1
// while the highlight stays on the item last reached.
struct SelectCase {
    const char* name;
    const Menu* menu;
    int start;
    std::vector<int> keys;  // the last one ends the selection
    int result;
    int highlighted;  // the item shown highlighted afterwards
};

// The screen after a selection: the highlighted item black on light grey over its own
// characters, the others in the menu's colours, the help text of the highlighted item
// from column 3 of row 25 and blanks after it.
void expect_selection_screen(const SelectCase& c) {
    const Menu& menu = *c.menu;
    // The mask keeps the foreground bits and bit 7 and clears bits 4 to 6 for the background.
    // main_menu (15 on 1) gives 0x1F, action_menu (15 on 6) gives 0x6F.
    const int menu_attr = (menu.attr & 0x8F) | (menu.background << 4);
    for (int i = 0; i < menu.count; ++i) {
        const MenuItem& item = menu.items[i];
        const int length = static_cast<int>(std::strlen(item.text));
        EXPECT_EQ(row_text(item.y, item.x, item.x + length - 1), item.text)
            << c.name << " item " << i;
        const int want = i == c.highlighted ? 0x70 : menu_attr;
        for (int x = item.x; x < item.x + length; ++x)
            EXPECT_EQ(cell_attr(x, item.y), want) << c.name << " item " << i << " column " << x;
        // No bar: the cell after the text is not in the highlight colours.
        EXPECT_EQ(cell_attr(item.x + length, item.y), 0x07) << c.name << " item " << i;
    }
    const std::string help = menu.help[c.highlighted];
    // Columns 3 to 80 are 78 cells. A help text longer than that would wrap the unsigned
    // subtraction and make the string constructor throw.
    std::string want_row = help + std::string(78 - help.size(), ' ');
    EXPECT_EQ(row_text(25, 3), want_row) << c.name;
    for (int x = 3; x <= 80; ++x)
        EXPECT_EQ(cell_attr(x, 25), 0x78) << c.name << " help column " << x;
    // The two cells left of the help text are not the help line's.
    EXPECT_EQ(cell_attr(1, 25), 0x07) << c.name;
    EXPECT_EQ(cell_attr(2, 25), 0x07) << c.name;
}

TEST(SelectMenu, KeysMoveTheHighlightWithoutWrappingAndEnterOrEscEnd) {
    init_menus();
    // Added to a code to mark an extended key. The highlight moves by item, not by screen row:
    // Down from item 3 on row 18 lands on item 4 on row 20, although row 19 is empty.
    const int EXT = TERM_EXTENDED_KEY;
    // clang-format off
    const std::vector<SelectCase> cases = {
        {"Enter at once", &main_menu, 0, {KEY_ENTER}, 0, 0},
        {"Esc at once", &main_menu, 0, {KEY_ESC}, -1, 0},
        {"Esc keeps a moved highlight", &main_menu, 0, {KEY_DOWN, KEY_DOWN, KEY_ESC}, -1, 2},
        {"Up on the first item", &main_menu, 0, {KEY_UP, KEY_ENTER}, 0, 0},
        {"Left on the first item", &main_menu, 0, {KEY_LEFT, KEY_ENTER}, 0, 0},
        {"H and K on the first item", &main_menu, 0, {'H', 'K', KEY_ENTER}, 0, 0},
        {"Down steps over the empty row", &main_menu, 3, {KEY_DOWN, KEY_ENTER}, 4, 4},
        {"Down on the last item", &main_menu, 4, {KEY_DOWN, KEY_RIGHT, KEY_ENTER}, 4, 4},
        {"M and P on the last item", &main_menu, 4, {'M', 'P', KEY_ENTER}, 4, 4},
        {"Right moves down", &main_menu, 1, {KEY_RIGHT, KEY_ENTER}, 2, 2},
        {"Left and Up move up", &main_menu, 4, {KEY_LEFT, KEY_UP, KEY_ENTER}, 2, 2},
        {"capital P and M move down", &main_menu, 0, {'P', 'M', KEY_ENTER}, 2, 2},
        {"capital H and K move up", &main_menu, 3, {'H', 'K', KEY_ENTER}, 1, 1},
        {"small letters do nothing", &main_menu, 2, {'h', 'k', 'm', 'p', KEY_ENTER}, 2, 2},
        {"digits, F1, Home and Backspace do nothing", &main_menu, 1,
         {'1', '4', KEY_F1, EXT + 71, KEY_BACKSPACE, ' ', KEY_ENTER}, 1, 1},
        {"extended code 13 acts as Enter", &main_menu, 3, {EXT + 13}, 3, 3},
        {"extended code 27 acts as Esc", &main_menu, 3, {EXT + 27}, -1, 3},
        {"submenu: Down and Enter", &action_menu, 0, {KEY_DOWN, KEY_ENTER}, 1, 1},
        {"submenu: Down twice stops at the last", &action_menu, 0, {KEY_DOWN, KEY_DOWN, KEY_ENTER}, 1, 1},
        {"submenu: Esc", &action_menu, 0, {KEY_ESC}, -1, 0},
    };
    // clang-format on
    for (const SelectCase& c : cases) {
        // A new console for each case, since the screen check expects 0x07 beside the texts and
        // the two menus overlap on rows 18 and 19.
        script_console_open(c.keys);
        const int result = select_menu(*c.menu, static_cast<int16_t>(c.start));
        EXPECT_EQ(result, c.result) << c.name;
        // The last key ends the selection, so an empty queue proves that none of the earlier keys
        // ended it too soon.
        EXPECT_EQ(script_keys_left(), 0) << c.name;
        expect_selection_screen(c);
        EXPECT_EQ(console_attribute(), 0x70) << c.name << ": the highlight colours stay current";
        script_console_close();
    }
}

TEST(SelectMenu, AShorterHelpTextLeavesNothingOfTheLongerOne) {
    init_menus();
    script_console_open({KEY_DOWN, KEY_ENTER});
    select_menu(main_menu, 3);
    // The help of item 3 has 47 characters and this one 42, so without blanking the last five
    // would remain. 42 and 36 blanks make up the 78 cells.
    EXPECT_EQ(row_text(25, 3), "Start installing or extracting sound files" + std::string(36, ' '));
    script_console_close();
}

TEST(SelectMenu, ReadsAScanCodeLeftPendingAsAKeyOfItsOwn) {
    init_menus();
    // An Up arrow of which only the leading 0 was taken by someone else.
    script_console_open({KEY_UP, KEY_ENTER});
    // Takes the leading 0 and leaves the scan code 72, which is also the letter 'H'. select_menu
    // treats it as Up and goes from item 4 to 3; had it been dropped, Enter would return 4.
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(select_menu(main_menu, 4), 3);
    script_console_close();
}

TEST(SelectMenu, NeverChangesTheInstance) {
    init_menus();
    const Menu before = main_menu;
    script_console_open({KEY_DOWN, KEY_DOWN, KEY_ENTER});
    select_menu(main_menu, 0);
    // Compares the raw bytes, so a change in an unused slot or behind the end of a string counts
    // too.
    EXPECT_EQ(std::memcmp(&before, &main_menu, sizeof(Menu)), 0);
    script_console_close();
}

TEST(ShowHelp, BlanksTheRowFromColumnThreeAndLeavesTheColoursOfTheHelpLine) {
    init_menus();
    script_console_open();
    fill_screen('*', 0x1F);
    show_help("Abc");
    EXPECT_EQ(row_text(25), "**Abc" + std::string(75, ' '));
    EXPECT_EQ(cell_attr(2, 25), 0x1F);
    for (int x = 3; x <= 80; ++x) EXPECT_EQ(cell_attr(x, 25), 0x78) << "column " << x;
    // Blanking reaches column 80 of the bottom row. Had that scrolled the screen, the help text
    // would now stand in row 24 instead of the markers.
    EXPECT_EQ(row_text(24), std::string(80, '*'));
    EXPECT_EQ(console_attribute(), 0x78);
    script_console_close();
}

}  // namespace
