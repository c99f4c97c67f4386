// The switcher's command line, read before anything else so that --help and a usage
// error never touch the terminal.
#include "app/command_line.h"

#include <cstring>

#include "app/main_screen.h"
#include "platform/message_text.h"

namespace {

const char HELP_TEXT[] =
    "Usage: wavewadswitcher             start the full-screen switcher\n"
    "       wavewadswitcher --help      show this text\n"
    "       wavewadswitcher --version   show the version\n"
    "\n"
    "On an 80x25 text screen it installs the sound files 01.WAV to 61.WAV of a sound\n"
    "directory into DOOM.WAD, or extracts the game's sounds into that directory,\n"
    "running the converter DMAUD.EXE for every sound. WAVEWAD_WAD names another game\n"
    "file in the DOOM directory (such as FREEDOOM2.WAD), and WAVEWAD_DRIVE_C to\n"
    "WAVEWAD_DRIVE_Z map drive letters to directories; see wavewadswitcher(6).\n"
    "Exit code: 0 ended through its menus, 1 could not start, 2 usage error.\n";

CommandLine answer(const std::string& out) { return {false, 0, out, ""}; }

CommandLine usage_error(const std::string& reason) {
    return {false, COMMAND_LINE_USAGE, "",
            "wavewadswitcher: " + message_text_shown(reason) + " (try wavewadswitcher --help)\n"};
}

// One argument that is no option: named as it is, or said to be empty.
CommandLine unexpected(const char* argument) {
    if (*argument == '\0') return usage_error("unexpected empty argument");
    return usage_error(std::string("unexpected argument ") + argument);
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
    if (argc < 2) return {true, 0, "", ""};
    const char* first = argv[1];
    const bool help = std::strcmp(first, "--help") == 0;
    const bool version = std::strcmp(first, "--version") == 0;
    if (!help && !version) {
        if (first[0] == '-' && first[1] != '\0')
            return usage_error(std::string("unknown option ") + first);
        return unexpected(first);
    }
    if (argc > 2) return unexpected(argv[2]);
    if (help) return answer(HELP_TEXT);
    // The package's version, then the one the screens show, which is the program's own.
    return answer(std::string("wavewadswitcher " WWS_VERSION "\nWavewadswitcher ") + VERSION_TEXT +
                  "\nLicense GPL-2.0-or-later: the GNU General Public License, version 2 or "
                  "later.\n");
}
