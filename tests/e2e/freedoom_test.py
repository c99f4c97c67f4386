#!/usr/bin/env python3
"""A real game data file through the switcher: freedoom1.wad as DOOM.WAD. All 61 sounds
are extracted in one run and installed back in a second. Each extracted WAV must hold
its lump's played samples; afterwards the WAD must be valid, every non-sound lump
byte-identical, and every sound the game plays at 11025-22050 Hz sample-identical (other
rates are resampled into that range, so only their rate is checked). A game engine
(Debian's dsda-doom) must then load the WAD and play a short demo in which the player
fires: a directory or lump the engine cannot take makes it fail. Without freedoom1.wad
or the engine the tests fail, naming the Debian package that brings it."""

import os
import shutil
import struct
import sys

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, Wad, check_extracted, compare_other_lumps,
                        decode_sound, read_bytes, slot_names, write_bytes, write_wav_8bit)
from game_engine import engine_plays, expect_engine, expect_game_data
from suite import BuildTestCase, main
from switcher_session import BACKUP, EXTRACTED, INSTALLED, SUCCESS_TITLE, Switcher
from tmux_driver import expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
# A 27 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240
# The longest sound the converter stores, in samples (3 min 10 s at 22050 Hz).
LONGEST_SOUND = 4194304
# The engine holds every sound in memory from its start. Under this address-space limit
# it fails to start with 9-minute sounds in every slot; with the longest stored ones it
# must still play.
SMALL_MACHINE = 1200 * 1024 * 1024


def run_operation(drive, name, operation, message, backup=False):
    """One run of the switcher on the drive: the backup setting turned on when asked,
    then install or extract to its success message, and out."""
    with Switcher(name, drive) as switcher:
        switcher.start()
        if backup:
            switcher.toggle(BACKUP, "YES")
        operation(switcher)
        switcher.wait_message(message, SUCCESS_TITLE, OPERATION_TIMEOUT)
        switcher.leave()


class FreedoomTest(BuildTestCase):
    """freedoom1.wad as DOOM.WAD on a copy of the demo drive, through the switcher and
    then through the game engine."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        expect_game_data(FREEDOOM)
        expect_engine()
        cls.names = slot_names(cls.build)

    def test_all_61_sounds_extracted_and_installed_back(self):
        names = self.names
        with Drive(self.build, "freedoom") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            shutil.rmtree(drive.sound)
            old = Wad(drive.wad_path)
            missing = [name for name in names.values() if old.last(name) is None]
            expect(not missing, "freedoom1.wad lacks the sound lumps %s" % missing)

            run_operation(drive, "freedoom-extract", Switcher.extract, EXTRACTED)
            check_extracted(old, names, drive.sound)

            run_operation(drive, "freedoom-install", Switcher.install, INSTALLED)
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
            engine_plays(drive.wad_path)
            growth = len(new.data) - len(old.data)
            print("freedoom1.wad: %d bytes before, %d after the round trip" % (len(old.data), len(new.data)))
            expect(growth < 2 * sum(len(new.last(n)) for n in names.values()) + 16 * len(new.entries),
                   "the WAD grew by %d bytes, more than the new sounds and a directory" % growth)

    # The demo's own 61 sounds (8000-48000 Hz, some stereo) installed into a copy of
    # freedoom1.wad with a backup: the engine plays on it, and the backup is the old file.
    def test_the_demos_own_sounds_installed_with_a_backup_and_the_game_plays(self):
        names = self.names
        with Drive(self.build, "freedoom-own") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            old = Wad(drive.wad_path)
            run_operation(drive, "freedoom-own", Switcher.install, INSTALLED, backup=True)
            expect(read_bytes(os.path.join(drive.doom, "DOOMWAD.BAK")) == old.data,
                   "DOOMWAD.BAK is not the old freedoom1.wad")
            new = Wad(drive.wad_path)
            compare_other_lumps(old, new, set(names.values()))
            for slot, name in sorted(names.items()):
                rate, samples, padded = decode_sound(new.last(name))
                expect(padded and RATE_LOW <= rate <= RATE_HIGH and len(samples) > 16,
                       "slot %d (%s): %d samples at %d Hz, padded %s" % (slot, name, len(samples), rate, padded))
            engine_plays(drive.wad_path)


    # Raw lumps of every odd kind and the longest sounds the converter takes, stored by
    # DMAUD.EXE itself into a copy of freedoom1.wad: each stored lump is padded at a rate
    # the engines take, what is refused leaves the WAD as it was, and the engine plays on
    # the result, with the longest sound in every slot even where memory is short.
    def test_what_the_converter_stores_the_engine_plays(self):
        names = self.names
        with Drive(self.build, "freedoom-odd") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            odd = {
                "RATE1.SND": raw_lump(1, bytes([100, 150, 200])),
                "SLOW.SND": raw_lump(8000, bytes(range(0, 250, 2)) * 4),
                "FAST.SND": raw_lump(44100, bytes(range(256)) * 8),
                "TOP.SND": raw_lump(65535, bytes(range(256)) * 8),
                "SHORT.SND": raw_lump(11025, bytes([1, 2, 3])),
            }
            for name, data in odd.items():
                write_bytes(os.path.join(drive.sound, name), data)
            write_bytes(os.path.join(drive.sound, "ZERO.SND"), raw_lump(0, bytes(range(200))))
            write_wav_8bit(os.path.join(drive.sound, "LONGER.WAV"), RATE_HIGH, LONGEST_SOUND + 1)
            write_wav_8bit(os.path.join(drive.sound, "LONGEST.WAV"), RATE_HIGH, LONGEST_SOUND)
            refused = {"ZERO.SND": "rate 0", "LONGER.WAV": "sound too long"}

            for slot, name in enumerate(sorted(odd), start=1):
                result = drive.converter(slot, "-s", "C:\\SOUND\\" + name)
                expect(result.returncode == 0, "%s: %s" % (name, result.stderr))
                rate, samples, padded = decode_sound(Wad(drive.wad_path).last(names[slot]))
                expect(padded and RATE_LOW <= rate <= RATE_HIGH and len(samples) >= 17,
                       "%s stored as %d samples at %d Hz, padded %s" % (name, len(samples), rate, padded))
            for name, reason in sorted(refused.items()):
                before = read_bytes(drive.wad_path)
                result = drive.converter(1, "-s", "C:\\SOUND\\" + name)
                expect(result.returncode == 1 and reason in result.stderr,
                       "%s: exit %d, %r" % (name, result.returncode, result.stderr))
                expect(read_bytes(drive.wad_path) == before, "%s changed DOOM.WAD" % name)
            engine_plays(drive.wad_path)

            for slot in sorted(names):
                result = drive.converter(slot, "-s", "C:\\SOUND\\LONGEST.WAV")
                expect(result.returncode == 0, "slot %d, the longest sound: %s" % (slot, result.stderr))
            engine_plays(drive.wad_path, SMALL_MACHINE)


def raw_lump(rate, samples):
    """A digital sound lump as a .SND file holds it: format 3, rate, count, samples."""
    return struct.pack("<HHI", 3, rate, len(samples)) + samples


if __name__ == "__main__":
    sys.exit(main())
