"""How every end-to-end script runs: unittest on the script's test cases, against the
programs in the build directory named by --build. Each test's name and result are
shown; a run in which a test was skipped, or no test ran, fails, since a check that was
not made has not passed. SIGTERM and SIGHUP stop the run the way Ctrl-C does, so every
test's terminal and temporary drive are still cleaned up."""

import argparse
import os
import signal
import sys
import unittest

from tmux_driver import STOP_SIGNALS, expect


class BuildTestCase(unittest.TestCase):
    """An end-to-end test case; `build` is the absolute build directory."""

    build = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        expect(cls.build is not None, "the build directory is not set: run the script with --build DIR")


def stop(signal_number, frame):
    raise KeyboardInterrupt("stopped by signal %d" % signal_number)


def main():
    """Runs the calling script's tests; returns the process exit status. Arguments other
    than --build go to unittest: test names (Class.test_method), -k PATTERN, -f."""
    parser = argparse.ArgumentParser(
        description="End-to-end tests of the built programs in a real terminal.",
        epilog="Other arguments go to unittest: test names such as Class.test_method, "
               "-k PATTERN, -f (stop at the first failure), -q.",
        allow_abbrev=False)
    parser.add_argument("--build", required=True, help="the CMake build directory")
    args, unittest_args = parser.parse_known_args()
    BuildTestCase.build = os.path.abspath(args.build)
    for signal_number in STOP_SIGNALS - {signal.SIGINT}:
        signal.signal(signal_number, stop)

    result = unittest.main(module="__main__", argv=[sys.argv[0]] + unittest_args,
                           verbosity=2, exit=False).result
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("FAIL: no test ran", file=sys.stderr)
        return 1
    if result.skipped:
        print("FAIL: %d test(s) skipped: %s" % (len(result.skipped), ", ".join(
            "%s (%s)" % (test.id(), reason) for test, reason in result.skipped)), file=sys.stderr)
        return 1
    return 0
