#!/usr/bin/env python3
"""The switcher in a real terminal: tmux at 80x25 runs a plain bash, which starts the
built program. Checks the main screen's text and colours, toggles the backup setting
with Enter as a player would, leaves with Esc, and checks that the banner stands on
the shell's own screen and that the shell's terminal works again (echo on)."""

import argparse
import os
import re
import subprocess
import sys
import time

POLL_SECONDS = 0.05
WAIT_SECONDS = 20


class Failure(Exception):
    pass


class Tmux:
    """One private tmux server, its single pane 80x25."""

    def __init__(self):
        self.socket = "wws-e2e-main-screen-%d-%d" % (os.getpid(), int(time.time() * 1000))
        self.socket_path = None

    def run(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                universal_newlines=True)
        if check and result.returncode != 0:
            raise Failure("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, shell_command):
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "wws", shell_command)
        self.socket_path = self.run("display-message", "-p", "#{socket_path}").strip() or None
        self.run("set-option", "-t", "wws", "status", "off")
        self.run("resize-window", "-t", "wws", "-x", "80", "-y", "25", check=False)
        size = self.run("display-message", "-p", "-t", "wws", "#{pane_width}x#{pane_height}").strip()
        if size != "80x25":
            raise Failure("the tmux pane is %s, not 80x25" % size)

    def keys(self, *keys):
        self.run("send-keys", "-t", "wws", *keys)

    def text(self):
        return self.run("capture-pane", "-p", "-t", "wws").split("\n")[:25]

    def coloured(self):
        return self.run("capture-pane", "-p", "-e", "-t", "wws").split("\n")[:25]

    def stop(self):
        self.run("kill-server", check=False)
        # The server leaves its socket file behind.
        if self.socket_path and os.path.basename(self.socket_path) == self.socket:
            try:
                os.remove(self.socket_path)
            except OSError:
                pass


