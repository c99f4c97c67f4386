// The menu tables of a run (main menu, Install/Extract submenu, settings panel, help
// line) and the three ways they are used: help text, drawing, choosing with the keys.
#include "ui/menu.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/dos_names.h"
#include "ui/console.h"

HelpLineStyle help_line;
Menu main_menu;
Menu action_menu;
Menu settings_panel;

namespace {

// Fixed highlight colours, the same for every menu.
constexpr int HIGHLIGHT_FOREGROUND = BLACK;
constexpr int HIGHLIGHT_BACKGROUND = LIGHT_GREY;

constexpr int MENU_COLUMN = 26;    // main-menu entries
constexpr int ACTION_COLUMN = 30;  // submenu entries, inside its window
constexpr int PANEL_COLUMN = 38;   // settings values, right of the labels' colons

struct ItemSetup {
    const char* text;
    int x;
    int y;
    const char* help;
};

// Copies a text into a fixed array, always NUL-terminated within it.
void copy_text(char* target, size_t size, const char* text) {
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

void fill_menu(Menu* menu, int attr, int background, const ItemSetup* items, int count) {
    std::memset(menu, 0, sizeof *menu);
    menu->count = static_cast<int16_t>(count);
    menu->attr = static_cast<int16_t>(attr);
    menu->background = static_cast<int16_t>(background);
    for (int i = 0; i < count; ++i) {
        copy_text(menu->items[i].text, MENU_TEXT_SIZE, items[i].text);
        menu->items[i].x = static_cast<int16_t>(items[i].x);
        menu->items[i].y = static_cast<int16_t>(items[i].y);
        copy_text(menu->help[i], MENU_HELP_SIZE, items[i].help);
    }
}

}  // namespace

void init_menus() {
    help_line.attr = DARK_GREY;
    help_line.background = LIGHT_GREY;
    help_line.x = 3;
    help_line.y = SCREEN_ROWS;

    // Row 19 of the menu box stays empty: the last entry stands apart on row 20.
    // clang-format off
    static const ItemSetup main_items[] = {
        {"Toggle Backup WAD file option", MENU_COLUMN, 15,
         "Choose whether or not to make a backup of the DOOM.WAD file"},
        {"Change sound file directory", MENU_COLUMN, 16,
         "Pick the directory which contains the new sound files"},
        {"Change DOOM directory", MENU_COLUMN, 17,
         "Select the directory where DOOM is installed"},
        {"Toggle Regd/Shareware version", MENU_COLUMN, 18,
         "Which DOOM do you have? Shareware or Registered"},
        {"Install/Extract sounds", MENU_COLUMN, 20,
         "Start installing or extracting sound files"},
    };
    // clang-format on
    fill_menu(&main_menu, WHITE, BLUE, main_items, static_cast<int>(std::size(main_items)));

    // clang-format off
    static const ItemSetup action_items[] = {
        {"Install new sounds", ACTION_COLUMN, 18,
         "Copy sounds from sound directory to DOOM program"},
        {"Extract current sounds", ACTION_COLUMN, 19,
         "Extract DOOM sounds to your sound directory"},
    };
    // clang-format on
    fill_menu(&action_menu, WHITE, BROWN, action_items, static_cast<int>(std::size(action_items)));

    // The panel is only drawn; its texts are the settings, so it has no help.
    // clang-format off
    static const ItemSetup panel_items[] = {
        {"NO ", PANEL_COLUMN, 6, ""},
        {"C:\\SOUND", PANEL_COLUMN, 7, ""},
        {"C:\\DOOM", PANEL_COLUMN, 8, ""},
        {"YES", PANEL_COLUMN, 9, ""},
    };
    // clang-format on
    fill_menu(&settings_panel, DARK_GREY, LIGHT_GREY, panel_items,
              static_cast<int>(std::size(panel_items)));
    // The engines' DOOMWADDIR, when set, says where the game files are.
    const std::string game_directory = dos_doom_directory();
    if (!game_directory.empty())
        copy_text(settings_panel.items[PANEL_DOOM_DIR].text, MENU_TEXT_SIZE,
                  game_directory.c_str());
}

void show_help(const char* text) {
    goto_xy(help_line.x, help_line.y);
    set_attribute(help_line.attr);
    set_background(help_line.background);
    clear_to_eol();
    write_text(text);
}

void draw_menu(Menu menu) {
    set_attribute(menu.attr);
    set_background(menu.background);
    for (int i = 0; i < menu.count; ++i) {
        goto_xy(menu.items[i].x, menu.items[i].y);
        write_text(menu.items[i].text);
    }
}

int16_t select_menu(Menu menu, int16_t start) {
    int16_t current = start;
    for (;;) {
        draw_menu(menu);
        show_help(menu.help[current]);
        set_attribute(HIGHLIGHT_FOREGROUND);
        set_background(HIGHLIGHT_BACKGROUND);
        goto_xy(menu.items[current].x, menu.items[current].y);
        write_text(menu.items[current].text);

        // Only the code counts, not whether it came from an extended key: H, K, M
        // and P move like the arrows whose scan codes they share.
        int code = read_key();
        if (code == CODE_EXTENDED) code = read_key();

        switch (code) {
        case CODE_ENTER: return current;
        case CODE_ESC: return -1;
        case SCAN_UP:
        case SCAN_LEFT:
            if (current > 0) --current;
            break;
        case SCAN_RIGHT:
        case SCAN_DOWN:
            if (current < menu.count - 1) ++current;
            break;
        default: break;
        }
    }
}
