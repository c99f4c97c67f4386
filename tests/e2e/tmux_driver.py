"""A real terminal for the end-to-end tests: one private tmux server per test (its
socket in a temporary directory of its own), one 80x25 pane running a plain bash with
a fixed prompt, keys sent the way a player types them, and the screen read back as text
or with its colours. Used as a context manager, so the server is killed and its socket
removed when the test ends, however it ends."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

PROMPT = "e2e$ "
COLUMNS = 80
ROWS = 25
POLL_SECONDS = 0.05
DEFAULT_TIMEOUT = 30


class Failure(AssertionError):
    """A check that did not hold; the message says what was expected and what was seen.
    An AssertionError, so unittest reports it as a failed test."""


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_for_file(path, timeout=30):
    """Waits until path exists: a converter run started by the switcher made it."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        expect(time.monotonic() < deadline, "the converter never started (%s)" % path)
        time.sleep(0.02)


# The signals that stop a test run (Ctrl-C, and the test runner's SIGTERM or SIGHUP).
STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}


@contextlib.contextmanager
def signals_held():
    """Holds back the signals that stop a run while a clean-up runs, so that it always
    finishes; one that came meanwhile takes effect just after."""
    old_mask = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old_mask)


class Terminal:
    """One tmux server with one session, its pane 80x25, running bash in `cwd` with
    `env` added to the environment once started. As a context manager it is closed on
    leaving, started or not."""

    def __init__(self, name):
        self.name = name
        self.socket_dir = None
        self.started = False

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def tmux(self, *args, check=True):
        socket = os.path.join(self.socket_dir, "socket")
        result = subprocess.run(["tmux", "-S", socket, "-f", "/dev/null"] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                universal_newlines=True)
        if check and result.returncode != 0:
            raise Failure("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, cwd, env):
        settings = ["TERM=xterm-256color", "PS1=" + PROMPT, "HOME=" + os.environ.get("HOME", "/")]
        settings += ["%s=%s" % item for item in sorted(env.items())]
        # DOOMWADDIR, the engines' setting, would move the DOOM directory: only a test
        # that sets it has it.
        shell = "env -u DOOMWADDIR %s bash --norc --noprofile" % " ".join(quote(s) for s in settings)
        self.socket_dir = tempfile.mkdtemp(prefix="wws-tmux-%s-" % self.name)
        # Marked started before the server is, so that close() ends a server however
        # far its start got.
        self.started = True
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", cwd,
                  "-s", "wws", shell)
        self.tmux("set-option", "-t", "wws", "status", "off")
        self.tmux("resize-window", "-t", "wws", "-x", str(COLUMNS), "-y", str(ROWS), check=False)
        size = self.tmux("display-message", "-p", "-t", "wws", "#{pane_width}x#{pane_height}").strip()
        expect(size == "%dx%d" % (COLUMNS, ROWS), "the tmux pane is %s, not 80x25" % size)
        self.wait_for("the shell prompt", lambda lines: any(l.startswith(PROMPT.strip()) for l in lines))

    def keys(self, *keys):
        """Named keys as tmux knows them: "Enter", "Escape", "Down", "C-c"."""
        self.tmux("send-keys", "-t", "wws", *keys)

    def type(self, text):
        """Literal characters, one key each."""
        self.tmux("send-keys", "-t", "wws", "-l", text)

    def shell(self, command):
        """Types a command line at the shell prompt and presses Enter."""
        self.type(command)
        self.keys("Enter")

    def record_output(self, path):
        """Appends everything the pane's programs write to the terminal from now on to
        the file `path`: what was drawn, even if it was drawn over before a capture."""
        self.tmux("pipe-pane", "-o", "-t", "wws", "cat >> %s" % quote(path))

    def flag(self, name):
        """A pane or window flag as tmux formats it, e.g. "alternate_on" or
        "window_bell_flag": "0" or "1"."""
        return self.tmux("display-message", "-p", "-t", "wws", "#{%s}" % name).strip()

    def lines(self):
        text = self.tmux("capture-pane", "-p", "-t", "wws").split("\n")
        return (text + [""] * ROWS)[:ROWS]

    def coloured_lines(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "wws").split("\n")[:ROWS]

    def screen_text(self):
        return "\n".join(self.lines())

    def wait_for(self, description, condition, timeout=DEFAULT_TIMEOUT):
        """Polls the screen until condition(lines) holds; fails showing the last screen."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines()
            if condition(lines):
                return lines
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s; the screen was:\n%s"
                              % (description, "\n".join(lines)))
            time.sleep(POLL_SECONDS)

    def wait_for_text(self, text, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(repr(text), lambda lines: any(text in l for l in lines), timeout)

    def wait_for_row(self, row, text, timeout=DEFAULT_TIMEOUT):
        """Waits until 1-based `row` contains `text`."""
        return self.wait_for("%r on row %d" % (text, row), lambda lines: text in lines[row - 1], timeout)

    def shell_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "wws", "#{pane_pid}").strip())

    def foreground_children(self):
        """Pids of the processes the pane's shell has started and not yet reaped."""
        pid = self.shell_pid()
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
                return [int(p) for p in children.read().split()]
        except OSError:
            return []

    def close(self):
        """Kills the server with everything running in it, and removes its socket."""
        with signals_held():
            if self.started:
                self.started = False
                self.tmux("kill-server", check=False)
            if self.socket_dir:
                shutil.rmtree(self.socket_dir, ignore_errors=True)
                self.socket_dir = None


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z]|[=>])")


def cell_colours(coloured_lines, x, y):
    """The cell at 1-based (x, y) of a `capture-pane -e` screen as (char, fg, bg, bold):
    colours in the terminal's numbering 0-15, None for the terminal's default. tmux
    carries the colours on from one captured line to the next, so every line above is
    read too."""
    fg, bg, bold = None, None, False
    row = []
    for line in coloured_lines[:y]:
        row = []
        pos = 0
        while pos < len(line):
            if line[pos] != "\x1b":
                row.append((line[pos], fg, bg, bold))
                pos += 1
                continue
            match = SGR.match(line, pos)
            if not match:
                other = OTHER_ESCAPE.match(line, pos)
                pos = other.end() if other else pos + 1
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", match.group(1))] or [0]
            i = 0
            while i < len(params):
                code = params[i]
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
                elif code in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    if code == 38:
                        fg = params[i + 2]
                    else:
                        bg = params[i + 2]
                    i += 2
                i += 1
            pos = match.end()
    if x - 1 >= len(row):
        return (" ", fg, bg, bold)
    return row[x - 1]
