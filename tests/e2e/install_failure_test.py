#!/usr/bin/env python3
"""An installation that the converter stops part-way, in a real terminal: 07.WAV is
garbage, so DMAUD.EXE fails on slot 7. The switcher must show the converter message
titled "FATAL ERROR", end with the banner after the key, and leave a valid DOOM.WAD with
slots 1-6 installed and slots 7-61 as they were."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_drive import Drive, SLOTS_REGISTERED, Wad, compare_other_lumps, slot_names
from switcher_session import CONVERTER_FAILED, Switcher, run_scenarios
from tmux_driver import build_directory, expect

FATAL_TITLE = "FATAL ERROR"
BAD_SLOT = 7
GARBAGE = b"this is no sound file at all\x00\xff\x13" * 40


def expected_lumps(build, names):
    """Each slot's lump after DMAUD.EXE has installed that slot's demo file."""
    drive = Drive(build, "failure-reference")
    try:
        for slot in range(1, SLOTS_REGISTERED + 1):
            result = drive.converter(slot, "-s", "C:\\SOUND\\%02d.WAV" % slot)
            expect(result.returncode == 0, "DMAUD.EXE %d -s failed by hand: %s" % (slot, result.stderr))
        wad = Wad(drive.wad_path)
        return {slot: wad.last(name) for slot, name in names.items()}
    finally:
        drive.remove()


def stops_at_bad_slot(build):
    names = slot_names(build)
    installed = expected_lumps(build, names)
    drive = Drive(build, "failure")
    old = Wad(drive.wad_path)
    with open(os.path.join(drive.sound, "%02d.WAV" % BAD_SLOT), "wb") as bad:
        bad.write(GARBAGE)
    switcher = Switcher("failure", drive)
    try:
        switcher.start()
        switcher.install()
        lines = switcher.wait_message(CONVERTER_FAILED, FATAL_TITLE)
        expect(not any("Sound files installed!" in l for l in lines),
               "the success message is on the screen too:\n%s" % "\n".join(lines))
        status = switcher.leave()
        expect(status == 0, "the switcher exited with %d" % status)

        new = Wad(drive.wad_path)
        compare_other_lumps(old, new, set(names.values()))
        for slot, name in sorted(names.items()):
            want = installed[slot] if slot < BAD_SLOT else old.last(name)
            expect(new.last(name) == want, "slot %d (%s) is %s" % (
                slot, name, "not installed" if slot < BAD_SLOT else "changed although the run stopped earlier"))
    finally:
        switcher.close()
        drive.remove()


def main():
    build = build_directory()
    return run_scenarios("install failure", [
        ("garbage 07.WAV stops the run at slot 7", lambda: stops_at_bad_slot(build)),
    ])


if __name__ == "__main__":
    sys.exit(main())
