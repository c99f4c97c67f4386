#!/usr/bin/env python3
"""Extracting sounds through the switcher in a real terminal with the real DMAUD.EXE.
Every extracted WAV must decode (python's own wave reader) to the played samples of its
slot's lump: 8-bit unsigned mono at the lump's rate, padding dropped where the lump has
it. DOOM.WAD stays byte for byte as it was, files of other slots and other names in the
sound directory are left alone, and a sound directory that does not exist is made."""

import os
import sys

from demo_drive import (Drive, SLOTS_REGISTERED, SLOTS_SHAREWARE, Wad, decode_sound, read_bytes,
                        read_wav, slot_names, write_bytes)
from suite import BuildTestCase, main
from switcher_session import EXTRACTED, REGISTERED, SOUND_DIR, SUCCESS_TITLE, Switcher
from tmux_driver import expect

# Files in the sound directory that no slot owns: extraction must not touch them.
BYSTANDERS = {"62.WAV": b"not a slot of any game", "01.SND": b"a raw lump kept aside"}


def check_wav(path, lump, slot):
    rate, samples, _ = decode_sound(lump)
    expect(os.path.exists(path), "slot %d: %s was not written" % (slot, path))
    channels, width, wav_rate, frames = read_wav(path)
    shape = (channels, width, wav_rate)
    expect(shape == (1, 1, rate), "slot %d: %s is %d channel(s), %d byte(s) a sample, %d Hz; "
           "expected mono 8-bit at %d Hz" % ((slot, path) + shape + (rate,)))
    expect(frames == samples, "slot %d: %s holds %d samples that differ from the lump's %d"
           % (slot, path, len(frames), len(samples)))


class ExtractTest(BuildTestCase):
    """Extractions through the switcher, each on its own copy of the demo drive."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.names = slot_names(cls.build)

    def test_registered_over_the_demo_wav_files(self):
        self.extract(registered=True, typed_sound_dir=None)

    def test_shareware_leaves_slots_50_to_61_as_they_were(self):
        self.extract(registered=False, typed_sound_dir=None)

    def test_typed_sound_directory_is_made_by_the_extraction(self):
        self.extract(registered=True, typed_sound_dir="c:\\newsnd")

    def extract(self, registered, typed_sound_dir):
        """One extraction; `typed_sound_dir` (or None for the default C:\\SOUND) is typed
        in small letters and names a directory that does not exist yet."""
        with Drive(self.build, "extract") as drive:
            old_wad = read_bytes(drive.wad_path)
            wad = Wad(drive.wad_path)
            sound = drive.sound
            if typed_sound_dir:
                sound = os.path.join(drive.root, typed_sound_dir.split("\\")[-1].upper())
                expect(not os.path.exists(sound), "%s exists before the test" % sound)
            else:
                for name, data in BYSTANDERS.items():
                    write_bytes(os.path.join(sound, name), data)
            demo_files = {slot: read_bytes(os.path.join(drive.sound, "%02d.WAV" % slot))
                          for slot in range(1, SLOTS_REGISTERED + 1)}

            with Switcher("extract", drive) as switcher:
                switcher.start()
                if not registered:
                    switcher.toggle(REGISTERED, "NO ")
                if typed_sound_dir:
                    switcher.type_directory(SOUND_DIR, typed_sound_dir, typed_sound_dir.upper() + " ")
                switcher.extract()
                switcher.wait_message(EXTRACTED, SUCCESS_TITLE)
                status = switcher.leave()
            expect(status == 0, "the switcher exited with %d" % status)

            expect(read_bytes(drive.wad_path) == old_wad, "extraction changed DOOM.WAD")
            count = SLOTS_REGISTERED if registered else SLOTS_SHAREWARE
            for slot in range(1, count + 1):
                check_wav(os.path.join(sound, "%02d.WAV" % slot), wad.last(self.names[slot]), slot)
            for slot in range(count + 1, SLOTS_REGISTERED + 1):
                path = os.path.join(sound, "%02d.WAV" % slot)
                if typed_sound_dir:
                    expect(not os.path.exists(path), "slot %d of the registered game was extracted" % slot)
                else:
                    expect(read_bytes(path) == demo_files[slot],
                           "%02d.WAV, beyond the shareware slots, was changed" % slot)
            if not typed_sound_dir:
                for name, data in BYSTANDERS.items():
                    expect(read_bytes(os.path.join(sound, name)) == data, "%s was changed" % name)
            leftovers = [n for n in os.listdir(sound) if not n.upper().endswith((".WAV", ".SND"))]
            expect(not leftovers, "the sound directory holds stray files: %s" % leftovers)


if __name__ == "__main__":
    sys.exit(main())
