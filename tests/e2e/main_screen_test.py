#!/usr/bin/env python3
"""The switcher in a real terminal: tmux at 80x25 runs a plain bash, which starts the
built program. Checks the main screen's text and colours, toggles the backup setting
with Enter as a player would, leaves with Esc, and checks that the banner stands on
the shell's own screen and that the shell's terminal works again (echo on)."""

import os
import re
import sys

from suite import BuildTestCase, main
from tmux_driver import Terminal, cell_colours, expect

WAIT_SECONDS = 20


def wait_for(tmux, description, condition):
    return tmux.wait_for(description, condition, WAIT_SECONDS)


ANSI_BLACK, ANSI_WHITE, ANSI_CYAN, ANSI_BRIGHT_CYAN = 0, 7, 6, 14


def expect_colours(tmux, x, y, fg, bg, what):
    lines = tmux.coloured_lines()
    got = cell_colours(lines, x, y)
    expect(got[1] == fg and got[2] in bg,
           "%s at (%d, %d): expected foreground %s on background %s, got %r\n%s"
           % (what, x, y, fg, bg, got, "\n".join(tmux.lines())))


# Cells of the start-up screen, one of each kind of attribute, with the terminal colours
# they must show as (foreground, background, bold): a 256-colour terminal gets the
# bright colours 8-15 themselves, an 8-colour one their base colour in bold. PC and
# ANSI number blue and red the other way round.
SCREEN_COLOURS = [
    # (x, y, what, on xterm-256color, on xterm)
    (20, 1, "title bar, black on light grey", (0, 7, False), (0, 7, False)),
    (1, 2, "shade, light grey on blue", (7, 4, False), (7, 4, False)),
    (20, 4, "panel heading, dark grey on light grey", (8, 7, False), (0, 7, True)),
    (38, 6, "panel value, dark grey on light grey", (8, 7, False), (0, 7, True)),
    (24, 12, "menu frame, light cyan on blue", (14, 4, False), (6, 4, True)),
    (30, 13, "menu heading row, blue on light grey", (4, 7, False), (4, 7, False)),
    (26, 15, "highlighted entry, black on light grey", (0, 7, False), (0, 7, False)),
    (26, 16, "entry, white on blue", (15, 4, False), (7, 4, True)),
    (26, 22, "ESC, light green on blue", (10, 4, False), (2, 4, True)),
    (5, 25, "help text, dark grey on light grey", (8, 7, False), (0, 7, True)),
]


