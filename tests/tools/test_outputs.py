"""The outputs of both commands as a user and an administrator see them: files
replaced whole with their mode and owner, links written through, devices,
FIFOs and standard output written directly, nothing changed by a run that
fails, nothing left behind by a signal. Each case runs as the invoker (root in
CI) and again as an unprivileged user."""

import os
import random
import signal
import stat
import subprocess
import time
import unittest

from processes import ALIGN, COMPARE, EXAMPLES, CommandTest, Unprivileged, read, write

A_FILE, B_FILE = os.path.join(EXAMPLES, "A.csv"), os.path.join(EXAMPLES, "B.txt")
SMALL = ["--trials", "2", "--max-settings", "2", "--max-pairs", "1000", "--no-time"]


def errors(stderr):
    """Standard error without the warnings that come before an error (tarnwick-align's
    verdicts on the example's rows among them)."""
    return "".join(line for line in stderr.splitlines(True) if not line.startswith("warning: "))


def listing(folder):
    """Every name in the folder, hidden temporaries too."""
    return sorted(os.listdir(folder))


def points_of(text):
    """The numbers of each line of a text point file, its # lines left out."""
    return [[float(v) for v in line.split()] for line in text.splitlines()
            if line.strip() and not line.startswith("#")]


def matrix_of(text):
    rows = [[float(v) for v in line.split()] for line in text.splitlines()]
    assert len(rows) == 4 and all(len(row) == 4 for row in rows), text
    return rows


class Replacement(CommandTest):
    def test_a_file_keeps_its_mode_and_a_symlink_stays_a_link(self):
        folder = self.folder()
        kept = write(folder, "kept.txt", "old\n")
        os.chmod(kept, 0o600)
        os.mkdir(os.path.join(folder, "real"))
        self.user.give(os.path.join(folder, "real"))
        target = write(folder, "real/target.txt", "old\n")
        os.chmod(target, 0o640)
        link = os.path.join(folder, "link.txt")
        os.symlink("real/target.txt", link)
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--matrix", kept, "--apply", link)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(kept).st_mode), 0o600)
        matrix_of(read(kept))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "real/target.txt")
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(len(points_of(read(target))), 10)
        self.assertEqual(listing(folder), ["kept.txt", "link.txt", "real"])
        self.assertEqual(listing(os.path.join(folder, "real")), ["target.txt"])

    def test_a_run_that_fails_changes_no_output(self):
        folder = self.folder()
        full = full_device(self.folder())
        cases = [
            # label, extra arguments, standard output
            ("second file unwritable", ["--apply", os.path.join(folder, "nodir", "a.txt")], None),
            ("second output a full device", ["--apply", full], None),
            ("standard output full", [], "/dev/full"),
        ]
        for label, extra, stdout in cases:
            with self.subTest(label):
                kept = write(folder, "m.txt", "the user's matrix\n")
                with open(stdout or os.devnull, "w") as out:
                    done = self.run_command(ALIGN, A_FILE, B_FILE, "--matrix", kept, *extra,
                                            stdout=out)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(len(errors(done.stderr).splitlines()), 1, done.stderr)
                self.assertIn("cannot", done.stderr)
                self.assertEqual(read(kept), "the user's matrix\n")
                self.assertEqual(listing(folder), ["m.txt"])

    def test_a_full_standard_output_is_an_error_of_both_commands(self):
        runs = [(ALIGN, A_FILE, B_FILE, "--json"), (ALIGN, "--help"), (ALIGN, "--version"),
                (COMPARE, *SMALL, "scale"), (COMPARE, "--version")]
        for args in runs:
            with self.subTest(args=args[1:]):
                with open("/dev/full", "w") as full:
                    done = self.run_command(*args, stdout=full)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(errors(done.stderr), r"^(tarnwick-compare: )?standard output: cannot "
                                              r"write(: No space left on device)?\n$")

    def test_signals_during_a_large_apply_leave_no_temporary(self):
        folder = self.folder()
        rng = random.Random(5)
        points = [[rng.uniform(-1, 1) for _ in range(3)] for _ in range(20000)]
        a = write(folder, "A.txt", "".join("%r %r %r\n" % tuple(p) for p in points))
        b = write(folder, "B.txt", "".join("%r %r %r\n" % (p[1], -p[0], p[2] + 3) for p in points))
        # Signals spread over a whole run, the writing at its end among them.
        start = time.monotonic()
        baseline = os.path.join(folder, "baseline.txt")
        self.assertEqual(self.run_command(ALIGN, a, b, "--apply", baseline).returncode, 0)
        length = time.monotonic() - start
        complete = read(baseline)
        os.remove(baseline)
        cases = [(signal.SIGTERM, share) for share in (0.5, 0.9, 0.97)]
        cases += [(signal.SIGINT, 0.9), (signal.SIGHUP, 0.9)]
        if supports_unnamed_temporaries(folder):  # nothing to remove: the data has no name
            cases += [(signal.SIGKILL, 0.9), (signal.SIGKILL, 0.97)]
        for sig, share in cases:
            with self.subTest(signal=sig.name, share=share):
                moved = write(folder, "moved.txt", "the user's points\n")
                process = subprocess.Popen(self.command(ALIGN, a, b, "--apply", moved),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           preexec_fn=default_signals)
                time.sleep(share * length)
                process.send_signal(sig)
                _, errors = process.communicate(timeout=120)
                self.assertIn(process.returncode, (0, -sig), errors)
                self.assertEqual(listing(folder), ["A.txt", "B.txt", "moved.txt"])
                # The old file, or the whole new one when the signal came after the commit.
                self.assertIn(read(moved), ("the user's points\n", complete))
                if process.returncode == 0:
                    self.assertEqual(read(moved), complete)


