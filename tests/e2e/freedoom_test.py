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
import subprocess
import sys
import tempfile

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, Wad, compare_other_lumps, decode_sound,
                        read_bytes, read_wav, slot_names)
from suite import BuildTestCase, main
from switcher_session import BACKUP, EXTRACTED, INSTALLED, SUCCESS_TITLE, Switcher
from tmux_driver import expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
FREEDOOM_PACKAGE = "freedoom"
# A 27 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240
ENGINE = "/usr/games/dsda-doom"
ENGINE_PACKAGE = "dsda-doom"
ENGINE_TIMEOUT = 120


def fire_demo():
    """A demo lump of the game's own format: version 1.9, skill 3, E1M1, one player who
    walks forward firing in bursts for four seconds, then the end marker."""
    header = bytes([109, 2, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    tics = b"".join(struct.pack("bbBB", 25, 0, 0, 1 if (tic // 10) % 2 == 0 else 0)
                    for tic in range(140))
    return header + tics + b"\x80"


def engine_plays(wad_path):
    """Runs the engine on the WAD as the IWAD, without a screen or sound device, through
    the fire demo; fails unless it loads the WAD and plays the demo to its end."""
    with tempfile.TemporaryDirectory(prefix="wws-e2e-engine-") as home:
        demo = os.path.join(home, "fire.lmp")
        with open(demo, "wb") as out:
            out.write(fire_demo())
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        result = subprocess.run([ENGINE, "-iwad", wad_path, "-nomusic", "-nodraw",
                                 "-timedemo", demo], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True, timeout=ENGINE_TIMEOUT)
        expect(result.returncode == 0 and "Timed 140 gametics" in result.stdout,
               "%s did not play the demo on the installed WAD (exit %d):\n%s"
               % (os.path.basename(ENGINE), result.returncode, result.stdout[-2000:]))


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
        expect(os.path.isfile(FREEDOOM), "%s is missing: install the Debian package %s"
               % (FREEDOOM, FREEDOOM_PACKAGE))
        expect(os.access(ENGINE, os.X_OK), "the game engine %s is missing: install the Debian package %s"
               % (ENGINE, ENGINE_PACKAGE))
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
            for slot, name in sorted(names.items()):
                rate, samples, _ = decode_sound(old.last(name))
                channels, width, wav_rate, frames = read_wav(os.path.join(drive.sound, "%02d.WAV" % slot))
                expect((channels, width, wav_rate) == (1, 1, rate) and frames == samples,
                       "slot %d (%s): the extracted WAV does not hold the lump's %d samples at %d Hz"
                       % (slot, name, len(samples), rate))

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


if __name__ == "__main__":
    sys.exit(main())
