"""The screen side of the end-to-end tests: the built switcher started from the shell of
a tmux terminal on a demo drive, and driven through its menus as a player does, each key
followed by a wait for what it must show."""

import os

from tmux_driver import Terminal, PROMPT, expect

VERSION_TITLE = "Wavewadswitcher v1.00 (Apr 18 1994)"

# Main menu entries in order, with the help text each shows on row 25.
MAIN_HELP = [
    "Choose whether or not to make a backup of the DOOM.WAD file",
    "Pick the directory which contains the new sound files",
    "Select the directory where DOOM is installed",
    "Which DOOM do you have? Shareware or Registered",
    "Start installing or extracting sound files",
]
BACKUP, SOUND_DIR, DOOM_DIR, REGISTERED, INSTALL_EXTRACT = range(5)
INSTALL_HELP = "Copy sounds from sound directory to DOOM program"
EXTRACT_HELP = "Extract DOOM sounds to your sound directory"
SOUND_PROMPT = "Directory name containing sound files (blank=no change)"
DOOM_PROMPT = "Directory containing DOOM program files (blank=no change)"

PANEL_VALUE_COLUMN = 38
PANEL_ROWS = {BACKUP: 6, SOUND_DIR: 7, DOOM_DIR: 8, REGISTERED: 9}

CONVERTER_FAILED = "Error executing DMAUD.EXE program - must be in PATH"
INSTALLED = "Sound files installed!"
EXTRACTED = "Sound files extracted!"
SUCCESS_TITLE = "Success"


