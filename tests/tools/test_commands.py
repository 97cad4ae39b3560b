"""What every command does alike, judged from outside: a file named both as an input
and an output, or for two outputs, is a usage error naming both; running out of memory
is one line naming the inputs."""

import os
import shutil
import subprocess
import tempfile
import unittest

import numpy

from processes import ALIGN, EXAMPLES, SANITIZED, SUPERPOSE, TIMEOUT, read


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=TIMEOUT)


def errors(stderr):
    return [line for line in stderr.splitlines() if not line.startswith("warning: ")]


class SharedFiles(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarnwick-shared-")
        self.addCleanup(shutil.rmtree, self.folder)
        for name in ("A.csv", "B.txt"):
            shutil.copyfile(os.path.join(EXAMPLES, name), self.path(name))
        os.symlink("A.csv", self.path("A-link.csv"))
        os.link(self.path("B.txt"), self.path("B-hard.txt"))
        numpy.save(self.path("t.npy"), numpy.arange(36, dtype=numpy.float32).reshape(3, 4, 3))
        with open(self.path("m.txt"), "w") as file:
            file.write("the user's matrix\n")
        os.link(self.path("m.txt"), self.path("m-hard.txt"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_a_file_cannot_take_an_input_and_an_output_or_two_outputs(self):
        a, b, t = self.path("A.csv"), self.path("B.txt"), self.path("t.npy")
        cases = [
            # arguments, the two uses the error names
            ((ALIGN, a, b, "--apply", a), "--apply and A"),
            ((ALIGN, a, b, "--matrix", self.path("A-link.csv")), "--matrix and A"),
            ((ALIGN, a, b, "--residuals", self.path("B-hard.txt")), "--residuals and B"),
            ((ALIGN, a, b, "--weights", self.path("m.txt"), "--matrix", self.path("m.txt")),
             "--matrix and --weights"),
            ((ALIGN, a, b, "--matrix", self.path("m.txt"), "--apply", self.path("m-hard.txt")),
             "--matrix and --apply"),
            ((SUPERPOSE, "--pairwise", t, t), "--pairwise and FRAMES"),
            ((SUPERPOSE, t, t, "--apply", self.path("new.npy"), "--pairwise",
              os.path.join(self.folder, ".", "new.npy")), "--apply and --pairwise"),
        ]
        before = {name: read(self.path(name)) for name in ("A.csv", "B.txt", "m.txt")}
        for args, uses in cases:
            with self.subTest(args=args[1:]):
                done = run(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, "^" + uses + r" name the same file \(.+\)\n")
                self.assertEqual({name: read(self.path(name)) for name in before}, before)
                self.assertFalse(os.path.exists(self.path("new.npy")))


@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
class OutOfMemory(unittest.TestCase):
    def test_one_line_naming_the_inputs(self):
        folder = tempfile.mkdtemp(prefix="tarnwick-memory-")
        self.addCleanup(shutil.rmtree, folder)
        # 8 Mi points a list: their doubles alone take 200 MB, the whole limit,
        # whatever the libraries loaded take of it.
        points = numpy.random.default_rng(3).random((1 << 23, 3), dtype=numpy.float32)
        a, b = os.path.join(folder, "a.npy"), os.path.join(folder, "b.npy")
        numpy.save(a, points)
        numpy.save(b, points + 1)
        limit = ["bash", "-c", 'ulimit -v 200000; exec "$@"', "bash"]
        small = run(*limit, ALIGN, os.path.join(EXAMPLES, "A.csv"),
                    os.path.join(EXAMPLES, "B.txt"))
        self.assertEqual(small.returncode, 0, small.stderr)  # the limit lets the command run
        for args, line in [((ALIGN, a, b), f"tarnwick-align: out of memory on {a} and {b}"),
                           ((SUPERPOSE, "--reference-frame", "0", a),
                            f"tarnwick-superpose: out of memory on {a}")]:
            with self.subTest(command=os.path.basename(args[0])):
                done = run(*limit, *args)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(errors(done.stderr), [line])
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
