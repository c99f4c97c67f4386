// The progress window, the directory switch around an operation, and the converter runs.
#include "ops/frame.h"

#include <cstdio>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "platform/proc.h"
#include "ui/console.h"
#include "ui/menu.h"
#include "ui/window.h"

constexpr int PROGRESS_LEFT = 21;
constexpr int PROGRESS_TOP = 15;
constexpr int PROGRESS_RIGHT = 60;
constexpr int PROGRESS_BOTTOM = 21;
constexpr int PROGRESS_COLOUR = RED;
constexpr int BAR_ROW = 19;
constexpr int LABEL_COLUMN = 23;  // "0% " stands in front of the bar
constexpr int BAR_COLUMN = 26;    // first cell of the bar
constexpr int LABEL_COLOUR = YELLOW;
constexpr int EMPTY_COLOUR = LIGHT_GREY;
constexpr int MARK_COLOUR = LIGHT_CYAN;
constexpr char EMPTY_CELL = '\xB0';   // light shade
constexpr char MARK_TEXT[] = "\xB2";  // dark shade

const char* sound_directory() { return settings_panel.items[PANEL_SOUND_DIR].text; }

const char* doom_directory() { return settings_panel.items[PANEL_DOOM_DIR].text; }

namespace {

GameFile named_game_file(const std::string& name) {
    GameFile file;
    std::snprintf(file.name, sizeof file.name, "%s", name.c_str());
    std::snprintf(file.backup, sizeof file.backup, "%s", dos_game_file_backup(name).c_str());
    return file;
}

}  // namespace

GameFile game_file = named_game_file(GAME_FILE_DEFAULT);

bool choose_game_file(std::string* error) {
    std::string name;
    if (!dos_game_file_from_env(&name, error)) return false;
    game_file = named_game_file(name);
    return true;
}

constexpr char NO_GAME_FILE_FORMAT[] = "Cannot find %s in \"%s\"!";

bool game_file_found() {
    char text[OPERATION_TEXT_SIZE];
    std::snprintf(text, sizeof text, GAME_FILE_FORMAT, doom_directory(), game_file.name);
    if (dos_exists(text)) return true;
    std::snprintf(text, sizeof text, NO_GAME_FILE_FORMAT, game_file.name, doom_directory());
    message_box(text, CANT_CONTINUE_TITLE);
    return false;
}

int16_t slot_count() { return registered_version != 0 ? SOUNDS_REGISTERED : SOUNDS_SHAREWARE; }

void open_progress(const char* title) {
    draw_window(PROGRESS_LEFT, PROGRESS_TOP, PROGRESS_RIGHT, PROGRESS_BOTTOM, PROGRESS_COLOUR,
                title);
    goto_xy(LABEL_COLUMN, BAR_ROW);
    set_background(PROGRESS_COLOUR);
    set_foreground(LABEL_COLOUR);
    write_text("0% ");
    char bar[PROGRESS_CELLS + 1];
    for (int cell = 0; cell < PROGRESS_CELLS; ++cell) bar[cell] = EMPTY_CELL;
    bar[PROGRESS_CELLS] = '\0';
    set_foreground(EMPTY_COLOUR);
    write_text(bar);
    set_foreground(LABEL_COLOUR);
    write_text(" 100%");
    set_foreground(MARK_COLOUR);
}

void show_progress(int16_t percent) {
    // The column is worked out in 16-bit arithmetic, as the bar has always done it.
    int16_t scaled = static_cast<int16_t>(percent * PROGRESS_CELLS);
    int16_t column = static_cast<int16_t>(scaled / 100 + BAR_COLUMN);
    goto_xy(column, BAR_ROW);
    write_text(MARK_TEXT);
    // The work the bar measures comes next and may block for long (a block copy, the
    // final flush to disk, a converter run): the screen shows the bar as it now is.
    console_flush();
}

void enter_doom_directory(SavedDirectory* saved) {
    saved->drive = static_cast<int16_t>(dos_get_drive());
    std::string current = dos_full_directory();
    // A directory too long for the record is not recorded at all: going back to a
    // cut-off name could land somewhere else.
    if (current.size() < sizeof saved->path) {
        std::snprintf(saved->path, sizeof saved->path, "%s", current.c_str());
    } else {
        saved->path[0] = '\0';
    }
    const char* doom = doom_directory();
    if (doom[0] != '\0' && doom[1] == ':') {
        dos_set_drive(doom[0] - 'A');
        if (doom[2] != '\0') dos_change_directory(doom + 2);
    } else {
        dos_change_directory(doom);
    }
}

void restore_directory(const SavedDirectory* saved) {
    dos_set_drive(saved->drive);
    if (saved->path[0] != '\0') dos_change_directory(saved->path);
}

int16_t run_converter(int16_t slot, const char* mode, const char* slot_file) {
    char slot_text[8];
    std::snprintf(slot_text, sizeof slot_text, "%d", slot);
    const char* const argv[] = {CONVERTER_NAME, slot_text, mode, slot_file, "-q", nullptr};
    console_suspend();
    int result = proc_run(CONVERTER_NAME, argv);
    console_resume();
    return result == 0 ? 0 : -1;
}

void convert_slots(const SavedDirectory* saved, int16_t count, const char* mode,
                   const char* extension, const char* success_message) {
    char slot_file[OPERATION_TEXT_SIZE];
    for (int16_t i = 0; i < count; ++i) {
        show_progress(static_cast<int16_t>(i * 100 / count));
        std::snprintf(slot_file, sizeof slot_file, SLOT_FILE_FORMAT, sound_directory(), i + 1,
                      extension);
        if (run_converter(static_cast<int16_t>(i + 1), mode, slot_file) != 0) {
            message_box(CONVERTER_FAILED_MESSAGE, FATAL_ERROR_TITLE);
            restore_directory(saved);
            return;
        }
    }
    restore_directory(saved);
    message_box(success_message, SUCCESS_TITLE);
}
