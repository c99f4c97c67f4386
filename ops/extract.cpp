// Sound extraction: makes the sound directory, removes the slots' old WAV files, then
// has the converter write every slot's sound out of the game file under a progress bar.
#include "ops/extract.h"

#include <cstdio>

#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "platform/dos_files.h"
#include "ui/settings.h"

constexpr char EXTRACTED_MESSAGE[] = "Sound files extracted!";
constexpr char EXTRACT_TITLE[] = "Extracting Sounds...";

int16_t extract_sounds() {
    char text[OPERATION_TEXT_SIZE];
    if (!game_file_found()) return 0;

    // Made before the switch, so a relative sound directory lands where the program
    // was started; an existing or impossible directory is passed over.
    dos_make_directory(sound_directory());
    SavedDirectory saved;
    enter_doom_directory(&saved);
    open_progress(EXTRACT_TITLE);
    int16_t count = slot_count();
    // Old files go first, so that no slot's earlier WAV can pass for a fresh one.
    for (int16_t slot = 1; slot <= count; ++slot) {
        std::snprintf(text, sizeof text, SLOT_FILE_FORMAT, sound_directory(), slot, WAV_EXTENSION);
        dos_delete(text);
    }
    convert_slots(&saved, count, EXTRACT_MODE, WAV_EXTENSION, EXTRACTED_MESSAGE);
    return -1;
}
