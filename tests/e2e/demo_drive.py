"""The files side of the end-to-end tests: a private demo drive made by the built
make_demo, a PATH directory holding DMAUD.EXE, and readers that check a WAD file and its
sound lumps independently of the program under test."""

import os
import shutil
import struct
import subprocess
import tempfile
import wave

from tmux_driver import Failure, expect, signals_held

SOUND_PADDING = 16
SLOTS_REGISTERED = 61
SLOTS_SHAREWARE = 49
RATE_LOW, RATE_HIGH = 11025, 22050


class Drive:
    """A temporary C: drive holding DOOM\\DOOM.WAD and SOUND\\01.WAV..61.WAV, and a bin
    directory with a DMAUD.EXE symlink that goes first on PATH. As a context manager
    it is removed on leaving; a drive that cannot be made leaves nothing behind."""

    def __init__(self, build, name):
        self.build = os.path.abspath(build)
        self.top = tempfile.mkdtemp(prefix="wws-e2e-%s-" % name)
        self.root = os.path.join(self.top, "drive")
        self.bin = os.path.join(self.top, "bin")
        try:
            os.mkdir(self.bin)
            os.symlink(os.path.join(self.build, "DMAUD.EXE"), os.path.join(self.bin, "DMAUD.EXE"))
            run_checked([os.path.join(self.build, "make_demo"), self.root], cwd=self.top)
        except BaseException:
            self.remove()
            raise
        self.doom = os.path.join(self.root, "DOOM")
        self.sound = os.path.join(self.root, "SOUND")
        self.wad_path = os.path.join(self.doom, "DOOM.WAD")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.remove()

    def env(self):
        return {"WAVEWAD_DRIVE_C": self.root,
                "PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

    def environment(self):
        """This process's environment with the drive's settings, and without DOOMWADDIR,
        which would move the DOOM directory off the drive."""
        settings = {name: value for name, value in os.environ.items() if name != "DOOMWADDIR"}
        settings.update(self.env())
        return settings

    def switcher(self):
        return os.path.join(self.build, "wavewadswitcher")

    def converter(self, *args, cwd=None, env=None):
        """Runs DMAUD.EXE as the switcher does: inside the DOOM directory, on this drive,
        with `env` added when given."""
        settings = self.environment()
        settings.update(env or {})
        return subprocess.run([os.path.join(self.build, "DMAUD.EXE")] + [str(a) for a in args],
                              cwd=cwd or self.doom, env=settings, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True)

    def wrap_converter(self, before="", after=""):
        """Puts a shell script in the place of the drive's DMAUD.EXE that runs the shell
        commands `before`, the real converter with its arguments, then `after`, and
        exits as the converter did; both see the slot as $1."""
        path = os.path.join(self.bin, "DMAUD.EXE")
        os.remove(path)
        with open(path, "w") as script:
            script.write("#!/bin/sh\n%s\n%s \"$@\"\nstatus=$?\n%s\nexit $status\n"
                         % (before or ":", os.path.join(self.build, "DMAUD.EXE"), after or ":"))
        os.chmod(path, 0o755)

    def remove(self):
        with signals_held():
            shutil.rmtree(self.top, ignore_errors=True)


def run_checked(command, cwd):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True)
    if result.returncode != 0:
        raise Failure("%s exited with %d: %s" % (" ".join(command), result.returncode,
                                                 result.stderr.strip()))
    return result.stdout


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def slot_names(build):
    """Slot number -> lump name, as the converter lists them."""
    build = os.path.abspath(build)
    listing = run_checked([os.path.join(build, "DMAUD.EXE"), "--slots"], cwd=build)
    names = {}
    for line in listing.splitlines():
        number, name = line.split()
        names[int(number)] = name.upper()
    expect(sorted(names) == list(range(1, SLOTS_REGISTERED + 1)),
           "DMAUD.EXE --slots does not list slots 1-61:\n%s" % listing)
    return names


