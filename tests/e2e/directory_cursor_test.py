#!/usr/bin/env python3
"""The cursor in the directory prompts, in a real terminal under each terminal type a
player may have: tmux says the cursor is on, and where, while the prompt waits (the
field's first cell, then one cell on for every character typed, back for Backspace),
and off again once Enter has stored the entry."""

import sys

from demo_drive import Drive
from suite import BuildTestCase, main
from switcher_session import DOOM_DIR, MAIN_HELP, SOUND_DIR, SOUND_PROMPT, DOOM_PROMPT, Switcher
from tmux_driver import expect

TERMINALS = ["xterm", "xterm-256color", "screen", "screen-256color", "tmux-256color",
             "linux", "vt100"]
FIELD_COLUMN = 38
FIELD_ROWS = {SOUND_DIR: 7, DOOM_DIR: 8}
PROMPTS = {SOUND_DIR: SOUND_PROMPT, DOOM_DIR: DOOM_PROMPT}


def cursor(terminal):
    """(on, x, y) as tmux reports the pane's cursor, 1-based like the screen's cells."""
    flag, x, y = terminal.tmux("display-message", "-p", "-t", "wws",
                               "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
    return flag == "1", int(x) + 1, int(y) + 1


def wait_cursor(terminal, on, at, what):
    """Waits for the cursor to be on or off, at the 1-based cell `at` unless that is None;
    fails naming `what` and the cursor last seen."""
    seen = []

    def settled(lines):
        seen.append(cursor(terminal))
        return seen[-1][0] == on and (at is None or seen[-1][1:] == at)

    try:
        terminal.wait_for(what, settled, timeout=5)
        return
    except AssertionError:
        pass
    expect(False, "%s: the cursor is %s at %s, expected %s%s" % (
        what, "on" if seen[-1][0] else "off", seen[-1][1:], "on" if on else "off",
        "" if at is None else " at %s" % (at,)))


class DirectoryCursorTest(BuildTestCase):

    def test_the_prompts_show_the_cursor_where_typing_goes_and_hide_it_after(self):
        for term_name in TERMINALS:
            with self.subTest(TERM=term_name), Drive(self.build, "cursor-" + term_name) as drive, \
                    Switcher("cursor-" + term_name, drive, term=term_name) as switcher:
                term = switcher.terminal
                switcher.start()
                wait_cursor(term, False, None, "%s, main menu" % term_name)
                for item in (SOUND_DIR, DOOM_DIR):
                    row = FIELD_ROWS[item]
                    what = "%s, %s prompt" % (term_name, "sound" if item == SOUND_DIR else "DOOM")
                    switcher.choose(item)
                    term.wait_for_row(25, PROMPTS[item])
                    wait_cursor(term, True, (FIELD_COLUMN, row), what + ", opened")
                    term.type("ab")
                    term.wait_for_row(row, "ab")
                    wait_cursor(term, True, (FIELD_COLUMN + 2, row), what + ", two characters typed")
                    term.keys("BSpace")
                    wait_cursor(term, True, (FIELD_COLUMN + 1, row), what + ", one erased")
                    term.keys("BSpace", "Enter")
                    term.wait_for_row(25, MAIN_HELP[item])
                    wait_cursor(term, False, None, what + ", after Enter")
                expect(switcher.leave("Escape") == 0, "the switcher did not end cleanly")


if __name__ == "__main__":
    sys.exit(main())
