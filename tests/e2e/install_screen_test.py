#!/usr/bin/env python3
"""What the terminal gets while the switcher installs or extracts 61 sounds with the
real DMAUD.EXE: on a terminal this script plays itself, few bytes after the progress
window first appears (the marks and the message box, never the screen again); in tmux,
every look at the screen between the first run and the last shows the progress window
exactly as drawn, its bar only ever growing. A converter that writes to the terminal in
spite of -q leaves its text where it wrote it, and nothing the switcher draws after it
lands elsewhere, in its colours or with its cursor."""

import os
import sys
import time

from demo_drive import Drive
from pty_terminal import PtyTerminal
from suite import BuildTestCase, main
from switcher_session import EXTRACTED, INSTALLED, SUCCESS_TITLE, Switcher
from tmux_driver import expect, wait_for_file

TERMINALS = ["xterm-256color", "screen", "linux"]
# Everything sent from the progress window's first appearance to the end of the
# message box: the marks and the box take a few kilobytes.
MOST_BYTES = 17000
BAR_ROW = 19
MARK, SHADE = "\u2593", "\u2591"
PROGRESS_CELLS = 28
OPERATIONS = [  # (name, keys in the submenu, window title, success message)
    ("install", b"\r", "Installing Sounds...", INSTALLED),
    ("extract", b"P\r", "Extracting Sounds...", EXTRACTED),
]
# The main menu's fifth entry, Install/Extract sounds: P moves down as the Down arrow does.
TO_THE_SUBMENU = b"PPPP\r"
SUBMENU_HELP = b"Copy sounds from sound directory to DOOM program"


def bar_row(marks):
    return "0% " + MARK * marks + SHADE * (PROGRESS_CELLS - marks) + " 100%"


def bar_marks(line):
    """The number of marks a bar row shows, or None when it is no bar of marks then
    shades."""
    for marks in range(PROGRESS_CELLS + 1):
        if bar_row(marks) in line:
            return marks
    return None


