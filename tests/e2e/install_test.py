#!/usr/bin/env python3
"""Installing sounds through the switcher in a real terminal with the real DMAUD.EXE,
on private copies of the demo drive: with the backup on, for the shareware game, with
the DOOM directory typed in small letters (on disk in capitals and in small letters),
and with the switcher and DMAUD.EXE side by side in a directory not on PATH. Each run must end with "Sound files installed!" and the banner, and leave a
valid DOOM.WAD whose sound lumps are exactly what the converter makes of each slot's
file and whose other lumps are untouched."""

import os
import shutil
import sys

from demo_drive import (Drive, RATE_HIGH, RATE_LOW, SLOTS_REGISTERED, SLOTS_SHAREWARE, Wad,
                        compare_other_lumps, decode_sound, mono_16bit_as_8bit, read_bytes,
                        read_wav, slot_names)
from suite import BuildTestCase, main
from switcher_session import BACKUP, DOOM_DIR, INSTALLED, REGISTERED, SUCCESS_TITLE, Switcher
from tmux_driver import expect


class Reference:
    """What every slot's lump must hold after an installation: the demo drive with
    DMAUD.EXE run by hand for every slot, as the switcher would run it."""

    def __init__(self, build):
        self.names = slot_names(build)
        with Drive(build, "install-reference") as drive:
            self.old = Wad(drive.wad_path)
            for slot in range(1, SLOTS_REGISTERED + 1):
                result = drive.converter(slot, "-s", "C:\\SOUND\\%02d.WAV" % slot)
                expect(result.returncode == 0, "DMAUD.EXE %d -s failed by hand: %s"
                       % (slot, result.stderr.strip()))
            self.new = Wad(drive.wad_path)
            self.wavs = {slot: read_wav(os.path.join(drive.sound, "%02d.WAV" % slot))
                         for slot in range(1, SLOTS_REGISTERED + 1)}

    def check_converter_output(self):
        """The converter's lumps themselves, against the WAV files: for a mono file at a
        rate the game plays, the same rate, the padding, and every sample within one
        step of the 16-bit value scaled to 8 bits."""
        checked = 0
        for slot, (channels, width, rate, frames) in sorted(self.wavs.items()):
            lump_rate, samples, padded = decode_sound(self.new.last(self.names[slot]))
            expect(padded, "slot %d: the installed lump has no padding" % slot)
            expect(RATE_LOW <= lump_rate <= RATE_HIGH,
                   "slot %d: installed at %d Hz, outside the rates the game plays" % (slot, lump_rate))
            if channels != 1 or width != 2 or not RATE_LOW <= rate <= RATE_HIGH:
                continue
            expect(lump_rate == rate, "slot %d: a %d Hz file was stored at %d Hz" % (slot, rate, lump_rate))
            wanted = mono_16bit_as_8bit(frames)
            expect(len(samples) == len(wanted), "slot %d: %d samples stored from %d"
                   % (slot, len(samples), len(wanted)))
            worst = max(abs(a - b) for a, b in zip(samples, wanted))
            expect(worst <= 1, "slot %d: a stored sample is %d steps off the file's" % (slot, worst))
            checked += 1
        expect(checked > 0, "the demo drive has no mono 16-bit file at 11025-22050 Hz to check")


def check_installed(wad_path, reference, installed_slots):
    """DOOM.WAD is valid; the given slots hold the reference lumps, every other slot and
    every non-sound lump holds its old bytes."""
    new = Wad(wad_path)
    sound_names = set(reference.names.values())
    compare_other_lumps(reference.old, new, sound_names)
    for slot, name in sorted(reference.names.items()):
        want = reference.new if slot in installed_slots else reference.old
        for index, entry in enumerate(new.entries):
            if entry[0] == name:
                expect(new.lump(index) == want.lump(index),
                       "slot %d (%s): the lump holds %s bytes" % (slot, name,
                       "other than the converter's" if slot in installed_slots else "new, not its old,"))


class InstallTest(BuildTestCase):
    """Installations through the switcher, each on its own copy of the demo drive, checked
    against one reference installation made by hand."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.reference = Reference(cls.build)

    def test_the_converters_lumps_match_the_wav_files(self):
        self.reference.check_converter_output()

    def test_backup_on_registered_installs_every_slot_and_keeps_the_old_wad(self):
        with Drive(self.build, "install-backup") as drive:
            old_bytes = read_bytes(drive.wad_path)
            with Switcher("install-backup", drive) as switcher:
                switcher.start()
                switcher.toggle(BACKUP, "YES")
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)
            backup = os.path.join(drive.doom, "DOOMWAD.BAK")
            expect(os.path.exists(backup), "no DOOMWAD.BAK beside DOOM.WAD: %s" % os.listdir(drive.doom))
            expect(read_bytes(backup) == old_bytes, "DOOMWAD.BAK differs from the old DOOM.WAD")
            check_installed(drive.wad_path, self.reference, range(1, SLOTS_REGISTERED + 1))

    def test_shareware_installs_slots_1_to_49_only_and_makes_no_backup(self):
        with Drive(self.build, "install-shareware") as drive:
            with Switcher("install-shareware", drive) as switcher:
                switcher.start()
                switcher.toggle(REGISTERED, "NO ")
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                switcher.leave()
            expect(not os.path.exists(os.path.join(drive.doom, "DOOMWAD.BAK")),
                   "a backup was made with the backup setting off")
            check_installed(drive.wad_path, self.reference, range(1, SLOTS_SHAREWARE + 1))

    def test_a_switcher_beside_its_converter_off_path_installs_every_slot(self):
        # As the package puts both in /usr/games, which neither root's PATH nor sudo's has.
        with Drive(self.build, "install-beside") as drive:
            games = os.path.join(drive.top, "games")
            os.mkdir(games)
            for program in ("wavewadswitcher", "DMAUD.EXE"):
                shutil.copy2(os.path.join(self.build, program), games)
            with Switcher("install-beside", drive, env={"PATH": "/usr/bin:/bin"}) as switcher:
                switcher.start(os.path.join(games, "wavewadswitcher"))
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)
            check_installed(drive.wad_path, self.reference, range(1, SLOTS_REGISTERED + 1))

    def test_doom_directory_typed_in_small_letters_is_found_in_capitals(self):
        self.install_typed_directory("DOOM")

    def test_doom_directory_typed_in_small_letters_is_found_in_small_letters(self):
        self.install_typed_directory("doom")

    def install_typed_directory(self, on_disk):
        """The DOOM directory typed as c:\\doom, while the directory on disk is `on_disk`."""
        with Drive(self.build, "install-typed") as drive:
            if on_disk != "DOOM":
                os.rename(drive.doom, os.path.join(drive.root, on_disk))
                drive.doom = os.path.join(drive.root, on_disk)
                drive.wad_path = os.path.join(drive.doom, "DOOM.WAD")
            with Switcher("install-typed", drive) as switcher:
                switcher.start()
                switcher.type_directory(DOOM_DIR, "c:\\doom", "C:\\DOOM ")
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                switcher.leave()
            others = [name for name in os.listdir(drive.root) if name.upper() == "DOOM" and name != on_disk]
            expect(not others, "a second DOOM directory appeared beside %s: %s" % (on_disk, others))
            check_installed(drive.wad_path, self.reference, range(1, SLOTS_REGISTERED + 1))


if __name__ == "__main__":
    sys.exit(main())
