// The run of the switcher: start-up, the main loop that dispatches the main menu, the
// toggles of the two on/off settings, and the exit banner.
#include "app/switcher.h"

#include <cstdlib>
#include <cstring>

#include "app/main_screen.h"
#include "ops/chooser.h"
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
    write_format(
        "Puts your own sound effects into DOOM.WAD, or takes DOOM's out as WAV files.\r\n");
    write_format("\r\n");
    set_foreground(YELLOW);
    write_format(
        "Sound files are 01.WAV-61.WAV (registered DOOM) or 01.WAV-49.WAV (shareware).\r\n");
    set_foreground(LIGHT_GREY);
    write_format(
        "Install converts those files (or 01.SND onward) into their slots of DOOM.WAD;\r\n");
    write_format("extract writes DOOM.WAD's current sounds into the sound directory.\r\n");
    write_format("Each slot is converted by DMAUD.EXE, which must be on the PATH.\r\n");
    write_format("Tip: ");
    set_foreground(LIGHT_GREEN);
    write_format("set \"Backup WAD file?\" to YES");
    set_foreground(LIGHT_GREY);
    write_format(" to keep a copy in DOOMWAD.BAK.\r\n");
    write_format("\r\n");
}

int run_switcher() {
    console_on_leave_request(leave_from_key_wait);
    show_main_screen();
    run_main_loop();
    show_exit_banner();
    return 0;
}
