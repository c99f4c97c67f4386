// Sound installation: checks the game file and slot 1's file, backs the game file up
// when asked, then hands every slot's file to the converter under a progress bar.
#include "ops/install.h"

#include <cstdio>

#include "ops/backup.h"
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "platform/dos_files.h"
#include "ui/settings.h"
#include "ui/window.h"

constexpr char NO_SOUND_FILE_FORMAT[] = "Cannot find 01.WAV or 01.SND in \"%s\"!";
constexpr char BACKUP_FAILED_FORMAT[] = "Error backing up %s (disk full?)";
constexpr char INSTALLED_MESSAGE[] = "Sound files installed!";
constexpr char INSTALL_TITLE[] = "Installing Sounds...";
constexpr char SND_EXTENSION[] = "SND";
constexpr int EXTENSION_SIZE = 4;

int16_t install_sounds() {
    char text[OPERATION_TEXT_SIZE];
    if (!game_file_found()) return 0;

    // Slot 1 decides the kind of file for every slot; a raw SND file wins over a WAV.
    char extension[EXTENSION_SIZE] = "";
    std::snprintf(text, sizeof text, SLOT_FILE_FORMAT, sound_directory(), 1, WAV_EXTENSION);
    if (dos_exists(text)) std::snprintf(extension, sizeof extension, "%s", WAV_EXTENSION);
    std::snprintf(text, sizeof text, SLOT_FILE_FORMAT, sound_directory(), 1, SND_EXTENSION);
    if (dos_exists(text)) std::snprintf(extension, sizeof extension, "%s", SND_EXTENSION);
    if (extension[0] == '\0') {
        std::snprintf(text, sizeof text, NO_SOUND_FILE_FORMAT, sound_directory());
        message_box(text, CANT_CONTINUE_TITLE);
        return 0;
    }

    SavedDirectory saved;
    enter_doom_directory(&saved);
    // Both names are relative: the copy is made beside the game file, in the DOOM directory.
    if (backup_wad != 0 && backup_file(game_file.name, game_file.backup) != 0) {
        std::snprintf(text, sizeof text, BACKUP_FAILED_FORMAT, game_file.name);
        message_box(text, FATAL_ERROR_TITLE);
        restore_directory(&saved);
        return -1;
    }

    open_progress(INSTALL_TITLE);
    convert_slots(&saved, slot_count(), INSTALL_MODE, extension, INSTALLED_MESSAGE);
    return -1;
}