class Limits(CommandTest):
    """What stops a replacement half-way, found before any file changes or undone."""

    def large_input(self, folder):
        """Two lists of 20 000 points: 1.2 MB of moved points to write."""
        rng = random.Random(7)
        points = [[rng.uniform(-1, 1) for _ in range(3)] for _ in range(20000)]
        a = write(folder, "A.txt", "".join("%r %r %r\n" % tuple(p) for p in points))
        b = write(folder, "B.txt", "".join("%r %r %r\n" % (p[1], -p[0], p[2] + 3)
                                           for p in points))
        return a, b

    def test_a_file_size_limit_leaves_the_old_file_and_no_temporary(self):
        folder = self.folder()
        a, b = self.large_input(folder)
        moved = write(folder, "moved.txt", "the user's points\n")
        # 256 KiB: the inputs are read, the output outgrows it.
        script = 'ulimit -f 256; exec "$@"'
        done = subprocess.run([*self.user.prefix, "bash", "-c", script, "bash",
                               *map(self.user.readable, (ALIGN, a, b)), "--apply", moved],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, -signal.SIGXFSZ, done.stderr)
        self.assertEqual(read(moved), "the user's points\n")
        self.assertEqual(listing(folder), ["A.txt", "B.txt", "moved.txt"])

    def test_a_full_disk_leaves_the_old_file(self):
        if os.geteuid() != 0:
            self.skipTest("only root mounts a small file system")
        folder = self.folder()
        a, b = self.large_input(folder)
        disk = os.path.join(folder, "disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", disk])
        self.user.give(disk)
        moved = write(disk, "moved.txt", "the user's points\n")
        self.user.give(moved)
        done = self.run_command(ALIGN, a, b, "--apply", moved)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(errors(done.stderr),
                         f"{moved}: cannot write: No space left on device\n")
        self.assertEqual(read(moved), "the user's points\n")
        self.assertEqual(listing(disk), ["moved.txt"])


class UnprivilegedSticky(CommandTest):
    """In a sticky folder only a file's owner may replace it: a second target of
    another user's is found before the first is replaced."""

    user = Unprivileged

    def test_a_second_target_of_another_user_changes_no_file(self):
        folder = self.folder()
        sticky = os.path.join(folder, "sticky")
        os.mkdir(sticky)
        os.chmod(sticky, 0o1777)
        mine = write(sticky, "mine.txt", "my matrix\n")
        self.user.give(mine)
        roots = write(sticky, "roots.txt", "root's residuals\n")
        os.chmod(roots, 0o666)
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--matrix", mine, "--residuals", roots)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(errors(done.stderr), f"{roots}: cannot write: another user's file in "
                         "a sticky folder: Operation not permitted\n")
        self.assertEqual(read(mine), "my matrix\n")
        self.assertEqual(read(roots), "root's residuals\n")
        self.assertEqual(listing(sticky), ["mine.txt", "roots.txt"])


def full_device(folder):
    """A device that refuses every write: for root a node of its own, so that a fault
    that replaced it would not replace the system's."""
    if os.geteuid() != 0:
        return "/dev/full"
    path = os.path.join(folder, "full")
    os.mknod(path, stat.S_IFCHR, os.makedev(1, 7))
    os.chmod(path, 0o666)
    return path


def default_signals():
    """In the child: a shell that runs the tests in the background ignores SIGINT."""
    for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def supports_unnamed_temporaries(folder):
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError:
        return False


