#!/usr/bin/env python3
"""Other game files than DOOM.WAD, as players on Linux have them. freedoom2.wad (Doom II's
free counterpart) is copied into a lower-case directory of the drive and named by
WAVEWAD_WAD: the switcher extracts its 61 sounds and installs them back with a backup
(FREEDOOM2.BAK) and names it on its screens; DMAUD.EXE puts the super shotgun's sound,
DSDSHTGN, which has no slot, in by its lump name and gets it back sample for sample; a
new PWAD made by DMAUD.EXE --new-pwad is filled through the switcher and loaded by the
engine over freedoom2.wad with -file. After every change the engine (Debian's
dsda-doom) must load the files and play a demo. A setting that names anything but a
file in the DOOM directory keeps the switcher from taking the screen."""

import os
import shutil
import sys

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, Wad, check_extracted, compare_other_lumps,
                        decode_sound, read_bytes, read_wav, slot_names, write_wav_8bit)
from game_engine import engine_plays, expect_engine, expect_game_data
from suite import BuildTestCase, main
from switcher_session import (BACKUP, DOOM_DIR, EXTRACTED, INSTALLED, SOUND_DIR, SUCCESS_TITLE,
                              Switcher, banner_rows)
from tmux_driver import expect

FREEDOOM2 = "/usr/share/games/doom/freedoom2.wad"
# freedoom2.wad's place on the drive, in small letters as Debian has it, and the DOOM
# directory typed for it.
GAME_DIRECTORY = os.path.join("share", "games", "doom")
GAME_DOOM_DIR = "C:\\SHARE\\GAMES\\DOOM"
# A 28 MB WAD changed 61 times with a flush each time: give the runs room.
OPERATION_TIMEOUT = 240
SUPER_SHOTGUN = "DSDSHTGN"


def switcher_run(drive, name, setting, steps, message):
    """One run of the switcher with WAVEWAD_WAD set: `steps(switcher)` sets it up and
    starts an operation, which must end with `message`; returns the rows of the banner."""
    with Switcher(name, drive, env={"WAVEWAD_WAD": setting}) as switcher:
        switcher.start()
        steps(switcher)
        switcher.wait_message(message, SUCCESS_TITLE, OPERATION_TIMEOUT)
        expect(switcher.leave() == 0, "the switcher did not end with status 0")
        return banner_rows(switcher.terminal.lines())


def lumps_listed(drive, setting):
    """DMAUD.EXE --lumps on the game file WAVEWAD_WAD names: {name: (slot, rest)}."""
    result = drive.converter("--lumps", env={"WAVEWAD_WAD": setting}, cwd=drive.game_dir)
    expect(result.returncode == 0, "--lumps failed: %s" % result.stderr)
    lines = result.stdout.splitlines()
    expect(lines and lines[0].split() == ["lump", "slot", "rate", "samples", "seconds", "format"],
           "--lumps has no heading:\n%s" % result.stdout)
    return {line.split()[0]: (line.split()[1], line.split()[2:]) for line in lines[1:]}