class InstallScreenTest(BuildTestCase):

    def test_after_the_progress_window_appears_only_marks_and_the_message_box_are_sent(self):
        for term_name in TERMINALS:
            for name, keys, title, message in OPERATIONS:
                with self.subTest(TERM=term_name, operation=name), \
                        Drive(self.build, "bytes-" + name) as drive:
                    env = drive.environment()
                    env["TERM"] = term_name
                    with PtyTerminal([drive.switcher()], env, drive.root) as terminal:
                        terminal.read_until("the main menu", lambda out: b"Main Menu" in out)
                        terminal.send(TO_THE_SUBMENU)
                        terminal.read_until("the Install/Extract submenu", lambda out: SUBMENU_HELP in out)
                        terminal.send(keys)
                        terminal.read_until("the progress window", lambda out: title.encode() in out)
                        start = terminal.output.index(title.encode())
                        terminal.read_until("the message box", lambda out: message.encode() in out[start:],
                                            timeout=120)
                        # The rest of the box, which the program sends before it waits.
                        terminal.read_for(0.3)
                        sent = len(terminal.output) - start
                        terminal.send(b" ")
                        expect(terminal.wait_exit() == 0, "the switcher did not end cleanly")
                    expect(sent <= MOST_BYTES,
                           "TERM=%s: the %s sent %d bytes after its progress window appeared, "
                           "more than %d" % (term_name, name, sent, MOST_BYTES))

    def test_every_look_at_the_screen_during_the_runs_shows_the_progress_window(self):
        for term_name in TERMINALS:
            for name, keys, title, message in OPERATIONS:
                with self.subTest(TERM=term_name, operation=name), \
                        Drive(self.build, "frames-" + name) as drive:
                    self.check_frames(drive, term_name, keys, title, message)

    def check_frames(self, drive, term_name, keys, title, message):
        started = os.path.join(drive.top, "started")
        go_on = os.path.join(drive.top, "go-on")
        finished = os.path.join(drive.top, "finished")
        # Slot 1 waits until the screen it runs under has been taken as the reference;
        # slot 61 says when it is done, before the switcher draws anything after it.
        drive.wrap_converter(
            before='[ "$1" = 1 ] && { : > %s; while [ ! -e %s ]; do sleep 0.01; done; }'
                   % (started, go_on),
            after='[ "$1" = 61 ] && : > %s' % finished)
        with Switcher("frames", drive, term=term_name) as switcher:
            term = switcher.terminal
            switcher.start()
            switcher.open_action(extract=keys != b"\r")
            wait_for_file(started)
            reference = term.coloured_lines()
            plain = term.lines()
            open(go_on, "w").close()
            expect(title in plain[15] and bar_marks(plain[BAR_ROW - 1]) == 1,
                   "while slot 1 runs the screen is not the progress window with its first "
                   "mark:\n%s" % "\n".join(plain))
            counts = []
            while True:
                frame = term.coloured_lines()
                if os.path.exists(finished):
                    break
                where = "TERM=%s, look %d at the screen" % (term_name, len(counts) + 1)
                differing = [y for y in range(1, 26) if y != BAR_ROW and frame[y - 1] != reference[y - 1]]
                expect(not differing, "%s: rows %s are not as the progress window drew them:\n%s"
                       % (where, differing, "\n".join(term.lines())))
                marks = bar_marks(strip(frame[BAR_ROW - 1]))
                expect(marks is not None and (not counts or marks >= counts[-1]),
                       "%s: the bar reads %r after %s marks" % (where, strip(frame[BAR_ROW - 1]),
                                                                 counts[-1] if counts else "no"))
                counts.append(marks)
            expect(len(set(counts)) >= 2, "TERM=%s: the bar was seen with only %s marks during the runs"
                   % (term_name, sorted(set(counts))))
            switcher.wait_message(message, SUCCESS_TITLE)
            expect(switcher.leave() == 0, "the switcher did not end cleanly")

    def test_a_converter_writing_to_the_terminal_leaves_its_text_and_nothing_else_moves(self):
        screens = {}
        for noisy in (False, True):
            with Drive(self.build, "noisy") as drive:
                if noisy:
                    # To the top left, in bold red, the colours left so and the cursor on.
                    drive.wrap_converter(
                        before="printf '\\033[1;1H\\033[1;31mnoise%02d\\033[?25h' \"$1\"")
                with Switcher("noisy", drive) as switcher:
                    switcher.start()
                    switcher.install()
                    switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                    time.sleep(0.3)
                    screens[noisy] = (switcher.terminal.coloured_lines(), switcher.terminal.lines())
                    expect(switcher.terminal.flag("cursor_flag") == "0",
                           "the cursor is on under the success box%s"
                           % (" after a converter that switched it on" if noisy else ""))
                    expect(switcher.leave() == 0, "the switcher did not end cleanly")
        (quiet_colours, quiet), (noisy_colours, noisy) = screens[False], screens[True]
        expect(noisy[0].startswith("noise61") and noisy[0][7:] == quiet[0][7:],
               "the converter's text is not left where it wrote it, alone:\n%s" % noisy[0])
        differing = [y for y in range(2, 26) if noisy_colours[y - 1] != quiet_colours[y - 1]]
        expect(not differing, "after a converter that wrote to the terminal, rows %s differ from "
               "those after a quiet one:\n%s\n\nquiet:\n%s" % (differing, "\n".join(noisy), "\n".join(quiet)))


def strip(coloured):
    """A `capture-pane -e` line without its escape sequences."""
    out, pos = [], 0
    while pos < len(coloured):
        if coloured[pos] == "\x1b":
            end = pos + 1
            while end < len(coloured) and not coloured[end].isalpha():
                end += 1
            pos = end + 1
        else:
            out.append(coloured[pos])
            pos += 1
    return "".join(out)


if __name__ == "__main__":
    sys.exit(main())
