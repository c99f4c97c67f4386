"""The game engine side of the end-to-end tests: Debian's dsda-doom run without a screen
or sound device through a short demo in which the player fires, on a WAD as the IWAD and
any PWADs loaded over it with -file. A directory or lump the engine cannot take makes
it fail."""

import os
import resource
import struct
import subprocess
import tempfile

from tmux_driver import expect

ENGINE = "/usr/games/dsda-doom"
ENGINE_PACKAGE = "dsda-doom"
ENGINE_TIMEOUT = 120
FREEDOOM_PACKAGE = "freedoom"


def expect_engine():
    expect(os.access(ENGINE, os.X_OK), "the game engine %s is missing: install the Debian package %s"
           % (ENGINE, ENGINE_PACKAGE))


def expect_game_data(path):
    expect(os.path.isfile(path), "%s is missing: install the Debian package %s"
           % (path, FREEDOOM_PACKAGE))


def fire_demo():
    """A demo lump of the game's own format: version 1.9, skill 3, episode 1 map 1 (E1M1,
    or MAP01 of a Doom II game), one player who walks forward firing in bursts for four
    seconds, then the end marker."""
    header = bytes([109, 2, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0])
    tics = b"".join(struct.pack("bbBB", 25, 0, 0, 1 if (tic // 10) % 2 == 0 else 0)
                    for tic in range(140))
    return header + tics + b"\x80"


def engine_plays(wad_path, address_space=None, pwads=()):
    """Runs the engine on the WAD as the IWAD, with `pwads` loaded over it, through the
    fire demo; fails unless it loads every file and plays the demo to its end. Returns
    the engine's output. With address_space (bytes), the engine runs under that limit, as
    on a smaller machine."""
    def limit():
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    with tempfile.TemporaryDirectory(prefix="wws-e2e-engine-") as home:
        demo = os.path.join(home, "fire.lmp")
        with open(demo, "wb") as out:
            out.write(fire_demo())
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        command = [ENGINE, "-iwad", wad_path, "-nomusic", "-nodraw", "-timedemo", demo]
        if pwads:
            command += ["-file"] + list(pwads)
        result = subprocess.run(command, cwd=home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True, timeout=ENGINE_TIMEOUT, preexec_fn=limit)
        expect(result.returncode == 0 and "Timed 140 gametics" in result.stdout,
               "%s did not play the demo on %s (exit %d):\n%s"
               % (os.path.basename(ENGINE), " + ".join([wad_path] + list(pwads)),
                  result.returncode, result.stdout[-2000:]))
        return result.stdout
