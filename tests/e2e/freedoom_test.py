#!/usr/bin/env python3
"""A real game data file through the switcher: freedoom1.wad as DOOM.WAD. All 61 sounds
are extracted in one run and installed back in a second. Each extracted WAV must hold
its lump's played samples; afterwards the WAD must be valid, every non-sound lump
byte-identical, and every sound the game plays at 11025-22050 Hz sample-identical (other
rates are resampled into that range, so only their rate is checked). A game engine
(the one Debian's freedoom package brings) must then load the WAD and play a short demo
in which the player fires: a directory or lump the engine cannot take makes it fail."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, SLOTS_REGISTERED, Wad, compare_other_lumps,
                        decode_sound, read_wav, slot_names)
from switcher_session import EXTRACTED, INSTALLED, Switcher, run_scenarios
from tmux_driver import build_directory, expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
SUCCESS_TITLE = "Success"
# A 27 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240
ENGINES = ["/usr/games/dsda-doom", "/usr/games/prboom-plus"]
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
    engine = next((e for e in ENGINES if os.access(e, os.X_OK)), None)
    if engine is None:
        print("NOTE: no game engine in %s; the engine check is left out" % ", ".join(ENGINES))
        return
    home = tempfile.mkdtemp(prefix="wws-e2e-engine-")
    try:
        demo = os.path.join(home, "fire.lmp")
        with open(demo, "wb") as out:
            out.write(fire_demo())
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        result = subprocess.run([engine, "-iwad", wad_path, "-nomusic", "-nodraw",
                                 "-timedemo", demo], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True, timeout=ENGINE_TIMEOUT)
        expect(result.returncode == 0 and "Timed 140 gametics" in result.stdout,
               "%s did not play the demo on the installed WAD (exit %d):\n%s"
               % (os.path.basename(engine), result.returncode, result.stdout[-2000:]))
    finally:
        shutil.rmtree(home, ignore_errors=True)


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
        engine_plays(drive.wad_path)
        growth = len(new.data) - len(old.data)
        print("freedoom1.wad: %d bytes before, %d after the round trip" % (len(old.data), len(new.data)))
        expect(growth < 2 * sum(len(new.last(n)) for n in names.values()) + 16 * len(new.entries),
               "the WAD grew by %d bytes, more than the new sounds and a directory" % growth)
    finally:
        drive.remove()


def own_sounds_in_the_game(build):
    """The demo's own 61 sounds (8000-48000 Hz, some stereo) installed into a copy of
    freedoom1.wad with a backup: the engine plays on it, and the backup is the old file."""
    names = slot_names(build)
    drive = Drive(build, "freedoom-own")
    try:
        shutil.copyfile(FREEDOOM, drive.wad_path)
        old = Wad(drive.wad_path)
        switcher = Switcher("freedoom-own", drive)
        try:
            switcher.start()
            switcher.toggle(0, "YES")
            switcher.install()
            switcher.wait_message(INSTALLED, SUCCESS_TITLE, OPERATION_TIMEOUT)
            switcher.leave()
        finally:
            switcher.close()
        with open(os.path.join(drive.doom, "DOOMWAD.BAK"), "rb") as backup:
            expect(backup.read() == old.data, "DOOMWAD.BAK is not the old freedoom1.wad")
        new = Wad(drive.wad_path)
        compare_other_lumps(old, new, set(names.values()))
        for slot, name in sorted(names.items()):
            rate, samples, padded = decode_sound(new.last(name))
            expect(padded and RATE_LOW <= rate <= RATE_HIGH and len(samples) > 16,
                   "slot %d (%s): %d samples at %d Hz, padded %s" % (slot, name, len(samples), rate, padded))
        engine_plays(drive.wad_path)
    finally:
        drive.remove()


def main():
    build = build_directory()
    if not os.path.exists(FREEDOOM):
        print("SKIP: %s is not installed (the freedoom package)" % FREEDOOM)
        return 0
    return run_scenarios("freedoom", [
        ("all 61 sounds extracted and installed back", lambda: round_trip(build)),
        ("the demo's own sounds installed, and the game plays", lambda: own_sounds_in_the_game(build)),
    ])


if __name__ == "__main__":
    sys.exit(main())
