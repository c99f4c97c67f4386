#!/usr/bin/env python3
"""A game engine playing on the game file: engines take no lock and read lumps long
after they read the directory, so while one holds the file open the converter leaves it
alone, says which program to close, and stores the sound once the game has ended. The
engine is Debian's dsda-doom, playing a demo in real time without a screen or sound
device; without it or freedoom1.wad the test fails, naming the package that brings it."""

import os
import shutil
import subprocess
import tempfile
import time

from demo_drive import Drive, read_bytes
from game_engine import ENGINE, expect_engine, expect_game_data, fire_demo
from suite import BuildTestCase, main
from tmux_driver import expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
OPEN_TIMEOUT = 60


def holds_open(pid, path):
    """True when the process has the file open."""
    target = os.path.realpath(path)
    try:
        for descriptor in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.path.realpath("/proc/%d/fd/%s" % (pid, descriptor)) == target:
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


class EngineRunningTest(BuildTestCase):
    """freedoom1.wad as DOOM.WAD on a demo drive, with the engine playing on it."""

    def test_the_game_file_is_left_alone_while_a_game_plays_on_it(self):
        expect_game_data(FREEDOOM)
        expect_engine()
        with Drive(self.build, "engine-running") as drive, \
                tempfile.TemporaryDirectory(prefix="wws-e2e-engine-home-") as home:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            before = read_bytes(drive.wad_path)
            demo = os.path.join(home, "fire.lmp")
            with open(demo, "wb") as out:
                out.write(fire_demo())
            env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
            # -playdemo plays in real time, so the game holds the file for its seconds.
            engine = subprocess.Popen([ENGINE, "-iwad", drive.wad_path, "-nomusic", "-nosound",
                                       "-playdemo", demo], cwd=home, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            try:
                give_up = time.monotonic() + OPEN_TIMEOUT
                while not holds_open(engine.pid, drive.wad_path):
                    expect(engine.poll() is None and time.monotonic() < give_up,
                           "the engine never opened the game file")
                    time.sleep(0.05)
                refused = drive.converter("1", "-s", "C:\\SOUND\\01.WAV")
                expect(refused.returncode == 1,
                       "stored while the game ran (exit %d): %s" % (refused.returncode, refused.stderr))
                expect("DOOM.WAD: in use by dsda-doom (process %d); close the game first"
                       % engine.pid in refused.stderr, "the refusal: %r" % refused.stderr)
                expect(read_bytes(drive.wad_path) == before, "the game file changed")
                quiet = drive.converter("1", "-s", "C:\\SOUND\\01.WAV", "-q")
                expect(quiet.returncode == 1 and quiet.stderr == "", "with -q: %r" % quiet.stderr)
            finally:
                engine.kill()
                engine.wait()
            stored = drive.converter("1", "-s", "C:\\SOUND\\01.WAV")
            expect(stored.returncode == 0, "not stored once the game ended: %s" % stored.stderr)
            expect(read_bytes(drive.wad_path) != before, "the game file did not change")


if __name__ == "__main__":
    main()
