#!/usr/bin/env python3
"""The player's terminal after the switcher, in a real terminal: whether it ends with
Esc or is killed by any signal that ends a program, the shell's screen comes back
(alternate screen off, the cursor visible) and the line discipline works again (echo
and icanon on), and a killing signal still shows in the exit status. A stop from
outside gives the terminal back until the switcher continues. Ctrl-C in the main menu
is a key, not a break. While the converter runs, the switcher's screen with its
progress window stays up. A file size limit during the backup is a failed backup. A
terminal of 80x24 says how to go on and Esc there ends the switcher the normal way;
one without an alternate screen is cleared for the banner, and cleared with the cursor
at its top left when a signal ends the switcher; one that cannot place the cursor is
refused and left as it was."""

import hashlib
import os
import signal
import sys
import time

from demo_drive import Drive, SLOTS_REGISTERED, read_bytes, write_bytes
from suite import BuildTestCase, main
from switcher_session import (BACKUP, INSTALLED, MAIN_HELP, SUCCESS_TITLE, VERSION_TITLE, Switcher,
                              partial_copy)
from tmux_driver import PROMPT, cell_colours, expect

STTY_END = "STTY-END"
# The notice where the terminal is too small: how to go on and how to leave.
TOO_SMALL_NOTICE = ("needs at least 80x25", "press Esc to leave")


def shows_too_small_notice(lines):
    return all(any(part in l for l in lines) for part in TOO_SMALL_NOTICE)


# Every signal whose default action ends a program, besides SIGTERM, SIGHUP and SIGSEGV
# (tests of their own) and SIGXFSZ (ignored: a file size limit is a write error).
ENDING_SIGNALS = [signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT,
                  signal.SIGBUS, signal.SIGFPE, signal.SIGUSR1, signal.SIGUSR2, signal.SIGPIPE,
                  signal.SIGALRM, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
                  signal.SIGSYS, signal.SIGPWR, 16,  # SIGSTKFLT, which Python does not name
                  signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX]
