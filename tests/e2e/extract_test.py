#!/usr/bin/env python3
"""Extracting sounds through the switcher in a real terminal with the real DMAUD.EXE.
Every extracted WAV must decode (python's own wave reader) to the played samples of its
slot's lump: 8-bit unsigned mono at the lump's rate, padding dropped where the lump has
it. DOOM.WAD stays byte for byte as it was, files of other slots and other names in the
sound directory are left alone, and a sound directory that does not exist is made."""

import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_drive import Drive, SLOTS_REGISTERED, SLOTS_SHAREWARE, Wad, decode_sound, slot_names
from switcher_session import EXTRACTED, REGISTERED, SOUND_DIR, Switcher, run_scenarios
from tmux_driver import build_directory, expect

SUCCESS_TITLE = "Success"
# Files in the sound directory that no slot owns: extraction must not touch them.
BYSTANDERS = {"62.WAV": b"not a slot of any game", "01.SND": b"a raw lump kept aside"}


def check_wav(path, lump, slot):
    rate, samples, _ = decode_sound(lump)
    expect(os.path.exists(path), "slot %d: %s was not written" % (slot, path))
    with wave.open(path, "rb") as w:
        shape = (w.getnchannels(), w.getsampwidth(), w.getframerate())
        frames = w.readframes(w.getnframes())
    expect(shape == (1, 1, rate), "slot %d: %s is %d channel(s), %d byte(s) a sample, %d Hz; "
           "expected mono 8-bit at %d Hz" % ((slot, path) + shape + (rate,)))
    expect(frames == samples, "slot %d: %s holds %d samples that differ from the lump's %d"
           % (slot, path, len(frames), len(samples)))


def extract(build, registered, typed_sound_dir):
    """One extraction; `typed_sound_dir` (or None for the default C:\\SOUND) is typed in
    small letters and names a directory that does not exist yet."""
    names = slot_names(build)
    drive = Drive(build, "extract")
    old_wad = open(drive.wad_path, "rb").read()
    wad = Wad(drive.wad_path)
    sound = drive.sound
    if typed_sound_dir:
        sound = os.path.join(drive.root, typed_sound_dir.split("\\")[-1].upper())
        expect(not os.path.exists(sound), "%s exists before the test" % sound)
    else:
        for name, data in BYSTANDERS.items():
            with open(os.path.join(sound, name), "wb") as f:
                f.write(data)
    demo_files = {slot: open(os.path.join(drive.sound, "%02d.WAV" % slot), "rb").read()
                  for slot in range(1, SLOTS_REGISTERED + 1)}

    switcher = Switcher("extract", drive)
    try:
        switcher.start()
        if not registered:
            switcher.toggle(REGISTERED, "NO ")
        if typed_sound_dir:
            switcher.type_directory(SOUND_DIR, typed_sound_dir, typed_sound_dir.upper() + " ")
        switcher.extract()
        switcher.wait_message(EXTRACTED, SUCCESS_TITLE)
        status = switcher.leave()
        expect(status == 0, "the switcher exited with %d" % status)

        expect(open(drive.wad_path, "rb").read() == old_wad, "extraction changed DOOM.WAD")
        count = SLOTS_REGISTERED if registered else SLOTS_SHAREWARE
        for slot in range(1, count + 1):
            check_wav(os.path.join(sound, "%02d.WAV" % slot), wad.last(names[slot]), slot)
        for slot in range(count + 1, SLOTS_REGISTERED + 1):
            path = os.path.join(sound, "%02d.WAV" % slot)
            if typed_sound_dir:
                expect(not os.path.exists(path), "slot %d of the registered game was extracted" % slot)
            else:
                expect(open(path, "rb").read() == demo_files[slot],
                       "%02d.WAV, beyond the shareware slots, was changed" % slot)
        if not typed_sound_dir:
            for name, data in BYSTANDERS.items():
                expect(open(os.path.join(sound, name), "rb").read() == data, "%s was changed" % name)
        leftovers = [n for n in os.listdir(sound) if not n.upper().endswith((".WAV", ".SND"))]
        expect(not leftovers, "the sound directory holds stray files: %s" % leftovers)
    finally:
        switcher.close()
        drive.remove()


def main():
    build = build_directory()
    return run_scenarios("extract", [
        ("registered, over the demo's WAV files", lambda: extract(build, True, None)),
        ("shareware: 50-61 stay as they were", lambda: extract(build, False, None)),
        ("c:\\newsnd typed, made by the extraction", lambda: extract(build, True, "c:\\newsnd")),
    ])


if __name__ == "__main__":
    sys.exit(main())
