"""Runs tarnwick in a private Xvfb and drives it the way a person would.

Python standard library only: the X side goes through Xvfb, xdotool and xwd,
pictures are decoded from xwd's dump and written as PNG by hand. A run can
also record the OpenGL and GLUT calls the program makes (the glrecord
library, preloaded). What a picture of the scene means (which pixels are list
A or list B) lives at the end, next to the base class of the window tests.
"""

import codecs
import math
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

TITLE = "Feldspar GLUT window"

# Every wait is bounded, and generously: a loaded two-core machine running
# software GL can take many seconds for what a desktop does at once.
TIMEOUT = 60.0

# Pause between two grabs when waiting for a still picture; long enough that
# a program that is still animating draws at least one new frame meanwhile.
STILL_INTERVAL = 0.3


# --- pictures ---------------------------------------------------------------

class Image:
    """An RGB picture kept as three planes of bytes, row by row from the top."""

    def __init__(self, width, height, red, green, blue):
        self.width, self.height = width, height
        self.red, self.green, self.blue = red, green, blue

    def __eq__(self, other):
        return (isinstance(other, Image)
                and (self.width, self.height) == (other.width, other.height)
                and (self.red, self.green, self.blue) == (other.red, other.green, other.blue))

    def pixels(self):
        """(index, r, g, b) of every pixel; index = y * width + x."""
        return zip(range(self.width * self.height), self.red, self.green, self.blue)

    def where(self, test):
        """Indices of the pixels whose (r, g, b) pass test."""
        return {i for i, r, g, b in self.pixels() if test(r, g, b)}

    def rgb(self):
        interleaved = bytearray(3 * self.width * self.height)
        interleaved[0::3], interleaved[1::3], interleaved[2::3] = self.red, self.green, self.blue
        return bytes(interleaved)

    def save_png(self, path):
        row = 3 * self.width
        data = self.rgb()
        # Filter type 0 (none) in front of every row.
        raw = b"".join(b"\0" + data[y * row:(y + 1) * row] for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body)))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def parse_xwd(data):
    """Decodes an xwd dump of a ZPixmap with 24 or 32 bits per pixel."""
    # The header is 25 big-endian 32-bit words whatever the machine; the
    # pixels follow in the server's byte order, after the window name and
    # one 12-byte colour entry per colormap cell.
    (header_size, version, pixmap_format, _depth, width, height, _xoffset,
     byte_order, _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line,
     _visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _colormap_entries, colour_num, *_window) = struct.unpack(">25I", data[:100])
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported xwd picture: version {version}, "
                         f"format {pixmap_format}, {bits_per_pixel} bits per pixel")
    start = header_size + 12 * colour_num
    pixel_size = bits_per_pixel // 8
    if len(data) < start + bytes_per_line * height:
        raise ValueError("xwd picture is cut short")

    def plane(mask):
        shift = (mask & -mask).bit_length() - 1
        if shift % 8 or mask >> shift != 0xFF:
            raise ValueError(f"unsupported channel mask {mask:#x}")
        # Byte of the channel within one pixel: LSBFirst (0) puts bits 0-7 first.
        k = shift // 8 if byte_order == 0 else pixel_size - 1 - shift // 8
        out = bytearray()
        for y in range(height):
            row = start + y * bytes_per_line
            out += data[row + k:row + width * pixel_size:pixel_size]
        return bytes(out)

    return Image(width, height, plane(red_mask), plane(green_mask), plane(blue_mask))


# --- the X server -------------------------------------------------------------

