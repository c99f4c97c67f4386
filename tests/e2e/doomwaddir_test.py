#!/usr/bin/env python3
"""DOOMWADDIR, the engines' setting for the directory of game files, in a real terminal
with the real DMAUD.EXE, on copies of the demo drive. Set to ~/.local/share/games/doom,
which no DOS name a player can type reaches, it is a drive of its own, D:\\, in the
panel's DOOM directory: an installation through the menus changes the game file there
and nothing else, and an extraction into D:\\SOUND shows that the converter the switcher
runs is on the same drive. Set elsewhere, the panel shows the name that reaches it, E:\\
when the player's own setting has D:, and the default when it names no directory."""

import os
import shutil
import sys

from demo_drive import SLOTS_REGISTERED, Drive, Wad, check_extracted, read_bytes
from install_test import Reference, check_installed
from suite import BuildTestCase, main
from switcher_session import (DOOM_DIR, EXTRACTED, INSTALLED, SOUND_DIR, SUCCESS_TITLE,
                              Switcher)
from tmux_driver import expect

# Where Linux players keep their PWADs, below the drive's root, which stands for $HOME.
GAME_DIRECTORY = os.path.join(".local", "share", "games", "doom")


class DoomwaddirTest(BuildTestCase):
    """The DOOM directory DOOMWADDIR gives, on the screen and in the operations."""

    def test_a_dot_directory_is_a_drive_of_its_own_for_both_programs(self):
        reference = Reference(self.build)
        with Drive(self.build, "doomwaddir") as drive:
            game_dir = os.path.join(drive.root, GAME_DIRECTORY)
            os.makedirs(game_dir)
            game_wad = os.path.join(game_dir, "doom.wad")
            shutil.copyfile(drive.wad_path, game_wad)
            doom_wad = read_bytes(drive.wad_path)
            env = {"DOOMWADDIR": game_dir}

            with Switcher("doomwaddir-install", drive, env=env) as switcher:
                switcher.start()
                shown = switcher.panel_value(DOOM_DIR)
                expect(shown == "D:\\" + " " * 23, "the DOOM directory shows %r, not D:\\" % shown)
                switcher.install()
                switcher.wait_message(INSTALLED, SUCCESS_TITLE)
                expect(switcher.leave() == 0, "the switcher did not end with status 0")
            check_installed(game_wad, reference, range(1, SLOTS_REGISTERED + 1))
            expect(read_bytes(drive.wad_path) == doom_wad, "C:\\DOOM\\DOOM.WAD changed")
            expect(sorted(os.listdir(game_dir)) == ["doom.wad"],
                   "the game directory holds %s" % sorted(os.listdir(game_dir)))

            # Names on D: reach the converter: it writes D:\SOUND\01.WAV and onward.
            with Switcher("doomwaddir-extract", drive, env=env) as switcher:
                switcher.start()
                switcher.type_directory(SOUND_DIR, "d:\\sound", "D:\\SOUND ")
                switcher.extract()
                switcher.wait_message(EXTRACTED, SUCCESS_TITLE)
                expect(switcher.leave() == 0, "the switcher did not end with status 0")
            check_extracted(Wad(game_wad), reference.names, os.path.join(game_dir, "SOUND"))

    def test_the_panel_shows_where_doomwaddir_leads(self):
        with Drive(self.build, "doomwaddir-panel") as drive:
            for directory in (GAME_DIRECTORY, os.path.join("games", "doom")):
                os.makedirs(os.path.join(drive.root, directory))
            rows = [
                ("a dot-directory", GAME_DIRECTORY, {}, "D:\\"),
                ("D: set by the player", GAME_DIRECTORY, {"WAVEWAD_DRIVE_D": drive.doom}, "E:\\"),
                ("a directory a DOS name reaches", os.path.join("games", "doom"), {},
                 "C:\\GAMES\\DOOM"),
                ("no such directory", "nowhere", {}, "C:\\DOOM"),
            ]
            for row, directory, settings, wanted in rows:
                env = dict(settings, DOOMWADDIR=os.path.join(drive.root, directory))
                with Switcher("doomwaddir-panel", drive, env=env) as switcher:
                    switcher.start()
                    shown = switcher.panel_value(DOOM_DIR).rstrip()
                    expect(shown == wanted, "%s: the DOOM directory shows %r, not %r"
                           % (row, shown, wanted))
                    expect(switcher.leave("Escape") == 0, "%s: the switcher did not end with 0" % row)


if __name__ == "__main__":
    sys.exit(main())
