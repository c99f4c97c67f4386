// Program entry: the switcher on the terminal. Arguments are ignored.
#include <cstdio>

#include "app/switcher.h"
#include "platform/dos_files.h"
#include "platform/term_curses.h"
#include "ui/console.h"

int main() {
    if (!dos_prepare_process()) return 1;
    if (!console_open(term_curses_backend())) {
        std::fprintf(stderr, "wavewadswitcher: %s\n", term_curses_refusal());
        return 1;
    }
    const int status = run_switcher();
    console_close();
    return status;
}