class GameFilesTest(BuildTestCase):
    """freedoom2.wad and a sound PWAD of the player's own on copies of the demo drive."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        expect_game_data(FREEDOOM2)
        expect_engine()
        cls.names = slot_names(cls.build)

    def game_drive(self, name):
        """A demo drive with freedoom2.wad copied into share/games/doom."""
        drive = Drive(self.build, name)
        drive.game_dir = os.path.join(drive.root, GAME_DIRECTORY)
        os.makedirs(drive.game_dir)
        drive.game_path = os.path.join(drive.game_dir, "freedoom2.wad")
        shutil.copyfile(FREEDOOM2, drive.game_path)
        return drive

    def test_freedoom2_extracted_and_installed_back_through_the_switcher(self):
        names = self.names
        with self.game_drive("freedoom2") as drive:
            old = Wad(drive.game_path)
            doom_wad = read_bytes(drive.wad_path)
            shutil.rmtree(drive.sound)

            def extract(switcher):
                switcher.type_directory(DOOM_DIR, GAME_DOOM_DIR, GAME_DOOM_DIR + " ")
                switcher.extract()

            banner = switcher_run(drive, "freedoom2-extract", "freedoom2.wad", extract, EXTRACTED)
            expect(any("FREEDOOM2.WAD's current sounds" in row for row in banner),
                   "the banner does not name FREEDOOM2.WAD:\n%s" % "\n".join(banner))
            expect(any(row.rstrip().endswith("keep a copy in FREEDOOM2.BAK.") for row in banner),
                   "the banner does not name FREEDOOM2.BAK:\n%s" % "\n".join(banner))
            check_extracted(old, names, drive.sound)

            # The backup entry's help (which the start waits for) names the game file.
            def install(switcher):
                switcher.toggle(BACKUP, "YES")
                switcher.type_directory(DOOM_DIR, GAME_DOOM_DIR.lower(), GAME_DOOM_DIR + " ")
                switcher.install()

            switcher_run(drive, "freedoom2-install", "FREEDOOM2.WAD", install, INSTALLED)
            backup = os.path.join(drive.game_dir, "FREEDOOM2.BAK")
            expect(os.path.isfile(backup) and read_bytes(backup) == old.data,
                   "FREEDOOM2.BAK is not the old freedoom2.wad")
            expect(sorted(os.listdir(drive.game_dir)) == ["FREEDOOM2.BAK", "freedoom2.wad"],
                   "the game directory holds %s" % sorted(os.listdir(drive.game_dir)))
            new = Wad(drive.game_path)
            compare_other_lumps(old, new, set(names.values()))
            for slot, name in sorted(names.items()):
                old_rate, old_samples, _ = decode_sound(old.last(name))
                new_rate, new_samples, padded = decode_sound(new.last(name))
                expect(padded and RATE_LOW <= new_rate <= RATE_HIGH,
                       "slot %d (%s): installed unpadded or at %d Hz" % (slot, name, new_rate))
                if RATE_LOW <= old_rate <= RATE_HIGH:
                    expect((new_rate, new_samples) == (old_rate, old_samples),
                           "slot %d (%s): the sound came back changed" % (slot, name))
            expect(read_bytes(drive.wad_path) == doom_wad, "DOOM.WAD changed")
            engine_plays(drive.game_path)

    def test_the_super_shotgun_by_its_lump_name(self):
        with self.game_drive("freedoom2-ssg") as drive:
            setting = {"WAVEWAD_WAD": "FREEDOOM2.WAD"}
            old = Wad(drive.game_path)
            listed = lumps_listed(drive, "FREEDOOM2.WAD")
            rate, samples, _ = decode_sound(old.last(SUPER_SHOTGUN))
            expect(listed.get(SUPER_SHOTGUN, ("", []))[0] == "-" and
                   listed[SUPER_SHOTGUN][1][:2] == [str(rate), str(len(samples))] and
                   listed[SUPER_SHOTGUN][1][-1] == "dmx",
                   "--lumps lists %s as %r" % (SUPER_SHOTGUN, listed.get(SUPER_SHOTGUN)))
            expect(listed.get("DSPISTOL", ("",))[0] == "1", "--lumps has no DSPISTOL in slot 1")
            expect(len(listed) > len(self.names), "--lumps lists only %d lumps" % len(listed))

            # Its own sound out, sample for sample.
            result = drive.converter("dsdshtgn", "-e", "C:\\SOUND\\SSG.WAV", cwd=drive.game_dir, env=setting)
            expect(result.returncode == 0, "-e %s: %s" % (SUPER_SHOTGUN, result.stderr))
            expect(read_wav(os.path.join(drive.sound, "SSG.WAV")) == (1, 1, rate, samples),
                   "the extracted super shotgun is not the lump's sound")

            # A sound of the player's own in, and back out as it went in.
            own = os.path.join(drive.sound, "OWN.WAV")
            write_wav_8bit(own, 16000, 12000)
            result = drive.converter(SUPER_SHOTGUN, "-s", "C:\\SOUND\\OWN.WAV", cwd=drive.game_dir, env=setting)
            expect(result.returncode == 0, "-s %s: %s" % (SUPER_SHOTGUN, result.stderr))
            new = Wad(drive.game_path)
            compare_other_lumps(old, new, {SUPER_SHOTGUN})
            new_rate, new_samples, padded = decode_sound(new.last(SUPER_SHOTGUN))
            expect(padded and (new_rate, new_samples) == (16000, read_wav(own)[3]),
                   "%s holds %d samples at %d Hz, not OWN.WAV's" % (SUPER_SHOTGUN, len(new_samples), new_rate))
            result = drive.converter(SUPER_SHOTGUN, "-e", "C:\\SOUND\\BACK.WAV", cwd=drive.game_dir, env=setting)
            expect(result.returncode == 0, "-e %s: %s" % (SUPER_SHOTGUN, result.stderr))
            expect(read_wav(os.path.join(drive.sound, "BACK.WAV")) == read_wav(own),
                   "the super shotgun came back other than it went in")
            engine_plays(drive.game_path)

    def test_a_new_pwad_filled_through_the_switcher_and_loaded_with_file(self):
        names = self.names
        with self.game_drive("sound-pwad") as drive:
            pwad = os.path.join(drive.doom, "SOUNDS.WAD")
            result = drive.converter("--new-pwad", "C:\\DOOM\\SOUNDS.WAD")
            expect(result.returncode == 0, "--new-pwad: %s" % result.stderr)
            empty = read_bytes(pwad)
            expect(empty == b"PWAD" + bytes(4) + bytes([12, 0, 0, 0]), "the new PWAD is %r" % empty)
            again = drive.converter("--new-pwad", "c:\\doom\\sounds.wad")
            expect(again.returncode == 1 and "already exists" in again.stderr and read_bytes(pwad) == empty,
                   "a second --new-pwad: exit %d, %r" % (again.returncode, again.stderr))
            doom_wad = read_bytes(drive.wad_path)

            # Extracting from the empty PWAD: it holds no sound of its own, so none is
            # written, and that is no failure.
            def extract(switcher):
                switcher.type_directory(SOUND_DIR, "C:\\FROMPWAD", "C:\\FROMPWAD ")
                switcher.extract()

            switcher_run(drive, "pwad-extract", "SOUNDS.WAD", extract, EXTRACTED)
            taken = os.listdir(os.path.join(drive.root, "FROMPWAD"))
            expect(taken == [], "extraction from the empty PWAD wrote %s" % taken)

            switcher_run(drive, "pwad-install", "sounds.wad", Switcher.install, INSTALLED)
            filled = Wad(pwad)
            expect(filled.magic == b"PWAD" and sorted(filled.names()) == sorted(names.values()),
                   "the PWAD holds %s" % filled.names())
            expect(read_bytes(drive.wad_path) == doom_wad, "DOOM.WAD changed")
            for slot, name in sorted(names.items()):
                rate, samples, padded = decode_sound(filled.last(name))
                expect(padded and RATE_LOW <= rate <= RATE_HIGH and len(samples) > 16,
                       "slot %d (%s): %d samples at %d Hz, padded %s" % (slot, name, len(samples), rate, padded))

            output = engine_plays(drive.game_path, pwads=[pwad])
            expect("adding %s" % pwad in output, "the engine did not load the PWAD:\n%s" % output[-2000:])
            expect(read_bytes(drive.game_path) == read_bytes(FREEDOOM2), "freedoom2.wad changed")

    def test_a_setting_that_reaches_outside_is_refused_before_the_screen(self):
        with Drive(self.build, "bad-setting") as drive:
            for setting, reason in [("..\\DOOM.WAD", "names a directory"),
                                    ("C:\\DOOM\\DOOM.WAD", "names a drive"),
                                    ("DOOMWAD.BAK", "ends in .BAK")]:
                with Switcher("bad-setting", drive, env={"WAVEWAD_WAD": setting}) as switcher:
                    switcher.expect_refused_at_start(
                        drive, 'wavewadswitcher: WAVEWAD_WAD="%s": %s' % (setting, reason))


if __name__ == "__main__":
    sys.exit(main())