class DirectWrites(CommandTest):
    def test_a_device_node_stays_a_device_and_receives_the_bytes(self):
        if os.geteuid() != 0:
            self.skipTest("mknod needs root")
        folder = self.folder()
        null = os.path.join(folder, "null")
        full = os.path.join(folder, "full")
        for path, minor in ((null, 3), (full, 7)):  # the null and the full device
            os.mknod(path, stat.S_IFCHR, os.makedev(1, minor))
            os.chmod(path, 0o666)
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--apply", null)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(stat.S_ISCHR(os.lstat(null).st_mode))
        # The bytes reach the device: a full one says so.
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--apply", full)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(errors(done.stderr), full + ": cannot write: No space left on device\n")
        self.assertTrue(stat.S_ISCHR(os.lstat(full).st_mode))
        self.assertEqual(listing(folder), ["full", "null"])

    def test_a_fifo_is_written_directly(self):
        folder = self.folder()
        fifo = os.path.join(folder, "matrix.fifo")
        os.mkfifo(fifo)
        self.user.give(fifo)
        # The reader first, without waiting for a writer: a command that replaced the
        # FIFO would leave it with no data and no writer, an end of file, not a hang.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--method", "3", "--matrix", fifo)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        matrix_of(os.read(reader, 1 << 16).decode())

    def test_standard_output_by_every_name_is_the_shells_file(self):
        folder = self.folder()
        expected = self.run_command(ALIGN, A_FILE, B_FILE, "--method", "2", "--matrix", "-")
        self.assertEqual(expected.returncode, 0, expected.stderr)
        matrix_of(expected.stdout)  # the matrix alone: the table yields standard output to it
        # A link of the test's own to the descriptor, beside the system's names.
        own_link = os.path.join(folder, "stdout")
        os.symlink("/proc/self/fd/1", own_link)
        for name in ("-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", own_link):
            with self.subTest(name=name):
                out = os.path.join(folder, "out.txt")
                with open(out, "w") as file:
                    file.write("# the shell's own line\n")
                    file.flush()
                    inode = os.fstat(file.fileno()).st_ino
                    done = self.run_command(ALIGN, A_FILE, B_FILE, "--method", "2", "--matrix",
                                            name, stdout=file)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(os.stat(out).st_ino, inode)  # written into, not replaced
                self.assertEqual(read(out), "# the shell's own line\n" + expected.stdout)
        self.assertTrue(os.path.islink("/dev/stdout"))
        self.assertEqual(os.readlink(own_link), "/proc/self/fd/1")

    def test_apply_to_standard_output_gives_the_points_alone(self):
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--apply", "-")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("# points of "), done.stdout[:100])
        points = points_of(done.stdout)
        self.assertEqual(len(points), 10)
        for point in points:
            self.assertEqual(len(point), 3)


class PlotsFolder(CommandTest):
    def test_links_at_the_names_of_a_run_are_written_through(self):
        folder = self.folder()
        out = os.path.join(folder, "out")
        real = os.path.join(folder, "real")
        for path in (out, real):
            os.mkdir(path, 0o777)
            self.user.give(path)
        names = ["scale.csv", "scale.gp", "scale.png"]
        for name in names:
            write(real, name, "old\n")
            os.symlink(os.path.join("..", "real", name), os.path.join(out, name))
        tmp = os.path.join(folder, "tmp")
        os.mkdir(tmp)
        self.user.give(tmp)
        done = self.run_command(COMPARE, *SMALL, "scale", "--csv", out, "--plots", out,
                                env=dict(os.environ, TMPDIR=tmp))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(listing(out), names)
        self.assertEqual(listing(real), names)
        for name in names:
            self.assertTrue(os.path.islink(os.path.join(out, name)), name)
        self.assertTrue(read(os.path.join(real, "scale.csv")).startswith("experiment,"))
        self.assertIn("set terminal", read(os.path.join(real, "scale.gp")))
        with open(os.path.join(real, "scale.png"), "rb") as png:
            self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(listing(tmp), [])  # gnuplot's private folder is gone

    def test_a_signal_while_gnuplot_draws_leaves_nothing(self):
        folder = self.folder()
        out, tmp = os.path.join(folder, "out"), os.path.join(folder, "tmp")
        for path in (out, tmp):
            os.mkdir(path)
            self.user.give(path)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                process = subprocess.Popen(
                    self.command(COMPARE, *SMALL, "--plots", out),
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    env=dict(os.environ, TMPDIR=tmp), preexec_fn=default_signals)
                deadline = time.monotonic() + 120
                while not os.listdir(tmp) and process.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "gnuplot never started")
                    time.sleep(0.005)
                process.send_signal(sig)
                _, errors = process.communicate(timeout=120)
                self.assertEqual(process.returncode, -sig, errors)
                self.assertEqual(listing(tmp), [])
                self.assertEqual(listing(out), [])


class UnprivilegedReplacement(Replacement):
    user = Unprivileged


class UnprivilegedDirectWrites(DirectWrites):
    user = Unprivileged


class UnprivilegedPlotsFolder(PlotsFolder):
    user = Unprivileged


class UnprivilegedLimits(Limits):
    user = Unprivileged


class Owners(CommandTest):
    """Only root can give a file back to its owner."""

    def test_a_file_of_another_user_stays_theirs(self):
        if os.geteuid() != 0:
            self.skipTest("only root writes another user's file")
        folder = self.folder()
        theirs = write(folder, "theirs.txt", "old\n")
        os.chown(theirs, 65534, 65534)
        os.chmod(theirs, 0o604)
        done = self.run_command(ALIGN, A_FILE, B_FILE, "--matrix", theirs)
        self.assertEqual(done.returncode, 0, done.stderr)
        info = os.stat(theirs)
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                         (65534, 65534, 0o604))
        matrix_of(read(theirs))


if __name__ == "__main__":
    unittest.main()
