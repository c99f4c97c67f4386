#!/usr/bin/env python3
"""DMAUD.EXE typed at a shell prompt in a real terminal, as a Linux player types it,
beside the switcher on the same drive: the home directory is C: (no drive setting), and
names with a '/' are the shell's host paths, ~ and . included. A new PWAD made by a
host path, a sound put into it and taken out again by host paths, and the switcher then
installing into that PWAD through its menus; a failure names the DOS name with the host
path it stands for."""

import os
import sys

from demo_drive import Drive, Wad, decode_sound, read_bytes, read_wav, write_wav_8bit
from suite import BuildTestCase, main
from switcher_session import INSTALLED, SUCCESS_TITLE, Switcher
from tmux_driver import Terminal, expect

class HostPathsTest(BuildTestCase):
    """The converter by hand in the home directory of a drive whose C: is $HOME."""

    def run_line(self, terminal, drive, step, command):
        """Runs a shell command line in the terminal as step number `step`; returns its
        exit status and what it wrote to stderr."""
        err = os.path.join(drive.top, "stderr-%d.txt" % step)
        marker = "DONE-%d=" % step
        terminal.shell("clear; %s 2>%s; echo %s$?" % (command, err, marker))
        lines = terminal.wait_for("the exit status of %s" % command,
                                  lambda lines: any(l.startswith(marker) for l in lines))
        with open(err) as text:
            return int([l for l in lines if l.startswith(marker)][-1][len(marker):]), text.read()

    def test_host_paths_from_the_home_directory_beside_the_switcher(self):
        with Drive(self.build, "host-paths") as drive:
            home = drive.root
            # The game directory in small letters, as a Linux player names it.
            os.rename(drive.doom, os.path.join(home, "doom"))
            drive.wad_path = os.path.join(home, "doom", "DOOM.WAD")
            doom_wad = read_bytes(drive.wad_path)
            os.makedirs(os.path.join(home, "s"))
            write_wav_8bit(os.path.join(home, "s", "pistol.wav"), 11025, 3000)
            env = {"HOME": home, "PATH": drive.env()["PATH"]}
            with Terminal("host-paths") as terminal:
                terminal.start(home, env)
                steps = [
                    ("DMAUD.EXE --new-pwad ~/doom/sounds.wad", 0, ""),
                    ("cd ~/doom && WAVEWAD_WAD=SOUNDS.WAD DMAUD.EXE DSPISTOL -s ~/s/pistol.wav -q",
                     0, ""),
                    ("mkdir -p out && WAVEWAD_WAD=SOUNDS.WAD DMAUD.EXE DSPISTOL -e ./out/pistol.wav",
                     0, ""),
                    ("cd ~ && DMAUD.EXE --new-pwad 'C:\\NODIR\\SOUNDS.WAD'", 1,
                     "DMAUD.EXE: C:\\NODIR\\SOUNDS.WAD (%s/NODIR/SOUNDS.WAD): create: "
                     "No such file or directory\n" % home),
                    ("DMAUD.EXE --new-pwad ~/nodir/sounds.wad", 1,
                     "DMAUD.EXE: %s/nodir/sounds.wad: create: No such file or directory\n" % home),
                ]
                for step, (command, status, stderr) in enumerate(steps):
                    got_status, got_stderr = self.run_line(terminal, drive, step, command)
                    expect((got_status, got_stderr) == (status, stderr),
                           "%s: exit %d, stderr %r; want %d, %r"
                           % (command, got_status, got_stderr, status, stderr))
            pwad = os.path.join(home, "doom", "sounds.wad")
            _, _, rate, frames = read_wav(os.path.join(home, "s", "pistol.wav"))
            stored_rate, samples, padded = decode_sound(Wad(pwad).last("DSPISTOL"))
            expect(Wad(pwad).names() == ["DSPISTOL"] and padded and
                   (stored_rate, samples) == (rate, frames),
                   "the PWAD holds %s, DSPISTOL %d samples at %d Hz"
                   % (Wad(pwad).names(), len(samples), stored_rate))
            expect(read_wav(os.path.join(home, "doom", "out", "pistol.wav")) == (1, 1, rate, frames),
                   "./out/pistol.wav is not the sound put in")

            # The switcher on the same drive, with its default directories, fills the
            # PWAD the converter made.
            switcher_env = {"HOME": home, "WAVEWAD_WAD": "SOUNDS.WAD"}
            with Switcher("host-paths-switcher", drive, env=switcher_env) as switcher:
                switcher.start()
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                expect(switcher.leave() == 0, "the switcher did not end with status 0")
            expect(len(Wad(pwad).names()) == 61, "the PWAD holds %d lumps after the installation"
                   % len(Wad(pwad).names()))
            expect(read_bytes(drive.wad_path) == doom_wad, "DOOM.WAD changed")


if __name__ == "__main__":
    sys.exit(main())
