#!/usr/bin/env python3
"""What the screen shows while the switcher works, in a real terminal. The backup of a
DOOM.WAD of a few hundred megabytes: its window replaces the Install/Extract window
before the copy starts, its marks grow while the copy runs, and while the copy is
flushed to disk the screen shows all of them. While the converter runs nothing typed
appears on the screen; the keys wait for the switcher, and the break key (Ctrl-C)
still ends the converter, which counts as a failed run."""

import os
import sys
import time

from demo_drive import Drive
from suite import BuildTestCase, main
from switcher_session import (BACKUP, CONVERTER_FAILED, INSTALLED, INSTALL_HELP, Switcher,
                              partial_copy)
from tmux_driver import PROMPT, expect, wait_for_file

BACKUP_TITLE = "Backing Up DOOM.WAD..."
INSTALL_TITLE = "Installing Sounds..."
CHOOSER_TITLE = "Install/Extract"
FATAL_TITLE = "FATAL ERROR"
BAR_ROW = 19
BAR_FIRST, BAR_LAST = 26, 54  # the columns a mark can stand in
MARK = "\u2593"
COPY_BLOCK = 32000
PROGRESS_CELLS = 28
# Big enough that the copy and its flush to disk each take a while to watch; not a
# multiple of the block size, so the bar ends short of its last column.
BIG_WAD_BYTES = 400 * 1000 * 1000 + 12345
# The copy is written under a fresh name beside DOOMWAD.BAK until it is complete.


def marks(lines):
    return lines[BAR_ROW - 1][BAR_FIRST - 1:BAR_LAST].count(MARK)