class MainScreenTest(BuildTestCase):
    """The switcher started from the shell of a tmux terminal, in the current directory
    with the default drives."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program = os.path.join(cls.build, "wavewadswitcher")
        expect(os.access(cls.program, os.X_OK), "%s is not built" % cls.program)

    def test_main_screen_toggles_exit_banner_and_the_shells_terminal_afterwards(self):
        with Terminal("main-screen") as tmux:
            tmux.start(os.getcwd(), {})
            tmux.keys("clear; " + self.program, "Enter")

            lines = wait_for(tmux, "the main screen with its first help text",
                             lambda lines: len(lines) >= 25 and "Main Menu" in lines[12]
                             and "Choose whether or not to make a backup" in lines[24])
            expect(lines[0].startswith(" Wavewadswitcher v1.00 (Apr 18 1994)"),
                   "title bar reads %r" % lines[0])
            expect("Current Configuration:" in lines[3], "no configuration heading: %r" % lines[3])
            for row, label, value in [(6, "Backup WAD file? :", "NO "), (7, "Sound file dir.  :", "C:\\SOUND"),
                                      (8, "DOOM directory   :", "C:\\DOOM"), (9, "Registered vers. :", "YES")]:
                line = lines[row - 1]
                expect(line[18:36] == label and line[37:37 + len(value)] == value,
                       "row %d reads %r, expected %r and %r" % (row, line, label, value))
            expect(lines[14][25:54] == "Toggle Backup WAD file option", "row 15 reads %r" % lines[14])
            expect(lines[19][25:47] == "Install/Extract sounds", "row 20 reads %r" % lines[19])
            expect("ESC=Abort" in lines[21] and "ENTER=Accept" in lines[21], "no key legend: %r" % lines[21])

            # Highlighted entry black on light grey, the others white on blue; title bar
            # black on light grey.
            expect_colours(tmux, 26, 15, ANSI_BLACK, (ANSI_WHITE,), "highlighted entry")
            expect_colours(tmux, 26, 16, 15, (4,), "plain entry (white on blue)")
            expect_colours(tmux, 20, 1, ANSI_BLACK, (ANSI_WHITE,), "version in the title bar")

            # Enter on the first entry: backup on.
            tmux.keys("Enter")
            wait_for(tmux, "the backup setting YES", lambda lines: lines[5][37:40] == "YES")
            # Down three times and Enter: shareware, and the third cell is blank again.
            tmux.keys("Down", "Down", "Down")
            wait_for(tmux, "the help text of the fourth entry",
                     lambda lines: "Which DOOM do you have?" in lines[24])
            tmux.keys("Enter")
            wait_for(tmux, "the registered setting NO", lambda lines: lines[8][37:41] == "NO  ")
            expect_colours(tmux, 26, 18, ANSI_BLACK, (ANSI_WHITE,), "the toggled entry stays highlighted")

            # Esc: the banner on the shell's own screen, then the prompt.
            tmux.keys("Escape")
            lines = wait_for(tmux, "the banner followed by the shell prompt",
                             lambda lines: any("Wavewadswitcher v1.00 (Apr 18 1994)" in l for l in lines)
                             and any(l.startswith("e2e$") for l in lines[1:])
                             and not any("Main Menu" in l for l in lines))
            banner_row = next(i for i, l in enumerate(lines) if l.startswith("Wavewadswitcher v1.00"))
            coloured = tmux.coloured_lines()
            title = cell_colours(coloured, 1, banner_row + 1)
            expect(title[1] == ANSI_BRIGHT_CYAN or (title[1] == ANSI_CYAN and title[3]),
                   "banner title is not light cyan: %r" % (title,))
            prompt_row = next(i for i in range(banner_row + 1, len(lines)) if lines[i].startswith("e2e$"))
            expect(prompt_row - banner_row >= 8, "the banner has only %d rows above the prompt:\n%s"
                   % (prompt_row - banner_row, "\n".join(lines)))

            # The shell works: exit status 0, and echo is on again.
            tmux.keys("echo RC=$?", "Enter")
            wait_for(tmux, "the program's exit status", lambda lines: any(l.strip() == "RC=0" for l in lines)
                     or any(re.fullmatch(r"RC=\d+", l.strip()) for l in lines))
            expect(any(l.strip() == "RC=0" for l in tmux.lines()),
                   "the program did not exit with status 0:\n%s" % "\n".join(tmux.lines()))
            tmux.keys("stty -a | grep -o -- '-\\?echo ' ; echo DONE", "Enter")
            lines = wait_for(tmux, "the stty output", lambda lines: any(l.strip() == "DONE" for l in lines))
            echo_lines = [l.strip() for l in lines if l.strip() in ("echo", "-echo")]
            expect(echo_lines == ["echo"], "terminal echo is not on after the program: %r\n%s"
                   % (echo_lines, "\n".join(lines)))

    def test_colours_on_a_256_colour_xterm(self):
        self.check_colours("xterm-256color", 3)

    def test_colours_on_an_8_colour_xterm_bright_as_bold(self):
        self.check_colours("xterm", 4)

    def check_colours(self, term_name, column):
        """The start-up screen's cells on TERM=term_name against SCREEN_COLOURS' `column`."""
        with Terminal("colours-" + term_name) as tmux:
            tmux.start(os.getcwd(), {"TERM": term_name})
            tmux.keys("clear; " + self.program, "Enter")
            wait_for(tmux, "the main screen on %s" % term_name,
                     lambda lines: len(lines) >= 25 and "Main Menu" in lines[12]
                     and "Choose whether or not to make a backup" in lines[24])
            coloured = tmux.coloured_lines()
            wrong = []
            for row in SCREEN_COLOURS:
                x, y, what, expected = row[0], row[1], row[2], row[column]
                got = cell_colours(coloured, x, y)[1:]
                if got != expected:
                    wrong.append("%s at (%d, %d): %r, expected %r" % (what, x, y, got, expected))
            expect(not wrong, "on TERM=%s:\n%s" % (term_name, "\n".join(wrong)))
            tmux.keys("Escape")


if __name__ == "__main__":
    sys.exit(main())