class Wad:
    """A WAD file read whole and checked: magic, the directory inside the file, every
    lump inside the file."""

    def __init__(self, path):
        self.data = read_bytes(path)
        self.path = path
        expect(len(self.data) >= 12, "%s is %d bytes, shorter than a WAD header" % (path, len(self.data)))
        self.magic, count, offset = struct.unpack_from("<4sii", self.data, 0)
        expect(self.magic in (b"IWAD", b"PWAD"), "%s has the magic %r" % (path, self.magic))
        expect(count >= 0 and offset >= 12 and offset + 16 * count <= len(self.data),
               "%s: directory of %d entries at %d lies outside the %d-byte file"
               % (path, count, offset, len(self.data)))
        self.entries = []
        for i in range(count):
            lump_offset, size, raw = struct.unpack_from("<ii8s", self.data, offset + 16 * i)
            name = raw.split(b"\0", 1)[0].decode("latin-1").upper()
            expect(lump_offset >= 0 and size >= 0 and lump_offset + size <= len(self.data),
                   "%s: lump %d (%s) at %d, %d bytes, lies outside the file"
                   % (path, i, name, lump_offset, size))
            self.entries.append((name, lump_offset, size))

    def lump(self, index):
        name, offset, size = self.entries[index]
        return self.data[offset:offset + size]

    def last(self, name):
        """The bytes of the last lump of that name (the one the game uses), or None."""
        for index in range(len(self.entries) - 1, -1, -1):
            if self.entries[index][0] == name:
                return self.lump(index)
        return None

    def names(self):
        return [entry[0] for entry in self.entries]


def compare_other_lumps(old, new, sound_names):
    """Every lump that is not a sound slot's keeps its name, place in the directory and
    bytes."""
    expect(old.names() == new.names(),
           "the directory's lump names changed: %d entries before, %d after"
           % (len(old.entries), len(new.entries)))
    for index, name in enumerate(old.names()):
        if name not in sound_names:
            expect(old.lump(index) == new.lump(index),
                   "non-sound lump %d (%s) changed" % (index, name))


def check_extracted(wad, names, sound_dir):
    """Every slot's WAV file in sound_dir holds its lump's played samples, 8-bit mono at
    the lump's rate; `names` maps slots to lump names."""
    for slot, name in sorted(names.items()):
        rate, samples, _ = decode_sound(wad.last(name))
        channels, width, wav_rate, frames = read_wav(os.path.join(sound_dir, "%02d.WAV" % slot))
        expect((channels, width, wav_rate) == (1, 1, rate) and frames == samples,
               "slot %d (%s): the extracted WAV does not hold the lump's %d samples at %d Hz"
               % (slot, name, len(samples), rate))


def decode_sound(lump):
    """(rate, samples the game plays, padded) of a digital sound lump: u16 format 3,
    u16 rate, u32 count, count unsigned 8-bit samples; the 16 samples at each end are the
    game's padding when they repeat the first and last played sample."""
    expect(len(lump) >= 8, "a sound lump of %d bytes has no header" % len(lump))
    sound_format, rate, count = struct.unpack_from("<HHI", lump, 0)
    expect(sound_format == 3, "sound lump of format %d" % sound_format)
    expect(8 + count <= len(lump), "sound lump counts %d samples in %d bytes" % (count, len(lump)))
    samples = lump[8:8 + count]
    padded = (count >= 2 * SOUND_PADDING + 1
              and samples[:SOUND_PADDING] == bytes([samples[SOUND_PADDING]]) * SOUND_PADDING
              and samples[-SOUND_PADDING:] == bytes([samples[-SOUND_PADDING - 1]]) * SOUND_PADDING)
    if padded:
        samples = samples[SOUND_PADDING:-SOUND_PADDING]
    return rate, samples, padded


def read_wav(path):
    """(channels, sample width in bytes, rate, frames as bytes) of a PCM WAV file."""
    with wave.open(path, "rb") as w:
        return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.readframes(w.getnframes())


def write_wav_8bit(path, rate, frames):
    """Writes an 8-bit mono WAV file of that many frames of a quiet saw."""
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(rate)
        out.writeframes((bytes(range(112, 144)) * (frames // 32 + 1))[:frames])


def mono_16bit_as_8bit(frames):
    """Signed 16-bit mono frames as the 8-bit unsigned values they round to."""
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    return [min(255, max(0, int(round(v / 256.0)) + 128)) for v in values]
