// Menus: the record every list of choices (and the settings panel) is, the four global
// instances with their start-up values, and drawing and selecting on them.
#pragma once

#include <cstdint>

constexpr int MAX_MENU_ITEMS = 6;
constexpr int MENU_TEXT_SIZE = 40;
constexpr int MENU_HELP_SIZE = 80;

struct MenuItem {
    char text[MENU_TEXT_SIZE];
    int16_t x;
    int16_t y;
};

struct Menu {
    int16_t count;
    int16_t attr;
    int16_t background;
    MenuItem items[MAX_MENU_ITEMS];
    char help[MAX_MENU_ITEMS][MENU_HELP_SIZE];
};

struct HelpLineStyle {
    int16_t attr;
    int16_t background;
    int16_t x;
    int16_t y;
};

// Items of settings_panel: the settings themselves live in these texts.
constexpr int PANEL_BACKUP = 0;
constexpr int PANEL_SOUND_DIR = 1;
constexpr int PANEL_DOOM_DIR = 2;
constexpr int PANEL_REGISTERED = 3;

extern HelpLineStyle help_line;
extern Menu main_menu;
extern Menu action_menu;
extern Menu settings_panel;

// Fills the four instances with their start-up values; draws nothing.
void init_menus();
// Writes a text on the help line, blanking the rest of the row.
void show_help(const char* text);
// Draws the menu's item texts in its colours.
void draw_menu(Menu menu);
// Lets the player move the highlight; returns the chosen index, or -1 for Esc.
int16_t select_menu(Menu menu, int16_t start);
