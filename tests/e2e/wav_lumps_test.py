#!/usr/bin/env python3
"""WAV lumps (WAVEWAD_LUMP_FORMAT=wav) through the switcher into a real game data file,
freedoom1.wad as DOOM.WAD, and through the two engines that play them, Woof! and
dsda-doom. 61 real WAV files go in: recorded speech at 48 kHz (alsa-utils' test
sounds, two of them brought to 96 kHz) in the slots freedoom's demo1 plays, and the
demo drive's sounds (8000-48000 Hz, some in stereo) in the others. Every slot's lump
must then be a 16-bit mono RIFF WAVE at the source's rate within 11025-48000 Hz (else
the nearer end) holding the source's samples, and every other lump as it was; a second
installation of the same files must write nothing; an extraction must give back each
stored sound sample for sample. Both engines must play demo1 to its end, with SDL's
WAV loader decoding as stored every WAV lump they hand it: Woof! turns every sound
into its mixer's format at start, dsda-doom the sounds the demo plays. The engines say
nothing of a sound they cannot decode, so a library preloaded into them reports each
decoding, and a WAV lump broken on purpose must make that check fail. Chocolate Doom,
which plays only DMX lumps, must still play the demo to its end, its WAV sounds silent;
with the setting unset the same files become DMX lumps that it plays. A setting the
converter does not take is refused by the switcher before its screen is taken."""

import io
import os
import shutil
import struct
import sys
import wave
import zlib

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, Wad, compare_other_lumps, decode_sound,
                        read_bytes, read_wav, slot_names, write_bytes)
from game_engine import (SDL_AUDIO_S16LSB, engine_plays_demo_decoding_wavs, expect_game_data,
                         expect_wav_engines)
from suite import BuildTestCase, main
from switcher_session import EXTRACTED, INSTALLED, SUCCESS_TITLE, Switcher
from tmux_driver import Failure, expect

FREEDOOM = "/usr/share/games/doom/freedoom1.wad"
RECORDED = "/usr/share/sounds/alsa"
RECORDED_PACKAGE = "alsa-utils"
SETTING = {"WAVEWAD_LUMP_FORMAT": "wav"}
WAV_RATE_LOW, WAV_RATE_HIGH = 11025, 48000
WAV_HEADER_SIZE = 44
# A 27 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240
# Slots whose sounds demo1 plays: the pistol, the shotgun, doors, pick-ups, the player's
# grunt and pain, a zombieman's sight; recorded sounds go there. The first is played
# by both engines whatever else is.
PLAYED_SLOTS = [1, 2, 14, 15, 23, 24, 25, 19, 27]
SURELY_PLAYED = "DSPISTOL"
# Slots, also played, that get a recorded sound brought to 96 kHz.
HIGH_RATE_SLOTS = [20, 21]


def run_operation(drive, name, operation, message):
    """One run of the switcher on the drive with WAV lumps set: install or extract to
    its success message, and out."""
    with Switcher(name, drive, env=SETTING) as switcher:
        switcher.start()
        operation(switcher)
        switcher.wait_message(message, SUCCESS_TITLE, OPERATION_TIMEOUT)
        switcher.leave()


def wav_file(channels, rate, frames):
    """A 16-bit PCM WAV file's bytes."""
    out = io.BytesIO()
    with wave.open(out, "wb") as made:
        made.setnchannels(channels)
        made.setsampwidth(2)
        made.setframerate(rate)
        made.writeframes(frames)
    return out.getvalue()


