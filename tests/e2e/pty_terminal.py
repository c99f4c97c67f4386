"""A terminal this script plays itself, for the tests that look at bytes: the program
runs on a pseudo-terminal of 80x25, every byte it writes is kept, and keys are sent as
the bytes a terminal sends. As a context manager the program is killed and reaped when
the test ends, however it ends."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

from tmux_driver import COLUMNS, ROWS, expect, signals_held

READ_SLICE = 0.05


class PtyTerminal:
    def __init__(self, argv, env, cwd):
        self.output = b""
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def read_for(self, seconds):
        """Reads what arrives for this long (less if the program closes the terminal)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], READ_SLICE)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.output += data

    def read_until(self, description, condition, timeout=20):
        """Reads until condition(all bytes so far) holds."""
        deadline = time.monotonic() + timeout
        while not condition(self.output):
            expect(time.monotonic() < deadline, "timed out waiting for %s; %d bytes arrived, the last:\n%r"
                   % (description, len(self.output), self.output[-400:]))
            self.read_for(READ_SLICE)

    def send(self, data):
        os.write(self.fd, data)

    def wait_exit(self, timeout=20):
        """Reads until the program ends; returns its exit status."""
        deadline = time.monotonic() + timeout
        while self.status is None:
            self.read_for(READ_SLICE)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = os.waitstatus_to_exitcode(status)
            expect(self.status is not None or time.monotonic() < deadline, "the program did not end")
        self.read_for(READ_SLICE)
        return self.status

    def close(self):
        with signals_held():
            if self.status is None:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                    os.waitpid(self.pid, 0)
                except OSError:
                    pass
                self.status = -signal.SIGKILL
            if self.fd is not None:
                os.close(self.fd)
                self.fd = None
