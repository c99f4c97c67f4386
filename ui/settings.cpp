// The settings of a run: the two flags, the directories read from the settings panel,
// and the game file taken from the player's setting at start.
#include "ui/settings.h"

#include <cstdio>

#include "ui/menu.h"

int backup_wad = 0;
int registered_version = 1;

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