def wait_for(tmux, description, condition):
    """Polls the pane's text until condition(lines) holds; fails with the screen."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        lines = tmux.text()
        if condition(lines):
            return lines
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for %s; the screen was:\n%s"
                          % (description, "\n".join(lines)))
        time.sleep(POLL_SECONDS)


SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z]|[=>])")


def parse_colours(line, state):
    """The cells of one captured line as (char, fg, bg, bold), colours in the terminal's
    own numbering (0-15), None for the default colour. tmux carries the colours from one
    captured line to the next, so state [fg, bg, bold] goes on from line to line."""
    cells = []
    fg, bg, bold = state
    pos = 0
    while pos < len(line):
        if line[pos] == "\x1b":
            match = SGR.match(line, pos)
            if match:
                params = [p for p in re.split("[;:]", match.group(1))] or ["0"]
                i = 0
                while i < len(params):
                    code = int(params[i]) if params[i] else 0
                    if code == 0:
                        fg, bg, bold = None, None, False
                    elif code == 1:
                        bold = True
                    elif code == 22:
                        bold = False
                    elif 30 <= code <= 37:
                        fg = code - 30
                    elif 90 <= code <= 97:
                        fg = code - 90 + 8
                    elif code == 39:
                        fg = None
                    elif 40 <= code <= 47:
                        bg = code - 40
                    elif 100 <= code <= 107:
                        bg = code - 100 + 8
                    elif code == 49:
                        bg = None
                    elif code in (38, 48) and i + 2 < len(params) and params[i + 1] == "5":
                        if code == 38:
                            fg = int(params[i + 2])
                        else:
                            bg = int(params[i + 2])
                        i += 2
                    i += 1
                pos = match.end()
                continue
            other = OTHER_ESCAPE.match(line, pos)
            pos = other.end() if other else pos + 1
            continue
        cells.append((line[pos], fg, bg, bold))
        pos += 1
    state[:] = [fg, bg, bold]
    return cells


def cell(coloured_lines, x, y):
    state = [None, None, False]
    row = []
    for line in coloured_lines[:y]:
        row = parse_colours(line, state)
    if x - 1 >= len(row):
        return (" ", None, None, False)
    return row[x - 1]


ANSI_BLACK, ANSI_WHITE, ANSI_CYAN, ANSI_BRIGHT_CYAN = 0, 7, 6, 14


def expect(condition, message):
    if not condition:
        raise Failure(message)


def expect_colours(tmux, x, y, fg, bg, what):
    lines = tmux.coloured()
    got = cell(lines, x, y)
    expect(got[1] == fg and got[2] in bg,
           "%s at (%d, %d): expected foreground %s on background %s, got %r\n%s"
           % (what, x, y, fg, bg, got, "\n".join(tmux.text())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "wavewadswitcher")
    if not os.access(program, os.X_OK):
        print("FAIL: %s is not built" % program)
        return 1

    tmux = Tmux()
    try:
        tmux.start("env TERM=xterm-256color PS1='e2e$ ' bash --norc --noprofile")
        wait_for(tmux, "the shell prompt", lambda lines: any(l.startswith("e2e$") for l in lines))
        tmux.keys("clear; " + program, "Enter")

        lines = wait_for(tmux, "the main screen with its first help text",
                         lambda lines: len(lines) >= 25 and "Main Menu" in lines[12]
                         and "Choose whether or not to make a backup" in lines[24])
        expect(lines[0].startswith(" Wavewadswitcher v1.00 (Apr 18 1994)"),
               "title bar reads %r" % lines[0])
        expect("Current Configuration:" in lines[3], "no configuration heading: %r" % lines[3])
        for row, label, value in [(6, "Backup WAD file? :", "NO "), (7, "Sound file dir.  :", "C:\\SOUND"),
                                  (8, "DOOM directory   :", "C:\\DOOM"), (9, "Registered vers. :", "YES")]:
            line = lines[row - 1]
            expect(line[18:36] == label and line[37:37 + len(value)] == value,
                   "row %d reads %r, expected %r and %r" % (row, line, label, value))
        expect(lines[14][25:54] == "Toggle Backup WAD file option", "row 15 reads %r" % lines[14])
        expect(lines[19][25:47] == "Install/Extract sounds", "row 20 reads %r" % lines[19])
        expect("ESC=Abort" in lines[21] and "ENTER=Accept" in lines[21], "no key legend: %r" % lines[21])

        # Highlighted entry black on light grey, the others white on blue; title bar
        # black on light grey.
        expect_colours(tmux, 26, 15, ANSI_BLACK, (ANSI_WHITE,), "highlighted entry")
        expect_colours(tmux, 26, 16, 15, (4,), "plain entry (white on blue)")
        expect_colours(tmux, 20, 1, ANSI_BLACK, (ANSI_WHITE,), "version in the title bar")

        # Enter on the first entry: backup on.
        tmux.keys("Enter")
        wait_for(tmux, "the backup setting YES", lambda lines: lines[5][37:40] == "YES")
        # Down three times and Enter: shareware, and the third cell is blank again.
        tmux.keys("Down", "Down", "Down")
        wait_for(tmux, "the help text of the fourth entry",
                 lambda lines: "Which DOOM do you have?" in lines[24])
        tmux.keys("Enter")
        wait_for(tmux, "the registered setting NO", lambda lines: lines[8][37:41] == "NO  ")
        expect_colours(tmux, 26, 18, ANSI_BLACK, (ANSI_WHITE,), "the toggled entry stays highlighted")

        # Esc: the banner on the shell's own screen, then the prompt.
        tmux.keys("Escape")
        lines = wait_for(tmux, "the banner followed by the shell prompt",
                         lambda lines: any("Wavewadswitcher v1.00 (Apr 18 1994)" in l for l in lines)
                         and any(l.startswith("e2e$") for l in lines[1:])
                         and not any("Main Menu" in l for l in lines))
        banner_row = next(i for i, l in enumerate(lines) if l.startswith("Wavewadswitcher v1.00"))
        coloured = tmux.coloured()
        title = cell(coloured, 1, banner_row + 1)
        expect(title[1] == ANSI_BRIGHT_CYAN or (title[1] == ANSI_CYAN and title[3]),
               "banner title is not light cyan: %r" % (title,))
        prompt_row = next(i for i in range(banner_row + 1, len(lines)) if lines[i].startswith("e2e$"))
        expect(prompt_row - banner_row >= 8, "the banner has only %d rows above the prompt:\n%s"
               % (prompt_row - banner_row, "\n".join(lines)))

        # The shell works: exit status 0, and echo is on again.
        tmux.keys("echo RC=$?", "Enter")
        wait_for(tmux, "the program's exit status", lambda lines: any(l.strip() == "RC=0" for l in lines)
                 or any(re.fullmatch(r"RC=\d+", l.strip()) for l in lines))
        expect(any(l.strip() == "RC=0" for l in tmux.text()),
               "the program did not exit with status 0:\n%s" % "\n".join(tmux.text()))
        tmux.keys("stty -a | grep -o -- '-\\?echo ' ; echo DONE", "Enter")
        lines = wait_for(tmux, "the stty output", lambda lines: any(l.strip() == "DONE" for l in lines))
        echo_lines = [l.strip() for l in lines if l.strip() in ("echo", "-echo")]
        expect(echo_lines == ["echo"], "terminal echo is not on after the program: %r\n%s"
               % (echo_lines, "\n".join(lines)))
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        tmux.stop()
    print("PASS: main screen, toggles, exit banner and terminal restored")
    return 0


if __name__ == "__main__":
    sys.exit(main())
