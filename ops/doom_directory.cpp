// Entering the DOOM directory (its drive first when it names one) and going back.
#include "ops/doom_directory.h"

#include <cstdio>
#include <string>

#include "platform/dos_names.h"
#include "ui/settings.h"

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
