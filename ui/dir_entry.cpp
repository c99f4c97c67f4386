// Typing a new sound or DOOM directory in place, in the settings panel's value field,
// with the prompt on the help line; the text is stored in capitals.
#include "ui/dir_entry.h"

#include <cstring>

#include "platform/dos_names.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace {

// The value field: the panel item's column up to the cell left of the panel's border.
constexpr char BLANK_FIELD[] = "                          ";
static_assert(sizeof BLANK_FIELD - 1 == DIR_INPUT_MAX,
              "the field is one cell wider than the longest entry");
// The DOOM directory that DOOMWADDIR gives is one a player could have typed here.
static_assert(DIR_INPUT_MAX - 1 == DOS_DIRECTORY_TEXT_MAX, "the DOS layer knows the longest entry");

constexpr int LINE_BUFFER_SIZE = LINE_TEXT_START + DIR_INPUT_MAX;

constexpr signed char UPCASE_FROM = 0x5F;  // bytes above this (as signed) are lowered
constexpr int UPCASE_STEP = 0x20;

void edit_directory(int item, const char* prompt) {
    show_help(prompt);
    set_attribute(settings_panel.attr);
    set_background(settings_panel.background);
    const int x = settings_panel.items[item].x;
    const int y = settings_panel.items[item].y;
    goto_xy(x, y);
    write_text(BLANK_FIELD);
    goto_xy(x, y);

    unsigned char line[LINE_BUFFER_SIZE] = {};
    line[LINE_MAXIMUM_BYTE] = DIR_INPUT_MAX;
    set_cursor_shape(CURSOR_SOLID);
    read_line(line);
    set_cursor_shape(CURSOR_HIDDEN);

    if (line[LINE_COUNT_BYTE] != 0) {
        char* typed = reinterpret_cast<char*>(line + LINE_TEXT_START);
        upcase_text(typed);
        std::strcpy(settings_panel.items[item].text, typed);
    }
    draw_menu(settings_panel);
}

}  // namespace

void edit_sound_dir() {
    edit_directory(PANEL_SOUND_DIR, "Directory name containing sound files (blank=no change)");
}

void edit_doom_dir() {
    edit_directory(PANEL_DOOM_DIR, "Directory containing DOOM program files (blank=no change)");
}

void upcase_text(char* text) {
    // Only 0x60-0x7F change: taken as signed, the CP437 letters and glyphs from 0x80
    // are negative and stay as they are.
    for (char* p = text; *p != '\0'; ++p) {
        if (static_cast<signed char>(*p) > UPCASE_FROM) *p = static_cast<char>(*p - UPCASE_STEP);
    }
}