class Xvfb:
    """A private virtual X server on the first free display number."""

    def __init__(self, screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        # A file, not a pipe, for its messages: nobody drains them meanwhile.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=self.log, start_new_session=True)
        os.close(write_end)
        # Xvfb writes the display number once it accepts clients.
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.process.wait(timeout=TIMEOUT)
            self.log.seek(0)
            raise RuntimeError(f"Xvfb did not start:\n{self.log.read().decode(errors='replace')}")
        self.display = ":" + number

    def stop(self):
        stop_process(self.process)
        self.log.close()


def stop_process(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- the call record --------------------------------------------------------


def f32(value):
    """value rounded to a 32-bit float, as the program hands it to OpenGL."""
    return struct.unpack("f", struct.pack("f", value))[0]


def parse_argument(text):
    try:
        return int(text)
    except ValueError:
        pass
    try:
        # Written with nine digits: rounding to float gives back the very value.
        return f32(float(text))
    except ValueError:
        return text


def parse_call(line):
    """("glColor3f", 0.3, 1, 0.5) from one line of the record."""
    name, _, rest = line.partition(" ")
    if name == "glutCreateWindow":  # the title, spaces and all
        return (name, rest)
    return (name, *map(parse_argument, rest.split()))


class Event:
    """One run of a callback the record frames: "display" or "reshape"."""

    def __init__(self, kind, arguments):
        self.kind, self.arguments = kind, arguments
        self.calls = []

    def summary(self):
        """The calls with each run of glVertex3f folded into one row
        ("glVertex3f*", number of vertices)."""
        rows = []
        for call in self.calls:
            if call[0] == "glVertex3f":
                if rows and rows[-1][0] == "glVertex3f*":
                    rows[-1] = ("glVertex3f*", rows[-1][1] + 1)
                else:
                    rows.append(("glVertex3f*", 1))
            else:
                rows.append(call)
        return rows

    def vertex_runs(self):
        """The vertices of each run of glVertex3f, as lists of (x, y, z)."""
        runs, previous = [], None
        for call in self.calls:
            if call[0] == "glVertex3f":
                if previous != "glVertex3f":
                    runs.append([])
                runs[-1].append(call[1:])
            previous = call[0]
        return runs


class CallRecord:
    """The calls of one run as the preloaded glrecord library wrote them."""

    def __init__(self, path):
        self.path = path

    def read(self):
        """(start-up calls, complete events): what the program called before
        its first callback, then every callback run whose end is written."""
        try:
            with open(self.path, errors="replace") as record:
                lines = record.read().split("\n")
        except FileNotFoundError:
            return [], []
        lines.pop()  # empty after the last newline, or a line still being written
        start_up, events, current = [], [], None
        for line in lines:
            call = parse_call(line)
            if call[0] in ("display", "reshape"):
                current = Event(call[0], call[1:])
            elif call[0] == "end":
                events.append(current)
                current = None
            elif current is not None:
                current.calls.append(call)
            elif not events:
                start_up.append(call)
        return start_up, events

    def frames(self):
        return [event for event in self.read()[1] if event.kind == "display"]

    def wait_events(self, count, timeout=TIMEOUT):
        """The events once there are more than count of them."""
        deadline = time.monotonic() + timeout
        while True:
            events = self.read()[1]
            if len(events) > count:
                return events
            if time.monotonic() > deadline:
                hint = "" if self.read()[0] else (
                    "; the record is empty: the library did not see the program's calls")
                raise AssertionError(f"no callback after the first {count} within "
                                     f"{timeout:.0f} s{hint}")
            time.sleep(0.05)


def glrecord_path():
    path = os.environ.get("TARNWICK_GLRECORD_LIBRARY")
    if not path or not os.access(path, os.R_OK):
        raise RuntimeError("TARNWICK_GLRECORD_LIBRARY must name the built glrecord library")
    return path


# --- the program --------------------------------------------------------------

class Stream:
    """Text a background thread reads from a file descriptor, waited on by regex."""

    def __init__(self, fd):
        self.text = ""
        self.closed = False
        self.first_text_at = None  # time.monotonic() of the first bytes
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(fd,), daemon=True)
        self.thread.start()

    def _read(self, fd):
        decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # a pseudo-terminal reports EIO once the writer is gone
                chunk = b""
            with self.changed:
                if chunk and self.first_text_at is None:
                    self.first_text_at = time.monotonic()
                self.text += decoder.decode(chunk, final=not chunk)
                self.closed = not chunk
                self.changed.notify_all()
            if not chunk:
                os.close(fd)
                return

    def wait(self, pattern, start=0, timeout=TIMEOUT):
        """First match of pattern in the text from offset start on."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                match = regex.search(self.text, start)
                if match:
                    return match
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    raise AssertionError(
                        f"no output matching {pattern!r} within {timeout:.0f} s; "
                        f"output so far: {self.text[start:]!r}")
                self.changed.wait(left)


class Program:
    """One run of the program on a display, with its window and its console."""

    def __init__(self, path, display, args=(), title=TITLE, record=None):
        """record: a file path for the record of the program's OpenGL calls."""
        self.display = display
        self.title_pattern = f"^{title}$"  # an extended regex for xdotool; the title has no specials
        self.env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
        program_env = self.env
        self.record = None
        if record is not None:
            # For the program only: xdotool and xwd would write the record too. A
            # library the test environment preloads stays preloaded.
            preload = " ".join(filter(None, (glrecord_path(), os.environ.get("LD_PRELOAD"))))
            program_env = dict(self.env, LD_PRELOAD=preload, TARNWICK_GLRECORD=record)
            self.record = CallRecord(record)
        self.last_image = None
        self._window = None
        # Standard output goes to a pseudo-terminal so that the C library
        # flushes every line, as it does in a console; OPOST off keeps the
        # bytes as written (no "\r\n", no tab expansion).
        out_master, out_slave = pty.openpty()
        attributes = termios.tcgetattr(out_slave)
        attributes[1] &= ~termios.OPOST
        termios.tcsetattr(out_slave, termios.TCSANOW, attributes)
        err_read, err_write = os.pipe()
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [path, *args], env=program_env, stdin=subprocess.DEVNULL,
            stdout=out_slave, stderr=err_write, start_new_session=True)
        os.close(out_slave)
        os.close(err_write)
        self.stdout, self.stderr = Stream(out_master), Stream(err_read)

    # console and process

    @property
    def output(self):
        return self.stdout.text

    @property
    def errors(self):
        return self.stderr.text

    def wait_output(self, pattern, start=0, timeout=TIMEOUT):
        return self.stdout.wait(pattern, start, timeout)

    # The program's clock counts from its own start, which lies between the
    # launch and its first line of output.

    def clock_at_most(self):
        """Seconds since launch: the program's clock is not past this."""
        return time.monotonic() - self.started

    def wait_clock(self, seconds):
        """Waits until the program's clock has certainly passed seconds."""
        self.wait_output(r".")
        time.sleep(max(0.0, self.stdout.first_text_at + seconds - time.monotonic()))

    def cpu_seconds(self):
        """User plus system CPU time of the process, all threads."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            text = stat.read()
        fields = text[text.rindex(")") + 2:].split()  # from field 3 (state) on
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_exit(self, timeout=TIMEOUT):
        status = self.process.wait(timeout=timeout)
        self.stdout.thread.join(timeout)
        self.stderr.thread.join(timeout)
        return status

    def stop(self):
        stop_process(self.process)
        self.stdout.thread.join(TIMEOUT)
        self.stderr.thread.join(TIMEOUT)

    # window

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env,
                              capture_output=True, text=True, timeout=TIMEOUT)
        # Without a window manager xdotool complains about the input focus on
        # standard error; only the exit status tells a real failure.
        if check and done.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, args))} failed: {done.stderr}")
        return done.stdout

    @property
    def window(self):
        """The program's mapped top-level window, waited for on first use."""
        # Polled rather than "search --sync", which would not notice a program
        # that died before opening its window.
        deadline = time.monotonic() + TIMEOUT
        while self._window is None:
            found = self.xdotool("search", "--onlyvisible", "--name", self.title_pattern,
                                 check=False).split()
            if found:
                self._window = found[0]
            elif self.process.poll() is not None:
                raise AssertionError(f"the program ended with status {self.process.poll()} "
                                     f"before its window appeared: {self.errors!r}")
            elif time.monotonic() > deadline:
                raise AssertionError(f"no window titled {self.title_pattern} "
                                     f"within {TIMEOUT:.0f} s")
            else:
                time.sleep(0.05)
        return self._window

    def title(self):
        return self.xdotool("getwindowname", self.window).rstrip("\n")

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", self.window).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def key(self, *keys):
        """Sends key presses (xdotool key names) to the window, one by one."""
        for name in keys:
            # After Esc the window is gone before xdotool sends the release.
            self.xdotool("key", "--window", self.window, name,
                         check=name != "Escape")

    def drag(self, button, start, end, steps=4):
        """Presses button (1 left, 3 right) at start, moves to end, releases."""
        (x0, y0), (x1, y1) = start, end
        self.xdotool("mousemove", "--window", self.window, "--sync", x0, y0)
        self.xdotool("mousedown", button)
        for step in range(1, steps + 1):
            x, y = x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps
            self.xdotool("mousemove", "--window", self.window, "--sync", x, y)
        self.xdotool("mouseup", button)

    def resize(self, width, height):
        self.xdotool("windowsize", self.window, width, height)
        deadline = time.monotonic() + TIMEOUT
        while self.geometry()[2:] != (width, height):
            if time.monotonic() > deadline:
                raise AssertionError(f"window not resized to {width} x {height}")
            time.sleep(0.05)

    # pictures

    def screenshot(self):
        # The first grabs may come before the window has a picture to give.
        deadline = time.monotonic() + TIMEOUT
        while True:
            done = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.env,
                                  capture_output=True, timeout=TIMEOUT)
            if done.returncode == 0:
                self.last_image = parse_xwd(done.stdout)
                return self.last_image
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"xwd failed: {done.stderr.decode(errors='replace')}")
            time.sleep(0.05)

    def wait_still(self, timeout=TIMEOUT):
        """The picture, once two grabs in a row are identical."""
        deadline = time.monotonic() + timeout
        previous = self.screenshot()
        while True:
            time.sleep(STILL_INTERVAL)
            current = self.screenshot()
            if current == previous:
                return current
            if time.monotonic() > deadline:
                raise AssertionError(f"picture still changing after {timeout:.0f} s")
            previous = current

    def settle(self, seconds):
        """The still picture at least seconds from now: what an animation
        started by the last input shows once it is over."""
        time.sleep(seconds)
        return self.wait_still()


