#!/usr/bin/env python3
"""A real game data file through the switcher: freedoom1.wad as DOOM.WAD. All 61 sounds
are extracted in one run and installed back in a second. Each extracted WAV must hold
its lump's played samples; afterwards the WAD must be valid, every non-sound lump
byte-identical, and every sound the game plays at 11025-22050 Hz sample-identical (other
rates are resampled into that range, so only their rate is checked)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, SLOTS_REGISTERED, Wad, compare_other_lumps,
                        decode_sound, read_wav, slot_names)
from switcher_session import EXTRACTED, INSTALLED, Switcher, run_scenarios
from tmux_driver import build_directory, expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
SUCCESS_TITLE = "Success"
# A 27 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240


def round_trip(build):
    names = slot_names(build)
    drive = Drive(build, "freedoom")
    try:
        shutil.copyfile(FREEDOOM, drive.wad_path)
        shutil.rmtree(drive.sound)
        old = Wad(drive.wad_path)
        missing = [name for name in names.values() if old.last(name) is None]
        expect(not missing, "freedoom1.wad lacks the sound lumps %s" % missing)

        switcher = Switcher("freedoom-extract", drive)
        try:
            switcher.start()
            switcher.extract()
            switcher.wait_message(EXTRACTED, SUCCESS_TITLE, OPERATION_TIMEOUT)
            switcher.leave()
        finally:
            switcher.close()
        for slot, name in sorted(names.items()):
            rate, samples, _ = decode_sound(old.last(name))
            channels, width, wav_rate, frames = read_wav(os.path.join(drive.sound, "%02d.WAV" % slot))
            expect((channels, width, wav_rate) == (1, 1, rate) and frames == samples,
                   "slot %d (%s): the extracted WAV does not hold the lump's %d samples at %d Hz"
                   % (slot, name, len(samples), rate))

        switcher = Switcher("freedoom-install", drive)
        try:
            switcher.start()
            switcher.install()
            switcher.wait_message(INSTALLED, SUCCESS_TITLE, OPERATION_TIMEOUT)
            switcher.leave()
        finally:
            switcher.close()

        new = Wad(drive.wad_path)
        compare_other_lumps(old, new, set(names.values()))
        for slot, name in sorted(names.items()):
            old_rate, old_samples, _ = decode_sound(old.last(name))
            new_rate, new_samples, padded = decode_sound(new.last(name))
            expect(padded, "slot %d (%s): installed without the padding" % (slot, name))
            if RATE_LOW <= old_rate <= RATE_HIGH:
                expect(new_rate == old_rate and new_samples == old_samples,
                       "slot %d (%s): %d samples at %d Hz came back as %d at %d Hz, or changed"
                       % (slot, name, len(old_samples), old_rate, len(new_samples), new_rate))
            else:
                expect(RATE_LOW <= new_rate <= RATE_HIGH,
                       "slot %d (%s): a %d Hz sound came back at %d Hz" % (slot, name, old_rate, new_rate))
        growth = len(new.data) - len(old.data)
        print("freedoom1.wad: %d bytes before, %d after the round trip" % (len(old.data), len(new.data)))
        expect(growth < 2 * sum(len(new.last(n)) for n in names.values()) + 16 * len(new.entries),
               "the WAD grew by %d bytes, more than the new sounds and a directory" % growth)
    finally:
        drive.remove()


def main():
    build = build_directory()
    if not os.path.exists(FREEDOOM):
        print("SKIP: %s is not installed (the freedoom package)" % FREEDOOM)
        return 0
    return run_scenarios("freedoom", [
        ("all 61 sounds extracted and installed back", lambda: round_trip(build)),
    ])


if __name__ == "__main__":
    sys.exit(main())