def doubled_rate(frames):
    """16-bit mono frames at twice the rate: each sample, then the mean of it and the
    next."""
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    doubled = []
    for index, value in enumerate(values):
        following = values[index + 1] if index + 1 < len(values) else value
        doubled += [value, (value + following) // 2]
    return struct.pack("<%dh" % len(doubled), *doubled)


def stored_rate(rate):
    return min(max(rate, WAV_RATE_LOW), WAV_RATE_HIGH)


def mono_16bit(channels, frames):
    """16-bit frames mixed to mono as the converter mixes them: the mean, a half
    rounded up."""
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    if channels == 1:
        return frames
    mixed = [(sum(values[i:i + channels]) * 2 + channels) // (2 * channels)
             for i in range(0, len(values), channels)]
    return struct.pack("<%dh" % len(mixed), *mixed)


def wav_lump(lump, what):
    """(rate, frames) of a WAV lump that is the minimal 16-bit mono PCM file: the RIFF
    header, a 16-byte format chunk, the data chunk filling the rest."""
    expect(lump is not None and lump[:4] == b"RIFF" and lump[8:16] == b"WAVEfmt ",
           "%s is no RIFF WAVE lump: %r" % (what, (lump or b"")[:16]))
    expect(struct.unpack_from("<I", lump, 16)[0] == 16 and lump[36:40] == b"data"
           and struct.unpack_from("<I", lump, 40)[0] == len(lump) - WAV_HEADER_SIZE
           and struct.unpack_from("<I", lump, 4)[0] == len(lump) - 8,
           "%s holds more than a format and a data chunk: %r" % (what, lump[12:48]))
    channels, width, rate, frames = read_wav_bytes(lump)
    expect((channels, width) == (1, 2), "%s has %d channels of %d bytes" % (what, channels, width))
    return rate, frames


def read_wav_bytes(data):
    with wave.open(io.BytesIO(data), "rb") as w:
        return w.getnchannels(), w.getsampwidth(), w.getframerate(), w.readframes(w.getnframes())


class LumpMatcher:
    """Which of the named lumps a run of bytes an engine handed over starts: by the
    CRC-32 of the lump's first `count` bytes."""

    def __init__(self, lumps):
        self.lumps = lumps
        self.by_count = {}

    def name(self, crc, count):
        if count not in self.by_count:
            self.by_count[count] = {zlib.crc32(lump[:count]): name
                                    for name, lump in self.lumps.items() if len(lump) >= count}
        return self.by_count[count].get(crc)


def expect_decoded_as_stored(engine, build, wad_path, demo, lumps, every):
    """Runs the engine through the demo on the WAD and checks what SDL's WAV loader made
    of each WAV lump it was handed: `lumps` maps the WAV lumps' names to their bytes.
    Every call must be handed the start of one of them and decode it to 16-bit mono at
    its rate, with the samples of the bytes handed over (dsda-doom hands over a lump
    less its last 8 bytes, a DMX header's worth, so 4 samples fewer reach its mixer);
    with `every`, every lump must have been decoded, else at least SURELY_PLAYED.
    Returns the names decoded."""
    matcher = LumpMatcher(lumps)
    decoded = set()
    calls = engine_plays_demo_decoding_wavs(engine, build, wad_path, demo)
    for crc, count, outcome in calls:
        name = matcher.name(crc, count)
        expect(name is not None, "%s handed SDL %d bytes that start no WAV lump" % (engine, count))
        expect(isinstance(outcome, tuple), "%s: SDL could not decode %s: %s" % (engine, name, outcome))
        rate, frames = wav_lump(lumps[name], name)
        wanted = (rate, SDL_AUDIO_S16LSB, 1, len(frames) - (len(lumps[name]) - count))
        expect(outcome == wanted, "%s: SDL decoded %s as (rate, format, channels, bytes) %s, "
               "stored as %s" % (engine, name, outcome, wanted))
        decoded.add(name)
    missing = sorted(set(lumps) - decoded) if every else sorted({SURELY_PLAYED} - decoded)
    expect(not missing, "%s did not decode the WAV lumps %s (%d calls of the loader)"
           % (engine, missing, len(calls)))
    return decoded


class WavLumpsTest(BuildTestCase):
    """freedoom1.wad as DOOM.WAD on a copy of the demo drive, WAV lumps set, through the
    switcher and then through Woof! and dsda-doom."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        expect_game_data(FREEDOOM)
        expect_wav_engines()
        expect(os.path.isdir(RECORDED) and len(recorded_files()) >= len(PLAYED_SLOTS),
               "%s lacks its WAV files: install the Debian package %s" % (RECORDED, RECORDED_PACKAGE))
        cls.names = slot_names(cls.build)

    def test_61_real_wavs_become_wav_lumps_the_engines_decode(self):
        names = self.names
        with Drive(self.build, "wav-lumps") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            place_recorded_sounds(drive.sound)
            sources = {slot: read_wav(os.path.join(drive.sound, "%02d.WAV" % slot))
                       for slot in names}
            rates = sorted(set(source[2] for source in sources.values()))
            expect(rates[0] < WAV_RATE_LOW and rates[-1] > WAV_RATE_HIGH,
                   "the sources' rates %s do not reach past both ends" % rates)
            old = Wad(drive.wad_path)

            run_operation(drive, "wav-install", Switcher.install, INSTALLED)
            new = Wad(drive.wad_path)
            compare_other_lumps(old, new, set(names.values()))
            lumps = {}
            for slot, name in sorted(names.items()):
                channels, width, rate, frames = sources[slot]
                lumps[name] = new.last(name)
                lump_rate, lump_frames = wav_lump(lumps[name], "slot %d (%s)" % (slot, name))
                expect(width == 2 and lump_rate == stored_rate(rate),
                       "slot %d (%s): a %d Hz file was stored at %d Hz" % (slot, name, rate, lump_rate))
                count = len(frames) // (2 * channels)
                if lump_rate == rate:
                    expect(lump_frames == mono_16bit(channels, frames),
                           "slot %d (%s): the stored samples are not the file's" % (slot, name))
                else:
                    wanted = (count * lump_rate * 2 + rate) // (2 * rate)
                    expect(len(lump_frames) // 2 == wanted, "slot %d (%s): %d samples at %d Hz "
                           "stored as %d at %d Hz" % (slot, name, count, rate, len(lump_frames) // 2,
                                                      lump_rate))

            # The same files again: every lump holds those bytes already, nothing is written.
            before = os.stat(drive.wad_path)
            run_operation(drive, "wav-install-again", Switcher.install, INSTALLED)
            after = os.stat(drive.wad_path)
            expect(read_bytes(drive.wad_path) == new.data and after.st_size == before.st_size
                   and after.st_mtime_ns == before.st_mtime_ns,
                   "the second installation wrote to DOOM.WAD (%d bytes before, %d after)"
                   % (before.st_size, after.st_size))

            demo = old.last("DEMO1")
            expect(demo is not None, "freedoom1.wad has no DEMO1")
            expect_decoded_as_stored("woof", self.build, drive.wad_path, demo, lumps, every=True)
            played = expect_decoded_as_stored("dsda-doom", self.build, drive.wad_path, demo, lumps,
                                              every=False)
            print("dsda-doom decoded %d of the 61 WAV lumps in demo1" % len(played))
            # An engine that plays only DMX lumps leaves these sounds silent and plays on.
            engine_plays_demo_decoding_wavs("chocolate-doom", self.build, drive.wad_path, demo)

            shutil.rmtree(drive.sound)
            run_operation(drive, "wav-extract", Switcher.extract, EXTRACTED)
            for slot, name in sorted(names.items()):
                lump_rate, lump_frames = wav_lump(lumps[name], name)
                extracted = read_wav(os.path.join(drive.sound, "%02d.WAV" % slot))
                expect(extracted == (1, 2, lump_rate, lump_frames),
                       "slot %d (%s): the extracted WAV is not the stored sound: %d channels of "
                       "%d bytes at %d Hz" % ((slot, name) + extracted[:3]))

    # With the setting unset the same files become DMX lumps, as ever: padded, at
    # 11025-22050 Hz. Chocolate Doom plays demo1 on them, and the other two engines hand
    # none of them to SDL's WAV loader.
    def test_the_same_wavs_unset_become_dmx_lumps_every_engine_plays(self):
        names = self.names
        with Drive(self.build, "dmx-lumps") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            place_recorded_sounds(drive.sound)
            old = Wad(drive.wad_path)
            with Switcher("dmx-install", drive) as switcher:
                switcher.start()
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE, OPERATION_TIMEOUT)
                switcher.leave()
            new = Wad(drive.wad_path)
            compare_other_lumps(old, new, set(names.values()))
            for slot, name in sorted(names.items()):
                rate, samples, padded = decode_sound(new.last(name))
                expect(padded and RATE_LOW <= rate <= RATE_HIGH and len(samples) > 16,
                       "slot %d (%s): %d samples at %d Hz, padded %s"
                       % (slot, name, len(samples), rate, padded))
            demo = old.last("DEMO1")
            for engine in ("chocolate-doom", "woof", "dsda-doom"):
                calls = engine_plays_demo_decoding_wavs(engine, self.build, drive.wad_path, demo)
                expect(calls == [], "%s handed SDL's WAV loader %d DMX lumps" % (engine, len(calls)))

    # The check above must be able to fail: a WAV lump that SDL's loader cannot decode,
    # in a slot the demo plays, is caught in each engine, while the same lump unbroken
    # passes.
    def test_a_wav_lump_broken_on_purpose_fails_the_engine_check(self):
        # What SDL refuses, and a lump that the engines do not even hand to it.
        rows = [("12-bit samples", 34, struct.pack("<H", 12)),
                ("no data chunk", 36, b"bata"),
                ("big-endian RIFX", 0, b"RIFX")]
        with Drive(self.build, "wav-broken") as drive:
            shutil.copyfile(FREEDOOM, drive.wad_path)
            demo = Wad(drive.wad_path).last("DEMO1")
            recorded = os.path.join(drive.sound, "RECORDED.WAV")
            shutil.copyfile(recorded_files()[0], recorded)
            result = drive.converter(1, "-s", "C:\\SOUND\\RECORDED.WAV", env=SETTING)
            expect(result.returncode == 0, "DMAUD.EXE 1 -s: %s" % result.stderr)
            stored = Wad(drive.wad_path)
            index = max(i for i, name in enumerate(stored.names()) if name == SURELY_PLAYED)
            offset = stored.entries[index][1]
            good = stored.lump(index)
            for engine in ("woof", "dsda-doom"):
                expect_decoded_as_stored(engine, self.build, drive.wad_path, demo,
                                         {SURELY_PLAYED: good}, every=True)
            for what, at, patch in rows:
                broken = good[:at] + patch + good[at + len(patch):]
                image = bytearray(stored.data)
                image[offset:offset + len(broken)] = broken
                write_bytes(drive.wad_path, bytes(image))
                for engine in ("woof", "dsda-doom"):
                    with self.assertRaises(Failure, msg="%s, %s" % (what, engine)) as caught:
                        expect_decoded_as_stored(engine, self.build, drive.wad_path, demo,
                                                 {SURELY_PLAYED: broken}, every=True)
                    expect(SURELY_PLAYED in str(caught.exception),
                           "%s, %s: the failure does not name the lump: %s"
                           % (what, engine, caught.exception))

    def test_a_setting_the_converter_does_not_take_is_refused_before_the_screen(self):
        with Drive(self.build, "wav-bad-setting") as drive:
            doom_wad = read_bytes(drive.wad_path)
            for setting in ["mp3", "wave", "WAV "]:
                env = {"WAVEWAD_LUMP_FORMAT": setting}
                with Switcher("wav-bad-setting", drive, env=env) as switcher:
                    switcher.expect_refused_at_start(
                        drive, 'wavewadswitcher: WAVEWAD_LUMP_FORMAT="%s": want dmx or wav' % setting)
            expect(read_bytes(drive.wad_path) == doom_wad, "DOOM.WAD changed")


def recorded_files():
    return sorted(os.path.join(RECORDED, name) for name in os.listdir(RECORDED)
                  if name.lower().endswith(".wav")) if os.path.isdir(RECORDED) else []


def place_recorded_sounds(sound_dir):
    """Puts the recorded sounds in the played slots' files, two of them also at 96 kHz
    in the high-rate slots; the demo drive's own files stay in the rest."""
    recorded = recorded_files()
    for slot, path in zip(PLAYED_SLOTS, recorded):
        shutil.copyfile(path, os.path.join(sound_dir, "%02d.WAV" % slot))
    for slot, path in zip(HIGH_RATE_SLOTS, recorded):
        channels, width, rate, frames = read_wav(path)
        expect((channels, width) == (1, 2), "%s is not 16-bit mono" % path)
        write_bytes(os.path.join(sound_dir, "%02d.WAV" % slot),
                    wav_file(1, 2 * rate, doubled_rate(frames)))


if __name__ == "__main__":
    sys.exit(main())
