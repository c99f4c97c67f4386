#!/usr/bin/env python3
"""The switcher started with its standard error closed (2>&-), in a real terminal: it
must put /dev/null there before it opens anything, so that no file it opens (DOOM.WAD
for the backup, the backup itself) can take the place where an error or abort message
would be written. An installation with a backup then runs as always: DOOMWAD.BAK is the
old DOOM.WAD, and the new one is a valid WAD with every other lump as it was."""

import os
import sys

from demo_drive import Drive, Wad, compare_other_lumps, read_bytes, slot_names
from suite import BuildTestCase, main
from switcher_session import BACKUP, INSTALLED, MAIN_HELP, SUCCESS_TITLE, Switcher
from tmux_driver import expect


def descriptor_target(pid, handle):
    """What a process's descriptor is open on, or "closed"."""
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, handle))
    except FileNotFoundError:
        return "closed"


class ClosedStderrTest(BuildTestCase):
    """The switcher on its own demo drive, started with descriptor 2 closed."""

    def test_stderr_closed_at_start_is_dev_null_and_the_install_works(self):
        names = slot_names(self.build)
        with Drive(self.build, "closed-stderr") as drive:
            old = Wad(drive.wad_path)
            with Switcher("closed-stderr", drive) as switcher:
                switcher.terminal.shell("clear; " + drive.switcher() + " 2>&-")
                switcher.terminal.wait_for(
                    "the main screen with its first help text",
                    lambda lines: "Main Menu" in lines[12] and MAIN_HELP[0] in lines[24])
                children = switcher.terminal.foreground_children()
                expect(len(children) == 1, "the shell runs %r, not one switcher" % children)
                target = descriptor_target(children[0], 2)
                expect(target == "/dev/null", "the switcher's descriptor 2 is %s" % target)
                switcher.toggle(BACKUP, "YES")
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)
            expect(read_bytes(os.path.join(drive.doom, "DOOMWAD.BAK")) == old.data,
                   "DOOMWAD.BAK is not the old DOOM.WAD")
            compare_other_lumps(old, Wad(drive.wad_path), set(names.values()))


if __name__ == "__main__":
    sys.exit(main())
