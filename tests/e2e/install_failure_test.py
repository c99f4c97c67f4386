#!/usr/bin/env python3
"""An installation that the converter stops part-way, in a real terminal: 07.WAV is
garbage, so DMAUD.EXE fails on slot 7. The switcher must show the converter message
titled "FATAL ERROR", end with the banner after the key, and leave a valid DOOM.WAD with
slots 1-6 installed and slots 7-61 as they were."""

import os
import sys

from demo_drive import Drive, SLOTS_REGISTERED, Wad, compare_other_lumps, slot_names, write_bytes
from suite import BuildTestCase, main
from switcher_session import CONVERTER_FAILED, INSTALLED, Switcher
from tmux_driver import expect

FATAL_TITLE = "FATAL ERROR"
BAD_SLOT = 7
GARBAGE = b"this is no sound file at all\x00\xff\x13" * 40


def expected_lumps(build, names):
    """Each slot's lump after DMAUD.EXE has installed that slot's demo file."""
    with Drive(build, "failure-reference") as drive:
        for slot in range(1, SLOTS_REGISTERED + 1):
            result = drive.converter(slot, "-s", "C:\\SOUND\\%02d.WAV" % slot)
            expect(result.returncode == 0, "DMAUD.EXE %d -s failed by hand: %s" % (slot, result.stderr))
        wad = Wad(drive.wad_path)
        return {slot: wad.last(name) for slot, name in names.items()}


class InstallFailureTest(BuildTestCase):
    """An installation the converter stops part-way, on its own copy of the demo drive."""

    def test_garbage_07_wav_stops_the_run_at_slot_7(self):
        names = slot_names(self.build)
        installed = expected_lumps(self.build, names)
        with Drive(self.build, "failure") as drive:
            old = Wad(drive.wad_path)
            write_bytes(os.path.join(drive.sound, "%02d.WAV" % BAD_SLOT), GARBAGE)
            with Switcher("failure", drive) as switcher:
                switcher.start()
                switcher.install()
                lines = switcher.wait_message(CONVERTER_FAILED, FATAL_TITLE)
                expect(not any(INSTALLED in l for l in lines),
                       "the success message is on the screen too:\n%s" % "\n".join(lines))
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)

            new = Wad(drive.wad_path)
            compare_other_lumps(old, new, set(names.values()))
            for slot, name in sorted(names.items()):
                want = installed[slot] if slot < BAD_SLOT else old.last(name)
                expect(new.last(name) == want, "slot %d (%s) is %s" % (
                    slot, name, "not installed" if slot < BAD_SLOT else "changed although the run stopped earlier"))


if __name__ == "__main__":
    sys.exit(main())