BACKUP_FAILED = "Error backing up DOOM.WAD (disk full?)"
# Bytes added to DOOM.WAD so that its backup takes long enough to be ended midway.
LONG_COPY_TAIL = 256 << 20


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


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

    def test_every_other_signal_that_ends_the_program_gives_the_terminal_back(self):
        with Drive(self.build, "terminal-signals") as drive, \
                Switcher("terminal-signals", drive) as switcher:
            switcher.terminal.shell("ulimit -c 0")
            for signal_number in ENDING_SIGNALS:
                with self.subTest(signal=signal_number):
                    self.end_and_check(switcher, signal_number, 128 + signal_number)

    def check_ends(self, how, expected_status):
        """Ends the switcher with the Esc key or by sending it the signal `how`."""
        with Drive(self.build, "terminal") as drive, Switcher("terminal", drive) as switcher:
            self.end_and_check(switcher, how, expected_status)

    def end_and_check(self, switcher, how, expected_status):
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

    def test_a_stop_from_outside_gives_the_terminal_back_until_the_switcher_goes_on(self):
        with Drive(self.build, "terminal-stop") as drive, Switcher("terminal-stop", drive) as switcher:
            term = switcher.terminal
            switcher.start()
            switcher.highlight(1)
            os.kill(the_switcher(switcher), signal.SIGTSTP)
            term.wait_for("the shell's screen while the switcher is stopped",
                          lambda lines: any("Stopped" in l for l in lines)
                          and not any("Main Menu" in l for l in lines))
            expect(pane_flags(switcher) == ["0", "1"],
                   "while stopped the alternate screen and cursor flags are %s, expected 0 1"
                   % pane_flags(switcher))
            term.shell("fg")
            term.wait_for("the main screen painted again",
                          lambda lines: "Main Menu" in lines[12] and MAIN_HELP[1] in lines[24])
            expect(term.flag("alternate_on") == "1", "the switcher went on without its own screen")
            title = cell_colours(term.coloured_lines(), 20, 1)
            expect(title[1:3] == (0, 7), "after going on the title bar is %r, not black on light grey"
                   % (title,))
            switcher.highlight(2)
            expect(switcher.leave("Escape") == 0, "the switcher did not end cleanly after the stop")

    def test_a_file_size_limit_during_the_backup_is_a_failed_backup(self):
        with Drive(self.build, "terminal-ulimit") as drive:
            old_backup = b"the backup from before\n"
            backup_path = os.path.join(drive.doom, "DOOMWAD.BAK")
            write_bytes(backup_path, old_backup)
            old_wad = read_bytes(drive.wad_path)
            limit_kib = len(old_wad) // 1024 // 2
            with Switcher("terminal-ulimit", drive) as switcher:
                switcher.start("(ulimit -f %d; exec %s)" % (limit_kib, drive.switcher()))
                switcher.toggle(BACKUP, "YES")
                switcher.install()
                switcher.wait_message(BACKUP_FAILED, "FATAL ERROR")
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)
            left = sorted(os.listdir(drive.doom))
            expect(left == ["DOOM.WAD", "DOOMWAD.BAK"], "the DOOM directory holds %s" % left)
            expect(read_bytes(backup_path) == old_backup, "the old DOOMWAD.BAK was changed")
            expect(read_bytes(drive.wad_path) == old_wad, "DOOM.WAD was changed")

    def test_a_signal_during_the_backup_leaves_no_half_written_copy(self):
        with Drive(self.build, "terminal-backup-signal") as drive:
            # A long tail of zeros (a hole, so it costs no disk until copied) keeps the
            # copy going long enough to be hit in the middle.
            os.truncate(drive.wad_path, os.path.getsize(drive.wad_path) + LONG_COPY_TAIL)
            old_wad = file_digest(drive.wad_path)
            with Switcher("terminal-backup-signal", drive) as switcher:
                switcher.start()
                switcher.toggle(BACKUP, "YES")
                pid = the_switcher(switcher)
                switcher.install()
                deadline = time.monotonic() + 30
                while partial_copy(drive.doom, pid) is None:
                    expect(time.monotonic() < deadline, "the backup's copy never appeared")
                    time.sleep(0.001)
                os.kill(pid, signal.SIGTERM)
                switcher.terminal.wait_for("the shell prompt after the switcher",
                                           lambda lines: not any("Main Menu" in l for l in lines)
                                           and any(l.startswith(PROMPT.strip()) for l in lines))
                status = switcher.exit_status()
            expect(status == 128 + signal.SIGTERM, "exit status %d, expected %d"
                   % (status, 128 + signal.SIGTERM))
            # The copy under way was finished and put in place before the signal ended
            # the switcher, and no slot was converted after it.
            left = sorted(os.listdir(drive.doom))
            expect(left == ["DOOM.WAD", "DOOMWAD.BAK"], "the DOOM directory holds %s" % left)
            expect(file_digest(os.path.join(drive.doom, "DOOMWAD.BAK")) == old_wad,
                   "DOOMWAD.BAK is not a whole copy of DOOM.WAD")
            expect(file_digest(drive.wad_path) == old_wad, "DOOM.WAD was changed")

    def test_a_24_row_terminal_says_how_to_go_on_and_esc_there_ends_the_normal_way(self):
        with Drive(self.build, "terminal-24") as drive, Switcher("terminal-24", drive) as switcher:
            term = switcher.terminal
            term.tmux("resize-window", "-t", "wws", "-x", "80", "-y", "24")
            term.shell("clear; " + drive.switcher())
            term.wait_for("the notice in an 80x24 terminal",
                          lambda lines: shows_too_small_notice(lines)
                          and any("80x24" in l for l in lines))
            term.keys("Down", "M-x")
            status = switcher.leave("Escape")
            expect(status == 0, "Esc at the notice ended the switcher with %d" % status)
            expect(pane_flags(switcher) == ["0", "1"],
                   "alternate screen and cursor flags are %s, expected 0 1" % pane_flags(switcher))

    def test_without_an_alternate_screen_the_banner_stands_on_a_cleared_screen(self):
        for term_name in ("linux", "vt100"):
            with self.subTest(TERM=term_name), Drive(self.build, "terminal-" + term_name) as drive, \
                    Switcher("terminal-" + term_name, drive, term=term_name) as switcher:
                switcher.start()
                expect(switcher.leave("Escape") == 0, "Esc did not end the switcher")
                lines = switcher.terminal.lines()
                expect(lines[0].startswith(VERSION_TITLE),
                       "the banner does not start the screen:\n%s" % "\n".join(lines))
                expect(not any("Main Menu" in l or "Current Configuration" in l for l in lines),
                       "the switcher's screen is still there under the banner:\n%s" % "\n".join(lines))

    def test_a_signal_leaves_a_terminal_without_an_alternate_screen_cleared(self):
        # What the shell writes when the switcher has died of the signal, at the cursor:
        # its report on the job, then, but after the break, the next command's output.
        shell_reports = [(signal.SIGTERM, "Terminated", "AFTER" + PROMPT.strip()),
                         (signal.SIGHUP, "Hangup", "AFTER" + PROMPT.strip()),
                         (signal.SIGINT, "", PROMPT.strip())]
        for term_name in ("linux", "vt100"):
            for signal_number, report, then in shell_reports:
                with self.subTest(TERM=term_name, signal=signal_number), \
                        Drive(self.build, "terminal-cleared") as drive, \
                        Switcher("terminal-cleared", drive, term=term_name) as switcher:
                    term = switcher.terminal
                    switcher.start("%s; printf AFTER" % drive.switcher())
                    switcher.highlight(1)
                    os.kill(the_switcher(switcher), signal_number)
                    lines = term.wait_for("the shell's prompt after the switcher",
                                          lambda lines: any(PROMPT.strip() in l for l in lines))
                    shown = "\n".join(lines)
                    expect([l.rstrip() for l in lines[:2]] == [report, then]
                           and not any(l.strip() for l in lines[2:]),
                           "after the signal the shell did not start on a cleared screen at its "
                           "top left (expected %r, then %r):\n%s" % (report, then, shown))

    def test_a_terminal_that_cannot_place_the_cursor_is_refused_and_left_alone(self):
        # Each TERM with what the message names (None: TERM not set at all).
        for term_name, named in (("dumb", "TERM=dumb"), ("no-such-terminal", "TERM=no-such-terminal"),
                                 ("", "TERM, the terminal type, is not set"),
                                 (None, "TERM, the terminal type, is not set")):
            with self.subTest(TERM=term_name), Drive(self.build, "terminal-refused") as drive, \
                    Switcher("terminal-refused", drive, term=term_name) as switcher:
                term = switcher.terminal
                errors = os.path.join(drive.top, "stderr")
                term.shell("%s%s 2>%s; echo RC=$?" % ("env -u TERM " if term_name is None else "",
                                                      drive.switcher(), errors))
                # The status and the shell's next prompt after it: the prompt may come a
                # moment after the status.
                lines = term.wait_for("the exit status and the prompt after it",
                                      lambda lines: any(l.startswith("RC=") for l in lines) and
                                      len([l for l in lines if l.strip()]) >= 3)
                status = [l for l in lines if l.startswith("RC=")][-1]
                expect(status != "RC=0", "the switcher ran on TERM=%s" % term_name)
                shown = [l for l in lines if l.strip()]
                # The command (one or two rows), its status, the next prompt: nothing else.
                command_end = max(i for i, l in enumerate(shown) if "RC=$?" in l)
                expect(len(shown) == command_end + 3 and shown[command_end + 1] == status,
                       "the switcher wrote to the terminal:\n%s" % "\n".join(lines))
                with open(errors) as err:
                    message = err.read()
                expect(named in message and "set TERM" in message,
                       "the message does not say what is wrong and what to do: %r" % message)
                expect(pane_flags(switcher) == ["0", "1"], "the terminal's flags are %s" % pane_flags(switcher))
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
