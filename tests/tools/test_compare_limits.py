"""tarnwick-compare under limits: threads that cannot be started and an address
space too small for them fall back to fewer threads with the same numbers;
memory does not grow with --trials."""

import os
import re
import signal
import subprocess
import time
import unittest

from processes import COMPARE, SANITIZED, TIMEOUT, UNPRIVILEGED, CommandTest

ONE_SETTING = ["noise", "--max-settings", "1", "--no-time"]
WARNING = r"^tarnwick-compare: warning: cannot start more threads \(.+\); running on (\d+)\n$"


class ThreadLimits(CommandTest):
    user = UNPRIVILEGED

    def limited(self, limits, *args):
        """The command run by bash after the ulimit settings, e.g. "-u 1". The limits come
        after setpriv: a process limit in force when it changes user would refuse its exec
        whenever the other user already runs as many processes."""
        script = "".join(f"ulimit {limit}; " for limit in limits) + 'exec "$@"'
        # LeakSanitizer's check at exit starts a thread of its own, which the limit refuses.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0") if SANITIZED else None
        return subprocess.run([*self.user.prefix, "bash", "-c", script, "bash",
                               self.user.readable(COMPARE), *args],
                              capture_output=True, text=True, env=env, timeout=TIMEOUT)

    def test_fewer_threads_give_the_same_numbers_with_a_warning(self):
        args = [*ONE_SETTING, "--trials", "200", "--threads", "4"]
        alone = self.run_command(COMPARE, *ONE_SETTING, "--trials", "200", "--threads", "1")
        self.assertEqual(alone.returncode, 0, alone.stderr)
        cases = [("processes", ["-u 1"], "1")]
        # Thread stacks of 1 GiB in 1.5 GiB of address space: room for one beside the main
        # thread. The sanitizers reserve far more address space than that at start.
        if not SANITIZED:
            cases.append(("address space", ["-s 1048576", "-v 1572864"], "2"))
        for label, limits, threads in cases:
            with self.subTest(label):
                done = self.limited(limits, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                warning = re.match(WARNING, done.stderr)
                self.assertIsNotNone(warning, done.stderr)
                self.assertEqual(warning.group(1), threads)
                self.assertEqual(done.stdout, alone.stdout)


class Memory(unittest.TestCase):
    """Peak resident memory of one setting, measured over the first seconds of a run:
    the measures kept do not depend on the number of trials asked for."""

    SECONDS = 3
    # The stated bound: 24 MB of kept measures and the program itself.
    BOUND_KB = 96 * 1024

    def peak_kb(self, trials):
        process = subprocess.Popen([COMPARE, *ONE_SETTING, "--threads", "2", "--trials",
                                    str(trials)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        # Reaped here, with its resource use: Popen must not reap it first.
        deadline = time.monotonic() + self.SECONDS
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                process.send_signal(signal.SIGTERM)
                _, status, usage = os.wait4(process.pid, 0)
                break
            time.sleep(0.05)
        process.returncode = status
        self.assertTrue(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
                        or os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
                        f"status {status}")
        return usage.ru_maxrss  # kilobytes on Linux

    def test_peak_memory_does_not_grow_with_the_trials(self):
        small, large = self.peak_kb(10 ** 5), self.peak_kb(10 ** 7)
        self.assertLess(large, small + 8 * 1024, f"{small} KB at 1e5 trials, {large} KB at 1e7")
        if not SANITIZED:  # the sanitizers' shadow memory and quarantine come on top
            self.assertLess(large, self.BOUND_KB)


if __name__ == "__main__":
    unittest.main()