class Switcher:
    """The switcher on a drive inside its own terminal, whose shell starts in the drive's
    root, with TERM=term and `env` added when given. As a context manager: entering opens
    the terminal, leaving closes it, however the test ends; start() then runs the
    program."""

    def __init__(self, name, drive, cwd=None, term=None, env=None):
        self.drive = drive
        self.cwd = cwd or drive.root
        self.terminal = Terminal(name)
        self.entry = 0
        self.env = dict(drive.env())
        if term is not None:
            self.env["TERM"] = term
        self.env.update(env or {})
        # The backup entry's help names the game file that WAVEWAD_WAD names.
        self.help = list(MAIN_HELP)
        game_file = self.env.get("WAVEWAD_WAD", "")
        if game_file:
            self.help[BACKUP] = MAIN_HELP[BACKUP].replace("DOOM.WAD", game_file.upper())

    def __enter__(self):
        try:
            self.terminal.start(self.cwd, self.env)
        except BaseException:
            self.terminal.close()
            raise
        return self

    def __exit__(self, *exception):
        self.terminal.close()

    def start(self, command=None):
        """Runs the switcher (or `command`, a shell command that runs it) and waits for
        the main screen."""
        self.terminal.shell("clear; " + (command or self.drive.switcher()))
        self.terminal.wait_for("the main screen with its first help text",
                               lambda lines: "Main Menu" in lines[12] and self.help[0] in lines[24])
        self.entry = 0

    def panel_value(self, item):
        line = self.terminal.lines()[PANEL_ROWS[item] - 1]
        return line[PANEL_VALUE_COLUMN - 1:63]

    def wait_panel(self, item, text):
        row = PANEL_ROWS[item]
        self.terminal.wait_for("%r in the panel on row %d" % (text, row),
                               lambda lines: lines[row - 1][PANEL_VALUE_COLUMN - 1:].startswith(text))

    def highlight(self, entry):
        while self.entry != entry:
            step = 1 if entry > self.entry else -1
            self.terminal.keys("Down" if step > 0 else "Up")
            self.entry += step
            self.terminal.wait_for_row(25, self.help[self.entry])

    def choose(self, entry):
        self.highlight(entry)
        self.terminal.keys("Enter")

    def toggle(self, entry, now_shows):
        self.choose(entry)
        self.wait_panel(entry, now_shows)

    def type_directory(self, entry, text, now_shows):
        self.choose(entry)
        self.terminal.wait_for_row(25, SOUND_PROMPT if entry == SOUND_DIR else DOOM_PROMPT)
        self.terminal.type(text)
        self.terminal.wait_for_row(PANEL_ROWS[entry], text)
        self.terminal.keys("Enter")
        self.terminal.wait_for_row(25, self.help[entry])
        self.wait_panel(entry, now_shows)

    def open_action(self, extract):
        self.choose(INSTALL_EXTRACT)
        self.terminal.wait_for("the Install/Extract submenu",
                               lambda lines: "Install/Extract" in lines[15] and INSTALL_HELP in lines[24])
        if extract:
            self.terminal.keys("Down")
            self.terminal.wait_for_row(25, EXTRACT_HELP)
        self.terminal.keys("Enter")

    def install(self):
        self.open_action(extract=False)

    def extract(self):
        self.open_action(extract=True)

    def wait_message(self, text, title, timeout=60):
        """Waits for a message box with that text and title; returns the screen."""
        return self.terminal.wait_for("the message %r titled %r" % (text, title),
                                      lambda lines: any(text in l for l in lines)
                                      and any(title in l for l in lines), timeout)

    def leave(self, key="Space"):
        """Presses a key that ends the program (a message box after an operation, or Esc
        in the main menu); waits for the banner on the shell's screen and returns the
        program's exit status."""
        self.terminal.keys(key)
        self.terminal.wait_for(
            "the exit banner followed by the shell prompt",
            lambda lines: any(l.startswith(VERSION_TITLE) for l in lines)
            and not any("Main Menu" in l for l in lines)
            and lines_after(lines, VERSION_TITLE, PROMPT.strip()))
        return self.exit_status()

    def expect_refused_at_start(self, drive, line):
        """Starts the switcher and expects it to end with status 1 after one line on the
        shell's screen, `line`, without ever taking the screen."""
        self.terminal.shell("clear; " + drive.switcher())
        self.terminal.wait_for_text(line)
        expect(self.exit_status() == 1, "%s: the switcher did not end with 1" % line)
        lines = self.terminal.lines()
        expect(not any("Main Menu" in l for l in lines) and
               self.terminal.flag("alternate_on") == "0",
               "%s: the screen was taken:\n%s" % (line, "\n".join(lines)))
        expect(sum(1 for l in lines if l.startswith("wavewadswitcher:")) == 1,
               "%s: not one line:\n%s" % (line, "\n".join(lines)))

    def exit_status(self):
        """The status of the program that last ran in the shell."""
        self.terminal.shell("echo RC=$?")
        lines = self.terminal.wait_for("the exit status",
                                       lambda lines: any(l.startswith("RC=") for l in lines))
        status = [l for l in lines if l.startswith("RC=")][-1]
        return int(status[3:].strip())


# The name a backup's copy is written under where the file system gives it one at once.
PARTIAL_COPY_PREFIX = "DOOMWAD.BAK."


def partial_copy(directory, pid):
    """The backup's copy while the switcher `pid` writes it into `directory`, as a path to
    look at: its own name beside DOOM.WAD, or, where the file system makes files with no
    name until they are whole, the switcher's descriptor of it. None when there is none."""
    for name in os.listdir(directory):
        if name.upper().startswith(PARTIAL_COPY_PREFIX):
            return os.path.join(directory, name)
    descriptors = "/proc/%d/fd" % pid
    try:
        handles = os.listdir(descriptors)
    except OSError:
        return None
    for handle in handles:
        try:
            target = os.readlink(os.path.join(descriptors, handle))
        except OSError:
            continue
        # An unnamed file shows as the directory, "#" and its inode number.
        if target.startswith(os.path.join(directory, "#")):
            return os.path.join(descriptors, handle)
    return None


def lines_after(lines, first, then):
    """True when a line starting `then` stands below the first line starting `first`."""
    for index, line in enumerate(lines):
        if line.startswith(first):
            return any(l.startswith(then) for l in lines[index + 1:])
    return False


def banner_rows(lines):
    """The rows from the banner's title line down to the next prompt."""
    start = next(i for i, l in enumerate(lines) if l.startswith(VERSION_TITLE))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(PROMPT.strip()))
    return lines[start:end]