def program_path():
    path = os.environ.get("TARNWICK_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("TARNWICK_PROGRAM must name the built tarnwick program")
    return path


# --- the scene ----------------------------------------------------------------

# Animation timing of the program, in seconds of its own clock.
FIRST_ANIMATION_START = 1.5
ANIMATION_LENGTH = 1.0
FIRST_ANIMATION_END = FIRST_ANIMATION_START + ANIMATION_LENGTH
# Margin after an animation's nominal end for the frames already queued.
MARGIN = 0.3
AFTER_METHOD_KEY = 0.1 + ANIMATION_LENGTH + MARGIN
AFTER_NEW_TRANSFORM = 0.5 + ANIMATION_LENGTH + MARGIN
AFTER_VIEW_TOGGLE = ANIMATION_LENGTH + MARGIN


START_CAMERA = (0.0, -2.0, -7.0)  # the view's translation; no pitch, no yaw at start


def view_projection(width=800, height=600, camera=START_CAMERA):
    """The program's projection times its start view, 16 floats column by
    column: 60 degrees vertically, the window's aspect, planes 0.01 and 200."""
    near, far = 0.01, 200.0
    top = f32(math.tan(60 * math.pi / 180 * 0.5)) * near
    right = top * (width / height)
    projection = [[0.0] * 4 for _ in range(4)]  # [row][column]
    projection[0][0] = near / right
    projection[1][1] = near / top
    projection[2][2] = -(far + near) / (far - near)
    projection[2][3] = -2 * far * near / (far - near)
    projection[3][2] = -1.0
    view = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for r in range(3):
        view[r][3] = camera[r]
    product = [[sum(projection[r][k] * view[k][c] for k in range(4)) for c in range(4)]
               for r in range(4)]
    return [product[r][c] for c in range(4) for r in range(4)]


def window_place(point, width=800, height=600):
    """(column, row) of a world point in the start view, in pixels from the
    top-left corner of the window; pixel (i, j) covers [i, i + 1) x [j, j + 1)."""
    m = view_projection(width, height)
    clip = [sum(m[4 * c + r] * value for c, value in enumerate((*point, 1.0)))
            for r in range(4)]
    x, y = clip[0] / clip[3], clip[1] / clip[3]
    return (x + 1) / 2 * width, (1 - y) / 2 * height


def is_red(r, g, b):
    """A pixel of a list A point: red (1, 0, 0), allowing for smoothed edges."""
    return r >= 200 and g <= 80 and b <= 80


def is_green(r, g, b):
    """A pixel of a list B point: green (0, 1, 0); the grid's (0.3, 1, 0.5)
    is too blue and white lines over a point too red to count."""
    return g >= 200 and r <= 80 and b <= 80


def blobs(image, indices):
    """Groups pixel indices into 4-connected blobs."""
    left = set(indices)
    width = image.width
    groups = []
    while left:
        seed = left.pop()
        group, todo = [seed], [seed]
        while todo:
            i = todo.pop()
            x = i % width
            for j in (i - width, i + width, i - 1 if x > 0 else -1, i + 1 if x + 1 < width else -1):
                if j in left:
                    left.remove(j)
                    group.append(j)
                    todo.append(j)
        groups.append(group)
    return groups


def share_on_red(image, reach=2, ringed=0.8):
    """Share of the green blobs that sit on a red disc.

    List B's points (size 9) are drawn over list A's (size 13), so a green
    point on its red partner has a red ring around it: a blob counts when
    at least the share ringed of its edge pixels have red within reach
    pixels. A green point away from list A has none or only part of a ring.
    """
    red, green = image.where(is_red), image.where(is_green)
    width = image.width
    groups = blobs(image, green)
    if not groups:
        return 0.0
    on_red = 0
    for group in groups:
        edge = [i for i in group
                if any(j not in green for j in (i - 1, i + 1, i - width, i + width))]
        near = sum(1 for i in edge
                   if any(i + dy * width + dx in red
                          for dy in range(-reach, reach + 1)
                          for dx in range(-reach, reach + 1)))
        on_red += near >= ringed * len(edge)
    return on_red / len(groups)


def centre_and_spread(image, indices):
    """Mean position and mean absolute deviation of pixels, in pixels."""
    xs = [i % image.width for i in indices]
    ys = [i // image.width for i in indices]
    n = len(xs)
    cx, cy = sum(xs) / n, sum(ys) / n
    return (cx, cy), (sum(abs(x - cx) for x in xs) / n, sum(abs(y - cy) for y in ys) / n)


class WindowTest(unittest.TestCase):
    """Base of the window tests: one Xvfb per class, programs per test.

    When a test fails, the last picture and the console of its programs are
    kept in $TARNWICK_ARTIFACTS (or the current folder) under the test's id.
    """

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.addClassCleanup(cls.xvfb.stop)

    def setUp(self):
        self.programs = []
        self.record_folders = []

    def launch(self, *args, record=False):
        """record: keep a record of the program's OpenGL calls (program.record)."""
        path = None
        if record:
            # Removed by run(), once a failed test's record is kept.
            folder = tempfile.mkdtemp(prefix="tarnwick-record-")
            self.record_folders.append(folder)
            path = os.path.join(folder, "calls.txt")
        program = Program(program_path(), self.xvfb.display, args, record=path)
        self.programs.append(program)
        self.addCleanup(program.stop)
        return program

    def started(self, record=False):
        """A program whose first animation is over: list B lies on list A."""
        program = self.launch(record=record)
        program.wait_output(r"scale is 1\.000000\n")
        program.wait_clock(FIRST_ANIMATION_END + MARGIN)
        program.wait_still()
        return program

    def assertAligned(self, image, when=""):
        self.assertGreaterEqual(share_on_red(image), 0.9,
                                f"list B does not lie on list A {when}".rstrip())

    def assertApart(self, image, when=""):
        self.assertLessEqual(share_on_red(image), 0.5,
                             f"list B lies on list A {when}".rstrip())

    def assertCalls(self, actual, expected, what):
        """Row by row; a failure shows the first differing row with its neighbours."""
        for i, (want, got) in enumerate(zip(expected, actual)):
            if tuple(want) != tuple(got):
                context = "\n".join(f"  {j}: {actual[j]}"
                                    for j in range(max(0, i - 3), min(len(actual), i + 4)))
                self.fail(f"{what}: call {i} is {got}, expected {want}; calls around it:\n"
                          f"{context}")
        if len(actual) != len(expected):
            longer = actual if len(actual) > len(expected) else expected
            self.fail(f"{what}: {len(actual)} calls, expected {len(expected)}; the first "
                      f"{'extra' if longer is actual else 'missing'} one: "
                      f"{longer[min(len(actual), len(expected))]}")

    def assertQuiet(self, program):
        """Standard error carries nothing: no OpenGL error, no failed check."""
        self.assertEqual(program.errors, "", "the program reported errors")

    def run(self, result=None):
        result = result if result is not None else self.defaultTestResult()
        problems = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > problems:
            self._keep_evidence()
        for folder in getattr(self, "record_folders", []):
            shutil.rmtree(folder, ignore_errors=True)
        return result

    def _keep_evidence(self):
        folder = os.environ.get("TARNWICK_ARTIFACTS", os.getcwd())
        os.makedirs(folder, exist_ok=True)
        for n, program in enumerate(getattr(self, "programs", [])):
            stem = os.path.join(folder, f"{self.id()}.{n}")
            with open(stem + ".log", "w") as log:
                log.write(f"exit status: {program.process.poll()}\n"
                          f"--- standard output\n{program.output}\n"
                          f"--- standard error\n{program.errors}\n")
            if program.last_image is not None:
                program.last_image.save_png(stem + ".png")
            if program.record is not None and os.path.exists(program.record.path):
                shutil.copyfile(program.record.path, stem + ".calls.txt")
            print(f"evidence kept in {stem}.*", file=sys.stderr)
