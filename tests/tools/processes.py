"""What the process tests of the commands share: where the commands are, folders
that live as long as a test, and running a command as the invoker or as an
unprivileged user (setpriv), so that the same cases run both ways."""

import atexit
import os
import pwd
import shutil
import stat
import subprocess
import tempfile
import unittest

import numpy

ALIGN = os.environ.get("TARNWICK_ALIGN", "tarnwick-align")
COMPARE = os.environ.get("TARNWICK_COMPARE", "tarnwick-compare")
SUPERPOSE = os.environ.get("TARNWICK_SUPERPOSE", "tarnwick-superpose")
EXAMPLES = os.environ.get("TARNWICK_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), "../../examples"))
# The sanitizers reserve terabytes of address space and add their own memory.
SANITIZED = os.environ.get("TARNWICK_SANITIZED") == "1"
TIMEOUT = 300
# The rows of tarnwick-compare's tables, CSV files and plots, in order.
METHODS = ["method 0 (Tamsel)", "method 1 (Morvas)", "method 2 (Kabsch)",
           "method 3 (Coutsias)", "method 4 (QCP)", "reference (double)"]


def random_rotation(rng):
    """A rotation matrix uniform over the rotations, from a numpy Generator."""
    q = rng.normal(size=4)
    w, x, y, z = q / numpy.linalg.norm(q)
    return numpy.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def scratch_folder(prefix="tarnwick-"):
    """A fresh folder, removed when the test process ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, ignore_errors=True)
    return path


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


def read(path):
    with open(path) as file:
        return file.read()


def nobody():
    """(uid, gid) of the unprivileged user setpriv switches to, or None."""
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return entry.pw_uid, entry.pw_gid


def may_reach(user, path):
    """Whether the user (uid, gid), with no other groups, may reach the file: every
    folder above it searchable by the permission bits that apply to that user. The
    file's own mode is the test's to choose."""
    uid, gid = user
    folder = os.path.dirname(os.path.realpath(path))
    while True:
        info = os.stat(folder)
        bit = (stat.S_IXUSR if info.st_uid == uid else
               stat.S_IXGRP if info.st_gid == gid else stat.S_IXOTH)
        if not info.st_mode & bit:
            return False
        if folder == os.path.dirname(folder):
            return True
        folder = os.path.dirname(folder)


class AsInvoker:
    """Runs a command as the test itself runs: root in CI."""

    prefix = ()

    @classmethod
    def check_available(cls):
        pass

    @staticmethod
    def give(path):
        """Makes a path the running user's (nothing to do for the invoker)."""

    @staticmethod
    def readable(arg):
        """The argument as the user can read it: as it is for the invoker."""
        return arg


class Unprivileged:
    """Runs a command as nobody through setpriv: only a root test can drop to it."""

    @classmethod
    def check_available(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("not root: the invoker's own run is the unprivileged one")
        if not shutil.which("setpriv") or nobody() is None:
            raise unittest.SkipTest("no setpriv or no user nobody to drop to")
        uid, gid = nobody()
        cls.prefix = ("setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--")

    @staticmethod
    def give(path):
        uid, gid = nobody()
        os.chown(path, uid, gid)

    copies = None  # a folder open to all, for the copies readable() makes
    copied = {}

    @classmethod
    def readable(cls, arg):
        """The argument, or for an existing file in a folder nobody cannot enter (a
        program or an example of a checkout in a home folder only its owner may
        enter) a copy of it in a folder open to all, made once a process."""
        if not isinstance(arg, str) or not os.path.isfile(arg) or may_reach(nobody(), arg):
            return arg
        real = os.path.realpath(arg)
        if real not in cls.copied:
            if cls.copies is None:
                cls.copies = tempfile.mkdtemp(prefix="tarnwick-readable-")
                os.chmod(cls.copies, 0o755)
                atexit.register(shutil.rmtree, cls.copies, ignore_errors=True)
            folder = tempfile.mkdtemp(dir=cls.copies)  # each file keeps its own name
            os.chmod(folder, 0o755)
            copy = os.path.join(folder, os.path.basename(real))
            shutil.copyfile(real, copy)
            os.chmod(copy, 0o755 if os.access(real, os.X_OK) else 0o644)
            cls.copied[real] = copy
        return cls.copied[real]


class CommandTest(unittest.TestCase):
    """A test whose commands run through self.user (AsInvoker or Unprivileged)."""

    user = AsInvoker

    @classmethod
    def setUpClass(cls):
        cls.user.check_available()

    def folder(self):
        """A fresh folder the command's user may write into, removed after the test."""
        path = tempfile.mkdtemp(prefix="tarnwick-outputs-")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        self.user.give(path)
        return path

    def command(self, program, *args):
        return [*self.user.prefix, *map(self.user.readable, (program, *args))]

    def run_command(self, program, *args, stdout=subprocess.PIPE, env=None):
        return subprocess.run(self.command(program, *args), stdout=stdout,
                              stderr=subprocess.PIPE, text=True, env=env, timeout=TIMEOUT)


# Limits on processes bind only users without CAP_SYS_RESOURCE: root drops to nobody.
UNPRIVILEGED = Unprivileged if os.geteuid() == 0 else AsInvoker
