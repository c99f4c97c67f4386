// Looking for the game file in the DOOM directory before an operation starts.
#include "ops/game_file_check.h"

#include <cstdio>

#include "ops/messages.h"
#include "platform/dos_files.h"
#include "ui/settings.h"
#include "ui/window.h"

// The game file's full name in the DOOM directory (DOOM directory, game file).
constexpr char GAME_FILE_FORMAT[] = "%s\\%s";
constexpr char NO_GAME_FILE_FORMAT[] = "Cannot find %s in \"%s\"!";

bool game_file_found() {
    char text[OPERATION_TEXT_SIZE];
    std::snprintf(text, sizeof text, GAME_FILE_FORMAT, doom_directory(), game_file.name);
    if (dos_exists(text)) return true;
    std::snprintf(text, sizeof text, NO_GAME_FILE_FORMAT, game_file.name, doom_directory());
    message_box(text, CANT_CONTINUE_TITLE);
    return false;
}
