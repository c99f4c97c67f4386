// The run of the switcher: start-up, the main loop that dispatches the main menu, the
// toggles of the two on/off settings, and the exit banner.
#include "app/switcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_screen.h"
#include "ops/chooser.h"
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"
#include "ui/console.h"
#include "ui/dir_entry.h"
#include "ui/menu.h"

namespace {

constexpr int VERSION_COLUMN = 18;

// Main-menu entries.
constexpr int ENTRY_TOGGLE_BACKUP = 0;
constexpr int ENTRY_SOUND_DIR = 1;
constexpr int ENTRY_DOOM_DIR = 2;
constexpr int ENTRY_TOGGLE_REGISTERED = 3;
constexpr int ENTRY_INSTALL_EXTRACT = 4;
constexpr int CHOICE_EXIT = -1;

// The backup entry's help text names the game file it copies.
constexpr char BACKUP_HELP_FORMAT[] = "Choose whether or not to make a backup of the %s file";

// The banner's lines that name the game file: the first wording where the name leaves it
// room on its row, else the second, which fits any name the setting takes. A line may
// not fill the row, since a character in the last column moves the cursor on.
constexpr int BANNER_LINE_MAX = SCREEN_COLUMNS - 1;
constexpr char BANNER_PURPOSE_FORMAT[] =
    "Puts your own sound effects into %s, or takes DOOM's out as WAV files.";
constexpr char BANNER_PURPOSE_SHORT_FORMAT[] =
    "Puts sound effects into %s, or takes its own out as WAV files.";
constexpr char BANNER_INSTALL_FORMAT[] =
    "Install converts those files (or 01.SND onward) into their slots of %s;";
constexpr char BANNER_INSTALL_SHORT_FORMAT[] =
    "Install converts those files (or 01.SND onward) into %s;";
constexpr char BANNER_EXTRACT_FORMAT[] =
    "extract writes %s's current sounds into the sound directory.";
constexpr char BANNER_TIP_END_FORMAT[] = " to keep a copy in %s.";

// Writes one banner line naming `name`, ending it with "\r\n".
void write_naming_line(const char* format, const char* short_format, const char* name) {
    char line[SCREEN_COLUMNS + 1];
    const int length = std::snprintf(line, sizeof line, format, name);
    if (length < 0 || length > BANNER_LINE_MAX)
        std::snprintf(line, sizeof line, short_format, name);
    write_format("%s\r\n", line);
}

// Both flag texts are three cells wide, so one overwrites the other completely.
constexpr char FLAG_ON_TEXT[] = "YES";
constexpr char FLAG_OFF_TEXT[] = "NO ";

// Flips a flag and the panel item that shows it, then redraws the panel's values.
void toggle_flag(int* flag, int panel_item) {
    *flag = 1 - *flag;
    std::strcpy(settings_panel.items[panel_item].text, *flag == 1 ? FLAG_ON_TEXT : FLAG_OFF_TEXT);
    draw_menu(settings_panel);
}

// The player asked to leave at a key wait where the screen cannot be shown: the exit
// sequence, as after Esc in the main menu, and the program ends with status 0. Key
// waits come only between operations' steps, never inside a file operation.
[[noreturn]] void leave_from_key_wait() {
    show_exit_banner();
    console_close();
    std::exit(0);
}

}  // namespace

void show_main_screen() {
    init_menus();
    std::snprintf(main_menu.help[ENTRY_TOGGLE_BACKUP], MENU_HELP_SIZE, BACKUP_HELP_FORMAT,
                  game_file.name);
    set_text_mode(COLOUR_TEXT_MODE);
    clear_screen();
    set_cursor_shape(CURSOR_HIDDEN);
    restore_rect(1, 1, SCREEN_COLUMNS, SCREEN_ROWS, background_screen);
    set_attribute(BLACK);
    set_background(LIGHT_GREY);
    goto_xy(VERSION_COLUMN, 1);
    write_text(VERSION_TEXT);
    draw_menu(settings_panel);
    draw_menu(main_menu);
}

void run_main_loop() {
    int choice = 0;
    while (choice != CHOICE_EXIT) {
        choice = select_menu(main_menu, static_cast<int16_t>(choice));
        switch (choice) {
        case ENTRY_TOGGLE_BACKUP: toggle_flag(&backup_wad, PANEL_BACKUP); break;
        case ENTRY_SOUND_DIR: edit_sound_dir(); break;
        case ENTRY_DOOM_DIR: edit_doom_dir(); break;
        case ENTRY_TOGGLE_REGISTERED: toggle_flag(&registered_version, PANEL_REGISTERED); break;
        case ENTRY_INSTALL_EXTRACT:
            // An operation that ran ends the program; a refused one comes back here.
            if (choose_action() == -1) choice = CHOICE_EXIT;
            break;
        default: break;
        }
    }
}

void show_exit_banner() {
    set_cursor_shape(CURSOR_NORMAL);
    set_text_mode(COLOUR_TEXT_MODE);
    clear_screen();
    set_background(BLACK);
    set_foreground(LIGHT_CYAN);
    write_format("Wavewadswitcher %s\r\n", VERSION_TEXT);
    write_naming_line(BANNER_PURPOSE_FORMAT, BANNER_PURPOSE_SHORT_FORMAT, game_file.name);
    write_format("\r\n");
    set_foreground(YELLOW);
    write_format(
        "Sound files are 01.WAV-61.WAV (registered DOOM) or 01.WAV-49.WAV (shareware).\r\n");
    set_foreground(LIGHT_GREY);
    write_naming_line(BANNER_INSTALL_FORMAT, BANNER_INSTALL_SHORT_FORMAT, game_file.name);
    write_naming_line(BANNER_EXTRACT_FORMAT, BANNER_EXTRACT_FORMAT, game_file.name);
    write_format("Each slot is converted by DMAUD.EXE, which must be on the PATH.\r\n");
    write_format("Tip: ");
    set_foreground(LIGHT_GREEN);
    write_format("set \"Backup WAD file?\" to YES");
    set_foreground(LIGHT_GREY);
    write_naming_line(BANNER_TIP_END_FORMAT, BANNER_TIP_END_FORMAT, game_file.backup);
    write_format("\r\n");
}

int run_switcher() {
    console_on_leave_request(leave_from_key_wait);
    show_main_screen();
    run_main_loop();
    show_exit_banner();
    return 0;
}
