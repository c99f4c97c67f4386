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


# Engines that hand a sound lump that is a RIFF WAVE file to SDL's WAV loader, and one
# that plays only the game's own sound lumps, with the Debian packages that bring them.
WAV_ENGINES = {"woof": ("/usr/games/woof", "woof-doom"),
               "dsda-doom": ("/usr/games/dsda-doom", "dsda-doom")}
DMX_ONLY_ENGINES = {"chocolate-doom": ("/usr/games/chocolate-doom", "chocolate-doom")}
# Built beside the programs: preloaded into an engine, it appends a line for every call
# of SDL's WAV loader to the file WWS_SDL_WAV_LOG names (tests/e2e/sdl_wav_probe.cpp).
WAV_PROBE = "sdl_wav_probe.so"
# SDL's AUDIO_S16LSB: what the loader gives for 16-bit PCM.
SDL_AUDIO_S16LSB = 0x8010
DEMO_HEADER_SIZE = 13


def expect_wav_engines():
    for engine, (path, package) in sorted(dict(WAV_ENGINES, **DMX_ONLY_ENGINES).items()):
        expect(os.access(path, os.X_OK), "the game engine %s is missing: install the Debian "
               "package %s" % (path, package))


def demo_tics(demo):
    """The game tics a one-player demo lump of the game's own format holds: a 13-byte
    header, four bytes a tic, the end marker."""
    expect(len(demo) > DEMO_HEADER_SIZE and demo[-1] == 0x80 and demo[1] != 0,
           "not a one-player demo lump of version 1.9 (%d bytes)" % len(demo))
    return (len(demo) - DEMO_HEADER_SIZE - 1) // 4


def engine_plays_demo_decoding_wavs(engine, build, wad_path, demo):
    """Runs `engine` (a name in WAV_ENGINES or DMX_ONLY_ENGINES) without a screen, with
    SDL's sound mixing on a dummy device, through the demo lump `demo` (written to a
    file, which is how dsda-doom takes a demo) on the WAD as the IWAD; fails unless it
    plays the demo to its end. Returns what SDL's WAV loader made of each call, in
    order: (crc32 of the bytes handed over, their count, (rate, SDL audio format,
    channels, bytes of samples)), a failure's reason in place of that tuple."""
    path = dict(WAV_ENGINES, **DMX_ONLY_ENGINES)[engine][0]
    tics = demo_tics(demo)
    with tempfile.TemporaryDirectory(prefix="wws-e2e-%s-" % engine) as home:
        demo_path = os.path.join(home, "demo1.lmp")
        with open(demo_path, "wb") as out:
            out.write(demo)
        log = os.path.join(home, "sdl-wav.log")
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   WWS_SDL_WAV_LOG=log, LD_PRELOAD=os.path.join(build, WAV_PROBE))
        result = subprocess.run([path, "-iwad", wad_path, "-nomusic", "-nodraw", "-timedemo",
                                 demo_path], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True, timeout=ENGINE_TIMEOUT)
        # Woof! and Chocolate Doom end a timed demo through their error exit, with the
        # timing as the message.
        timed = "timed %d gametics" % tics in result.stdout.lower()
        expect(timed and result.returncode in (0, 255),
               "%s did not play the demo to its end on %s (exit %d):\n%s"
               % (engine, wad_path, result.returncode, result.stdout[-2000:]))
        calls = []
        if os.path.exists(log):
            with open(log) as lines:
                for line in lines:
                    crc, count, outcome, rest = (line.rstrip("\n").split(" ", 3) + [""])[:4]
                    decoded = (tuple(int(field) for field in rest.split())
                               if outcome == "decoded" else rest)
                    calls.append((int(crc, 16), int(count), decoded))
        return calls
