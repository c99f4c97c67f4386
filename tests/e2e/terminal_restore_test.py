#!/usr/bin/env python3
"""The player's terminal after the switcher, in a real terminal: whether it ends with
Esc or is killed by a signal, the shell's screen comes back (alternate screen off, the
cursor visible) and the line discipline works again (echo and icanon on), and a killing
signal still shows in the exit status. Ctrl-C in the main menu is a key, not a break.
While the converter runs, the switcher's screen with its progress window stays up."""

import os
import signal
import sys

from demo_drive import Drive, SLOTS_REGISTERED
from suite import BuildTestCase, main
from switcher_session import INSTALLED, MAIN_HELP, SUCCESS_TITLE, Switcher
from tmux_driver import PROMPT, expect

STTY_END = "STTY-END"
# The notice where the terminal is too small: how to go on and how to leave.
TOO_SMALL_NOTICE = ("needs at least 80x25", "press Esc to leave")


def shows_too_small_notice(lines):
    return all(any(part in l for l in lines) for part in TOO_SMALL_NOTICE)


def terminal_modes(switcher):
    """The echo and icanon settings as stty reports them, e.g. ["echo", "icanon"]."""
    term = switcher.terminal
    term.shell("clear; stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(echo|icanon)'; echo %s" % STTY_END)
    lines = term.wait_for("the stty report", lambda lines: any(l.strip() == STTY_END for l in lines))
    return sorted(l.strip() for l in lines if l.strip().lstrip("-") in ("echo", "icanon"))


def pane_flags(switcher):
    return switcher.terminal.tmux("display-message", "-p", "-t", "wws",
                                  "#{alternate_on} #{cursor_flag}").split()


def the_switcher(switcher):
    children = switcher.terminal.foreground_children()
    expect(len(children) == 1, "the shell runs %d programs, not the switcher alone" % len(children))
    return children[0]


class TerminalRestoreTest(BuildTestCase):
    """The switcher on its own copy of the demo drive, ended in each way a player or the
    system ends it, and the terminal it leaves behind."""

    def test_esc_in_the_main_menu_gives_the_terminal_back(self):
        self.check_ends("Escape", 0)

    def test_sigterm_gives_the_terminal_back_and_shows_in_the_status(self):
        self.check_ends(signal.SIGTERM, 128 + signal.SIGTERM)

    def test_sighup_gives_the_terminal_back_and_shows_in_the_status(self):
        self.check_ends(signal.SIGHUP, 128 + signal.SIGHUP)

    def test_sigsegv_gives_the_terminal_back_and_shows_in_the_status(self):
        self.check_ends(signal.SIGSEGV, 128 + signal.SIGSEGV)

    def check_ends(self, how, expected_status):
        """Ends the switcher with the Esc key or by sending it the signal `how`."""
        with Drive(self.build, "terminal") as drive, Switcher("terminal", drive) as switcher:
            switcher.start()
            if how == "Escape":
                status = switcher.leave("Escape")
            else:
                os.kill(the_switcher(switcher), how)
                switcher.terminal.wait_for("the shell prompt after the switcher",
                                           lambda lines: not any("Main Menu" in l for l in lines)
                                           and any(l.startswith(PROMPT.strip()) for l in lines))
                status = switcher.exit_status()
            expect(status == expected_status, "exit status %d, expected %d" % (status, expected_status))
            expect(pane_flags(switcher) == ["0", "1"],
                   "alternate screen and cursor flags are %s, expected 0 1" % pane_flags(switcher))
            modes = terminal_modes(switcher)
            expect(modes == ["echo", "icanon"], "the terminal is left with %s" % modes)

    def test_ctrl_c_in_the_main_menu_is_a_key_not_a_break(self):
        with Drive(self.build, "terminal-ctrl-c") as drive, Switcher("terminal-ctrl-c", drive) as switcher:
            switcher.start()
            switcher.terminal.keys("C-c")
            # The program is still there and still reading keys: the highlight moves.
            switcher.highlight(1)
            expect("Main Menu" in switcher.terminal.lines()[12], "the main screen is gone after Ctrl-C")
            status = switcher.leave("Escape")
            expect(status == 0, "exit status %d after Ctrl-C and Esc" % status)

    def test_a_terminal_made_too_small_shows_the_notice_then_the_screen_again(self):
        with Drive(self.build, "terminal-resize") as drive, Switcher("terminal-resize", drive) as switcher:
            term = switcher.terminal
            switcher.start()
            switcher.highlight(1)
            term.tmux("resize-window", "-t", "wws", "-x", "60", "-y", "20")
            term.wait_for("the notice in a 60x20 terminal",
                          lambda lines: shows_too_small_notice(lines)
                          and not any("Main Menu" in l for l in lines))
            # Keys pressed meanwhile do nothing: the highlight stays on entry 1.
            term.keys("Down")
            term.tmux("resize-window", "-t", "wws", "-x", "80", "-y", "25")
            term.wait_for("the main screen back at 80x25",
                          lambda lines: len(lines) >= 13 and "Main Menu" in lines[12]
                          and not any(TOO_SMALL_NOTICE[1] in l for l in lines))
            help_line = term.lines()[24]
            expect(MAIN_HELP[1] in help_line,
                   "after the resize the help line reads %r, expected entry 1's help" % help_line.strip())
            expect(switcher.panel_value(0).strip() == "NO",
                   "the settings changed while the terminal was small")
            expect(switcher.leave("Escape") == 0, "the switcher did not end cleanly after the resize")

    def test_the_progress_window_stays_up_while_the_converter_runs(self):
        with Drive(self.build, "terminal-child") as drive:
            seen_log = os.path.join(drive.top, "seen.log")
            # A DMAUD.EXE that notes what the player's terminal shows while it runs, then
            # converts as the real one does.
            real = os.path.join(self.build, "DMAUD.EXE")
            wrapper = os.path.join(drive.bin, "DMAUD.EXE")
            os.remove(wrapper)
            with open(wrapper, "w") as script:
                script.write("#!/bin/sh\n"
                             "{ tmux display-message -p '#{alternate_on}';"
                             " tmux capture-pane -p | grep -c 'Installing Sounds...'; } | tr '\\n' ' ' >> %s\n"
                             "echo >> %s\n"
                             "exec %s \"$@\"\n" % (seen_log, seen_log, real))
            os.chmod(wrapper, 0o755)
            with Switcher("terminal-child", drive) as switcher:
                switcher.start()
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                with open(seen_log) as log:
                    seen = [line.split() for line in log.read().splitlines()]
                expect(len(seen) == SLOTS_REGISTERED,
                       "the converter ran %d times, expected %d" % (len(seen), SLOTS_REGISTERED))
                for slot, (alternate, progress) in enumerate(seen, 1):
                    expect(alternate == "1" and progress == "1",
                           "while slot %d was converted the terminal showed %s (alternate screen %s, "
                           "progress window %s times), expected the switcher's screen with it"
                           % (slot, "the switcher" if alternate == "1" else "the shell's screen",
                              alternate, progress))
                expect(switcher.leave() == 0, "the switcher did not end cleanly after the install")


if __name__ == "__main__":
    sys.exit(main())
