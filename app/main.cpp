// Program entry: the switcher on the terminal. --help and --version are answered and
// anything else on the command line refused before the screen is taken.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/switcher.h"
#include "platform/lump_format_setting.h"
#include "platform/message_text.h"
#include "platform/process_setup.h"
#include "platform/term_curses.h"
#include "ui/console.h"
#include "ui/settings.h"

namespace {

// A refusal names the setting it was given (WAVEWAD_WAD, TERM), whose control characters
// are shown, never obeyed.
void refuse(const std::string& refusal) {
    std::fprintf(stderr, "wavewadswitcher: %s\n", message_text_shown(refusal).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!process_prepare()) return 1;
    const CommandLine command_line = read_command_line(argc, argv);
    if (!command_line.start) {
        std::fputs(command_line.err.c_str(), stderr);
        // A help that never arrived (a full disk, a closed pipe) is no success.
        if (std::fputs(command_line.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "wavewadswitcher: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return command_line.exit_code;
    }
    // A setting that names anything but a file in the DOOM directory is refused before
    // the screen is taken, so the one line stays readable.
    std::string refusal;
    if (!choose_game_file(&refusal)) {
        refuse(refusal);
        return 1;
    }
    // Every converter run reads the lump format from the environment passed on to it: a
    // value none of them takes would fail every slot behind the switcher's screen.
    LumpFormat format;
    if (!lump_format_from_env(&format, &refusal)) {
        refuse(refusal);
        return 1;
    }
    if (!console_open(term_curses_backend())) {
        refuse(term_curses_refusal());
        return 1;
    }
    const int status = run_switcher();
    console_close();
    return status;
}
