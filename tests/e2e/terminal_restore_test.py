#!/usr/bin/env python3
"""The player's terminal after the switcher, in a real terminal: whether it ends with
Esc or is killed by a signal, the shell's screen comes back (alternate screen off, the
cursor visible) and the line discipline works again (echo and icanon on), and a killing
signal still shows in the exit status. Ctrl-C in the main menu is a key, not a break.
While the converter runs, the switcher's screen with its progress window stays up."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_drive import Drive
from switcher_session import MAIN_HELP, Switcher, run_scenarios
from tmux_driver import PROMPT, build_directory, expect

STTY_END = "STTY-END"
TOO_SMALL_NOTICE = "Please make the terminal at least 80x25 characters."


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


def ends(build, how, expected_status):
    drive = Drive(build, "terminal")
    switcher = Switcher("terminal", drive)
    try:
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
    finally:
        switcher.close()
        drive.remove()


def ctrl_c_is_a_key(build):
    drive = Drive(build, "terminal-ctrl-c")
    switcher = Switcher("terminal-ctrl-c", drive)
    try:
        switcher.start()
        switcher.terminal.keys("C-c")
        # The program is still there and still reading keys: the highlight moves.
        switcher.highlight(1)
        expect("Main Menu" in switcher.terminal.lines()[12], "the main screen is gone after Ctrl-C")
        status = switcher.leave("Escape")
        expect(status == 0, "exit status %d after Ctrl-C and Esc" % status)
    finally:
        switcher.close()
        drive.remove()


def too_small_then_resized(build):
    drive = Drive(build, "terminal-resize")
    switcher = Switcher("terminal-resize", drive)
    term = switcher.terminal
    try:
        switcher.start()
        switcher.highlight(1)
        term.tmux("resize-window", "-t", "wws", "-x", "60", "-y", "20")
        term.wait_for("the notice in a 60x20 terminal",
                      lambda lines: any(TOO_SMALL_NOTICE in l for l in lines)
                      and not any("Main Menu" in l for l in lines))
        # Keys pressed meanwhile do nothing: the highlight stays on entry 1.
        term.keys("Down")
        term.tmux("resize-window", "-t", "wws", "-x", "80", "-y", "25")
        term.wait_for("the main screen back at 80x25",
                      lambda lines: len(lines) >= 13 and "Main Menu" in lines[12]
                      and not any(TOO_SMALL_NOTICE in l for l in lines))
        help_line = term.lines()[24]
        expect(MAIN_HELP[1] in help_line,
               "after the resize the help line reads %r, expected entry 1's help" % help_line.strip())
        expect(switcher.panel_value(0).strip() == "NO",
               "the settings changed while the terminal was small")
        expect(switcher.leave("Escape") == 0, "the switcher did not end cleanly after the resize")
    finally:
        switcher.close()
        drive.remove()


def converter_runs_under_the_progress_window(build):
    drive = Drive(build, "terminal-child")
    switcher = Switcher("terminal-child", drive)
    seen_log = os.path.join(drive.top, "seen.log")
    try:
        # A DMAUD.EXE that notes what the player's terminal shows while it runs, then
        # converts as the real one does.
        real = os.path.join(build, "DMAUD.EXE")
        wrapper = os.path.join(drive.bin, "DMAUD.EXE")
        os.remove(wrapper)
        with open(wrapper, "w") as script:
            script.write("#!/bin/sh\n"
                         "{ tmux display-message -p '#{alternate_on}';"
                         " tmux capture-pane -p | grep -c 'Installing Sounds...'; } | tr '\\n' ' ' >> %s\n"
                         "echo >> %s\n"
                         "exec %s \"$@\"\n" % (seen_log, seen_log, real))
        os.chmod(wrapper, 0o755)
        switcher.start()
        switcher.install()
        switcher.wait_message("Sound files installed!", "Success")
        with open(seen_log) as log:
            seen = [line.split() for line in log.read().splitlines()]
        expect(len(seen) == 61, "the converter ran %d times, expected 61" % len(seen))
        for slot, (alternate, progress) in enumerate(seen, 1):
            expect(alternate == "1" and progress == "1",
                   "while slot %d was converted the terminal showed %s (alternate screen %s, "
                   "progress window %s times), expected the switcher's screen with it"
                   % (slot, "the switcher" if alternate == "1" else "the shell's screen",
                      alternate, progress))
        expect(switcher.leave() == 0, "the switcher did not end cleanly after the install")
    finally:
        switcher.close()
        drive.remove()


def main():
    build = build_directory()
    return run_scenarios("terminal", [
        ("Esc in the main menu", lambda: ends(build, "Escape", 0)),
        ("SIGTERM", lambda: ends(build, signal.SIGTERM, 128 + signal.SIGTERM)),
        ("SIGHUP", lambda: ends(build, signal.SIGHUP, 128 + signal.SIGHUP)),
        ("SIGSEGV", lambda: ends(build, signal.SIGSEGV, 128 + signal.SIGSEGV)),
        ("Ctrl-C in the main menu", lambda: ctrl_c_is_a_key(build)),
        ("a terminal made too small, then big enough again", lambda: too_small_then_resized(build)),
        ("the progress window stays up while the converter runs",
         lambda: converter_runs_under_the_progress_window(build)),
    ])


if __name__ == "__main__":
    sys.exit(main())