def final_marks(size):
    """The marks the backup draws for a source of `size` bytes: one per block read, at
    the share copied before the read."""
    columns = set()
    copied = 0
    while True:
        columns.add(BAR_FIRST + (copied * 100 // size) * PROGRESS_CELLS // 100)
        if size - copied < COPY_BLOCK:
            return len(columns)
        copied += COPY_BLOCK


def write_fake_converter(drive, body):
    """DMAUD.EXE on the drive's PATH as a shell script with this body."""
    path = os.path.join(drive.bin, "DMAUD.EXE")
    os.remove(path)
    with open(path, "w") as script:
        script.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


class LiveScreenTest(BuildTestCase):

    def test_the_backup_window_and_its_marks_are_seen_while_a_large_wad_is_copied(self):
        with Drive(self.build, "live-backup") as drive:
            with open(drive.wad_path, "ab") as wad:
                zeros = bytes(8 << 20)
                while wad.tell() < BIG_WAD_BYTES:
                    wad.write(zeros[:BIG_WAD_BYTES - wad.tell()])
            size = os.path.getsize(drive.wad_path)
            write_fake_converter(drive, "exit 0\n")
            with Switcher("live-backup", drive) as switcher:
                term = switcher.terminal
                switcher.start()
                switcher.toggle(BACKUP, "YES")
                children = term.foreground_children()
                expect(len(children) == 1, "the shell runs %d programs, not the switcher alone"
                       % len(children))
                switcher.install()
                seen = []  # (marks, taken while the copy was being flushed) per capture
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline:
                    before = partial_copy(drive.doom, children[0])
                    flushing = before is not None and os.path.exists(before) \
                        and os.path.getsize(before) == size
                    lines = term.lines()
                    flushing = flushing and os.path.exists(before)
                    if BACKUP_TITLE in lines[15]:
                        expect(CHOOSER_TITLE not in lines[15] and "Install new sounds" not in lines[17],
                               "the Install/Extract window is still up under the backup's:\n%s"
                               % "\n".join(lines))
                        seen.append((marks(lines), flushing))
                    elif INSTALL_TITLE in lines[15] or INSTALLED in "\n".join(lines):
                        break
                    time.sleep(0.005)
                counts = [count for count, _ in seen]
                expect(counts == sorted(counts), "the marks went back while the copy ran: %s" % counts)
                expect(len(set(counts)) >= 3,
                       "the backup window was seen with only %s marks; they never grew" % sorted(set(counts)))
                during_flush = [count for count, flushing in seen if flushing]
                expect(during_flush, "no look at the screen while the copy was flushed to disk "
                       "(%d looks in all)" % len(seen))
                expect(set(during_flush) == {final_marks(size)},
                       "while the copy was flushed the bar showed %s marks, not all %d"
                       % (sorted(set(during_flush)), final_marks(size)))
                switcher.wait_message(INSTALLED, "Success")
                expect(switcher.leave() == 0, "the switcher did not end cleanly after the backup")
            expect(os.path.getsize(os.path.join(drive.doom, "DOOMWAD.BAK")) == size,
                   "DOOMWAD.BAK is not a whole copy")

    def test_keys_typed_while_the_converter_runs_are_not_shown_and_wait_for_the_switcher(self):
        with Drive(self.build, "live-keys") as drive:
            started = os.path.join(drive.top, "started")
            go_on = os.path.join(drive.top, "go-on")
            # Slot 1 waits until the test lets it go on; the others are done at once.
            write_fake_converter(drive, 'if [ "$1" = 1 ]; then : > %s; while [ ! -e %s ]; do sleep 0.02; done; fi\n'
                                 "exit 0\n" % (started, go_on))
            drawn = os.path.join(drive.top, "drawn.log")
            with Switcher("live-keys", drive) as switcher:
                term = switcher.terminal
                switcher.start()
                term.record_output(drawn)
                switcher.install()
                wait_for_file(started)
                before = term.lines()
                expect(INSTALL_TITLE in before[15] and INSTALL_HELP in before[24],
                       "the progress window or the help line is not up while the converter runs:\n%s"
                       % "\n".join(before))
                term.keys("Up")
                term.type("@q")
                time.sleep(0.3)
                after = term.lines()
                expect(after == before, "keys typed during the run changed the screen from\n%s\nto\n%s"
                       % ("\n".join(before), "\n".join(after)))
                open(go_on, "w").close()
                # The Up typed meanwhile closes the message box: the banner comes without
                # another key.
                term.wait_for("the banner after the success box, closed by the key typed during the run",
                              lambda lines: any(l.startswith("Wavewadswitcher v1.00") for l in lines)
                              and any(l.startswith(PROMPT.strip()) for l in lines))
                term.keys("C-u")
                expect(switcher.exit_status() == 0, "the switcher did not end with status 0")
            with open(drawn, "rb") as log:
                expect(INSTALLED.encode() in log.read(), "the success box was never drawn")

    def test_ctrl_c_ends_the_converter_and_keys_typed_before_it_still_arrive(self):
        with Drive(self.build, "live-break") as drive:
            started = os.path.join(drive.top, "started")
            write_fake_converter(drive, ": > %s\nsleep 60\n" % started)
            drawn = os.path.join(drive.top, "drawn.log")
            with Switcher("live-break", drive) as switcher:
                term = switcher.terminal
                switcher.start()
                term.record_output(drawn)
                switcher.install()
                wait_for_file(started)
                term.type("x")
                time.sleep(0.1)
                term.keys("C-c")
                # The run fails at once (not after the converter's minute); the x typed
                # before the break closes the FATAL ERROR box.
                term.wait_for("the banner after the failure box, closed by the key typed during the run",
                              lambda lines: any(l.startswith("Wavewadswitcher v1.00") for l in lines)
                              and any(l.startswith(PROMPT.strip()) for l in lines), timeout=20)
                expect(switcher.exit_status() == 0, "the switcher did not end with status 0")
            with open(drawn, "rb") as log:
                output = log.read()
            expect(CONVERTER_FAILED.encode() in output and FATAL_TITLE.encode() in output,
                   "the failed run's message box was never drawn")


if __name__ == "__main__":
    sys.exit(main())
