// Program entry: the switcher on the terminal. Arguments are ignored.
#include <cstdio>

#include "app/switcher.h"
#include "platform/term_curses.h"
#include "ui/console.h"

int main() {
    if (!console_open(term_curses_backend())) {
        std::fprintf(stderr, "wavewadswitcher: %s\n", term_curses_refusal());
        return 1;
    }
    const int status = run_switcher();
    console_close();
    return status;
}
