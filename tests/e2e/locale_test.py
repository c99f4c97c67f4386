#!/usr/bin/env python3
"""The switcher in locales whose character set is not UTF-8: LANG=C (ASCII) and an
ISO-8859-1 locale made for the test. The bytes it sends are only what the character
set can show: no UTF-8 sequence, the frames and shades through the terminal's own
line-drawing set, a Latin-1 letter as its Latin-1 byte; a letter typed in Latin-1 is
taken as its code page 437 code. In tmux the frames and shades stand in its cells as
the letters of the line-drawing set, which tmux keeps with the cell and a client's
terminal shows as lines and shades."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from demo_drive import Drive
from pty_terminal import PtyTerminal
from suite import BuildTestCase, main
from switcher_session import MAIN_HELP, SOUND_DIR, SOUND_PROMPT, Switcher
from tmux_driver import Failure, expect

LATIN1_LOCALE = "en_US.ISO-8859-1"
ENTER_LINE_DRAWING = b"\x1b(0"  # xterm's: G0 is the line-drawing set
E_ACUTE_LATIN1 = b"\xe9"
UTF8_SEQUENCE = re.compile(rb"[\xc2-\xf4][\x80-\xbf]")
DOWN, ENTER, ESC = b"\x1bOB", b"\r", b"\x1b"


def main_screen_shown(output):
    return b"Main Menu" in output and MAIN_HELP[0].encode() in output


class LocaleTest(BuildTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = tempfile.mkdtemp(prefix="wws-e2e-locales-")
        result = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                                 os.path.join(cls.locales, LATIN1_LOCALE)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        if not os.path.isdir(os.path.join(cls.locales, LATIN1_LOCALE)):
            shutil.rmtree(cls.locales, ignore_errors=True)
            raise Failure("localedef could not make %s (Debian package locales): %s"
                          % (LATIN1_LOCALE, result.stderr.strip()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def locale_env(self, name):
        env = {"LC_ALL": name, "LANG": name}
        if name == LATIN1_LOCALE:
            env["LOCPATH"] = self.locales
        return env

    def on_pty(self, drive, locale_name):
        env = drive.environment()
        env.update(self.locale_env(locale_name))
        env["TERM"] = "xterm-256color"
        return PtyTerminal([drive.switcher()], env, drive.root)

    def test_in_the_c_locale_only_ascii_is_sent(self):
        with Drive(self.build, "locale-c") as drive, self.on_pty(drive, "C") as term:
            term.read_until("the main screen", main_screen_shown)
            term.send(ESC)
            expect(term.wait_exit() == 0, "the switcher did not end with status 0")
            high = sorted(set(b for b in term.output if b >= 0x80))
            expect(not high, "bytes outside ASCII were sent: %s" % [hex(b) for b in high])
            expect(ENTER_LINE_DRAWING in term.output, "the frames were not drawn with the line-drawing set")
            expect(b"Wavewadswitcher v1.00" in term.output, "no banner")

    def test_in_a_latin1_locale_a_letter_goes_both_ways_as_its_latin1_byte(self):
        with Drive(self.build, "locale-latin1") as drive, self.on_pty(drive, LATIN1_LOCALE) as term:
            term.read_until("the main screen", main_screen_shown)
            term.send(DOWN)
            term.read_until("the second entry's help", lambda out: MAIN_HELP[SOUND_DIR].encode() in out)
            term.send(ENTER)
            term.read_until("the prompt", lambda out: SOUND_PROMPT.encode() in out)
            start = len(term.output)
            term.send(E_ACUTE_LATIN1)
            term.read_until("the typed letter echoed", lambda out: E_ACUTE_LATIN1 in out[start:])
            term.send(ENTER)
            term.read_until("the main menu back", lambda out: MAIN_HELP[SOUND_DIR].encode() in out[start:])
            term.send(ESC)
            expect(term.wait_exit() == 0, "the switcher did not end with status 0")
            sequence = UTF8_SEQUENCE.search(term.output)
            expect(sequence is None, "a UTF-8 sequence was sent: %r" % (sequence and sequence.group(0)))
            high = sorted(set(b for b in term.output if b >= 0x80))
            expect(high == [0xE9], "bytes besides the e acute's were sent: %s" % [hex(b) for b in high])
            expect(ENTER_LINE_DRAWING in term.output, "the frames were not drawn with the line-drawing set")

    def test_in_tmux_the_frames_and_shades_are_the_line_drawing_sets(self):
        for locale_name in ("C", LATIN1_LOCALE):
            with self.subTest(locale=locale_name), Drive(self.build, "locale-tmux") as drive, \
                    Switcher("locale-tmux", drive, env=self.locale_env(locale_name)) as switcher:
                switcher.start()
                lines = switcher.terminal.lines()
                expect(lines[11][23:57] == "l" + "q" * 32 + "k",
                       "the main menu's frame reads %r" % lines[11])
                expect(lines[1] == "a" * 80, "the shaded background reads %r" % lines[1])
                expect("Main Menu" in lines[12] and MAIN_HELP[0] in lines[24],
                       "the main screen's texts are not there:\n%s" % "\n".join(lines))
                expect(switcher.leave("Escape") == 0, "the switcher did not end cleanly")


if __name__ == "__main__":
    sys.exit(main())
