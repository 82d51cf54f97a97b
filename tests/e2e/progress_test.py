#!/usr/bin/env python3
"""The progress line on a pseudo-terminal: when it shows, that it never mixes
with the output, and that it goes where it is not seen. A run is made long
enough for the line by a FIFO fed slowly; the screen is replayed through
pyte's terminal model.

    python3 progress_test.py TOLVANE [unittest options]

With TOOL_RUNNER=wine (tools/test-windows.sh) TOLVANE is tolvane.exe, run
under Wine, whose console is the pseudo-terminal: only WineConsole runs.
"""
import hashlib
import os
import pty
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl
import unittest

import pyte

TOOL = None
RUNNER = [os.environ["TOOL_RUNNER"]] if os.environ.get("TOOL_RUNNER") else []
FEED_SECONDS = 1.8  # past the line's 1 s delay, with ticks to spare
ERASE = b"\x1b[K"

# The runs start with the signals they are told by at their default, whatever
# the launcher left (nohup, a script's `&`): a child inherits SIG_IGN and the
# mask, and only CTest resets them.
RUN_SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP)
for _number in RUN_SIGNALS:
    if signal.getsignal(_number) == signal.SIG_IGN:
        signal.signal(_number, signal.SIG_DFL)
signal.pthread_sigmask(signal.SIG_UNBLOCK, RUN_SIGNALS)


def feed_slowly(path, data, seconds=FEED_SECONDS, pieces=9):
    def run():
        with open(path, "wb") as fifo:
            for i in range(pieces):
                fifo.write(data[i * len(data) // pieces:(i + 1) * len(data) // pieces])
                fifo.flush()
                time.sleep(seconds / pieces)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


class Run:
    """The tool on a pseudo-terminal of `columns`: stdin, and unless told
    otherwise stdout and stderr, on the terminal's slave side."""

    def __init__(self, args, cwd, columns=100, env=None, stderr=None, stdout=None):
        self.master, slave = pty.openpty()
        self.set_width(columns, slave)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm"}
        if env is not None:
            environment = env
        # Wine's own: its prefix, its server's TMPDIR, its quiet.
        for name in ("WINEPREFIX", "TMPDIR", "WINEDEBUG", "WINEDLLOVERRIDES", "HOME"):
            if RUNNER and name in os.environ:
                environment[name] = os.environ[name]
        self.process = subprocess.Popen(
            RUNNER + [TOOL] + args, cwd=cwd, env=environment,
            stdin=slave, stdout=slave if stdout is None else stdout,
            stderr=slave if stderr is None else stderr, start_new_session=True)
        os.close(slave)
        self.raw = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def set_width(self, columns, fd=None):
        fcntl.ioctl(self.master if fd is None else fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.raw += chunk

    def so_far(self):
        with self.lock:
            return self.raw

    def wait_for(self, needle, seconds=10):
        deadline = time.monotonic() + seconds
        while needle not in self.so_far():
            if time.monotonic() > deadline or self.process.poll() is not None and needle not in self.so_far():
                return False
            time.sleep(0.02)
        return True

    def type(self, data):
        os.write(self.master, data)

    def finish(self, seconds=30):
        status = self.process.wait(timeout=seconds)
        self.reader.join(timeout=5)
        os.close(self.master)
        return status, self.raw


def screen_of(raw, columns=100):
    screen = pyte.Screen(columns, 40)
    stream = pyte.ByteStream(screen)
    # A pty turns each LF into CR LF: the model sees what a terminal sees.
    stream.feed(raw)
    return [line.rstrip() for line in screen.display], screen


def drawn_lines(raw):
    """Every progress line drawn: the text between a CR and the erase after it."""
    lines = []
    for piece in raw.split(b"\r"):
        if piece.endswith(ERASE) and len(piece) > len(ERASE):
            lines.append(piece[:-len(ERASE)].decode("utf-8"))
    return lines


def sha1_line(name, data):
    return hashlib.sha1(data).hexdigest() + " *" + name


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.data = os.urandom(900000)
        for name, body in (("a", b"first\n"), ("b", b"last\n")):
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(body)

    def tearDown(self):
        self.dir.cleanup()

    def fifo(self, name="slow"):
        path = os.path.join(self.cwd, name)
        os.mkfifo(path)
        return path

    def expected_screen(self, lines):
        return lines + [""] * (40 - len(lines))


@unittest.skipIf(RUNNER, "Linux: the line on a terminal")
class ProgressLine(Files):
    def test_shows_while_a_file_is_slow_and_the_screen_keeps_only_the_output(self):
        feeder = feed_slowly(self.fifo(), self.data)
        status, raw = Run(["a", "slow", "b"], self.cwd).finish()
        feeder.join()
        self.assertEqual(status, 0)
        lines = drawn_lines(raw)
        self.assertTrue(lines, raw)
        # The output waits for the FIFO: its name, the count, the bytes so far
        # (a line drawn between its end and the run's may name no file).
        self.assertTrue(any(line.startswith("[ 1 of 3 files | ") and line.endswith("]  slow") for line in lines),
                        lines)
        shown, screen = screen_of(raw)
        self.assertEqual(shown, self.expected_screen(
            [sha1_line("a", b"first\n"), sha1_line("slow", self.data), sha1_line("b", b"last\n")]))
        self.assertEqual(screen.cursor.x, 0)

    def test_the_end_erases_it_when_no_output_line_does(self):
        # Also a run of one file, which starts no thread but the one that draws the line.
        for names in (["a", "slow"], ["slow"]):
            with self.subTest(names=names):
                fifo = self.fifo()
                feeder = feed_slowly(fifo, self.data)
                with open(os.path.join(self.cwd, "out"), "wb") as out:
                    run = Run(names, self.cwd, stdout=out)
                    status, raw = run.finish()
                feeder.join()
                os.unlink(fifo)
                self.assertEqual(status, 0)
                self.assertTrue(drawn_lines(raw), raw)
                shown, screen = screen_of(raw)
                self.assertEqual(shown, self.expected_screen([]))
                self.assertEqual(screen.cursor.x, 0)
                with open(os.path.join(self.cwd, "out")) as f:
                    expected = "".join(sha1_line(n, b"first\n" if n == "a" else self.data) + "\n" for n in names)
                    self.assertEqual(f.read(), expected)

    def test_a_check_erases_before_verdicts_and_the_summary_on_standard_error(self):
        feeder = feed_slowly(self.fifo(), self.data)
        with open(os.path.join(self.cwd, "sums"), "w") as f:
            f.write(sha1_line("a", b"other") + "\n" + sha1_line("slow", self.data) + "\n" + sha1_line("b", b"last\n") + "\n")
        status, raw = Run(["-c", "sums"], self.cwd).finish()
        feeder.join()
        self.assertEqual(status, 1)
        self.assertTrue(drawn_lines(raw), raw)
        shown, _ = screen_of(raw)
        self.assertEqual(shown, self.expected_screen(
            ["a: FAILED", "slow: OK", "b: OK", "tolvane: WARNING: 1 of 3 computed checksum did NOT match"]))

    def test_an_interrupt_while_the_line_shows_leaves_no_trace(self):
        for names in (["a", "slow"], ["slow"]):
            with self.subTest(names=names):
                path = self.fifo()
                fifo = os.open(path, os.O_RDWR)  # held open: the run never ends itself
                run = Run(names, self.cwd)
                self.assertTrue(run.wait_for(ERASE), run.so_far())
                run.process.send_signal(signal.SIGINT)
                status, raw = run.finish()
                os.close(fifo)
                os.unlink(path)
                self.assertEqual(status, -signal.SIGINT)
                self.assertTrue(drawn_lines(raw))
                shown, screen = screen_of(raw)
                self.assertEqual(shown, self.expected_screen([sha1_line("a", b"first\n")] if "a" in names else []))
                self.assertEqual(screen.cursor.x, 0)

    def test_a_run_that_ends_within_the_delay_draws_nothing(self):
        # A FIFO keeps the run going for some ticks (every 200 ms) but ends it
        # short of the 1 s delay: the terminal gets the result lines alone.
        # The clock only tells whether a run was a fair one: the tool's delay
        # starts after `started`, so a run over before started + 1 s never
        # reached it; on a loaded machine a later one is tried again.
        for names in (["a", "slow"], ["slow"]):
            with self.subTest(names=names):
                for _ in range(5):
                    path = self.fifo()
                    started = time.monotonic()
                    run = Run(names, self.cwd)
                    # Opens once the tool opens the FIFO, after it set the line up.
                    deadline = started + 10
                    while True:
                        try:
                            fifo = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                            break
                        except OSError:
                            self.assertLess(time.monotonic(), deadline, "a time-out: the tool never opened the FIFO")
                            time.sleep(0.01)
                    time.sleep(0.5)
                    os.write(fifo, b"middle\n")
                    os.close(fifo)
                    status, raw = run.finish()
                    ended = time.monotonic()
                    os.unlink(path)
                    if ended - started < 0.95:
                        break
                else:
                    self.skipTest("no run ended within the line's delay: the machine is too loaded")
                self.assertEqual(status, 0)
                expected = "".join(sha1_line(n, b"first\n" if n == "a" else b"middle\n") + "\r\n" for n in names)
                self.assertEqual(raw, expected.encode())

    def test_no_total_or_time_left_while_a_file_is_not_opened(self):
        # The FIFO's open waits for a writer: until then the total would be
        # the first file's alone, and the time left that of a part.
        path = self.fifo()
        run = Run(["a", "slow"], self.cwd)
        self.assertTrue(run.wait_for(ERASE), ("a time-out: no line was drawn", run.so_far()))
        unopened = drawn_lines(run.so_far())
        with open(path, "wb") as fifo:
            fifo.write(b"middle\n")
        status, raw = run.finish()
        self.assertEqual(status, 0)
        self.assertTrue(unopened, raw)
        for line in unopened:
            fields = line[len("[ "):line.index(" ]")].split(" | ")
            self.assertRegex(fields[0], "^[01] of 2 files$", line)
            self.assertNotIn(" of ", fields[1], line)
            self.assertFalse(any(field.endswith(" left") for field in fields), line)
        shown, _ = screen_of(raw)
        self.assertEqual(shown, self.expected_screen([sha1_line("a", b"first\n"), sha1_line("slow", b"middle\n")]))

    def test_the_line_is_kept_one_column_short_and_follows_a_resize(self):
        name = "a-rather-long-folder-name/" * 4 + "slow"
        os.makedirs(os.path.join(self.cwd, os.path.dirname(name)))
        feeder = feed_slowly(self.fifo(name), self.data, seconds=2.6)
        run = Run(["a", name], self.cwd, columns=80)
        self.assertTrue(run.wait_for(ERASE))
        at_80 = len(run.so_far())
        run.set_width(50)
        run.process.send_signal(signal.SIGWINCH)
        status, raw = run.finish()
        feeder.join()
        self.assertEqual(status, 0)
        wide, narrow = drawn_lines(raw[:at_80]), drawn_lines(raw[at_80:])
        self.assertTrue(wide and narrow)
        self.assertTrue(all(len(line) == 79 for line in wide), wide)
        self.assertIn("...", wide[0])
        # After the resize: drawn at 49 columns while the slow file is read
        # (a line drawn once it is done names no file), and never wider at the end.
        self.assertTrue(any(line.startswith("[ 1 of 2 files | ") and len(line) == 49 for line in narrow), narrow)
        self.assertLessEqual(len(narrow[-1]), 49, narrow)

    def test_a_name_with_an_escape_sequence_is_shown_not_obeyed(self):
        name = "s\x1b[2Jlow"
        feeder = feed_slowly(self.fifo(name), self.data)
        status, raw = Run(["a", name], self.cwd).finish()
        feeder.join()
        self.assertEqual(status, 0)
        lines = drawn_lines(raw)
        self.assertTrue(any(line.endswith("]  s\\x1b[2Jlow") for line in lines), lines)
        self.assertNotIn(b"\x1b[2J", raw)

    def test_nothing_where_the_line_is_not_seen(self):
        log = os.path.join(self.cwd, "log")
        cases = [
            ("standard error to a file", ["a", "slow"], dict(stderr="file")),
            ("standard error to a pipe", ["a", "slow"], dict(stderr=subprocess.PIPE)),
            ("--no-progress", ["--no-progress", "a", "slow"], {}),
            ("--no-progress after -c", ["-c", "--no-progress", "sums"], {}),
            ("--status", ["-c", "--status", "sums"], {}),
            ("TERM=dumb", ["a", "slow"], dict(env={"PATH": "/usr/bin:/bin", "TERM": "dumb"})),
            ("TERM unset", ["a", "slow"], dict(env={"PATH": "/usr/bin:/bin"})),
        ]
        for what, args, options in cases:
            with self.subTest(what):
                fifo = self.fifo()
                with open(os.path.join(self.cwd, "sums"), "w") as f:
                    f.write(sha1_line("slow", self.data) + "\n")
                feeder = feed_slowly(fifo, self.data)
                if options.get("stderr") == "file":
                    options = dict(stderr=open(log, "wb"))
                run = Run(args, self.cwd, **options)
                status, raw = run.finish()
                feeder.join()
                os.unlink(fifo)
                self.assertEqual(status, 0)
                self.assertNotIn(ERASE, raw)
                self.assertNotIn(b"[ ", raw)
                if run.process.stderr is not None:
                    self.assertEqual(run.process.stderr.read(), b"")
                    run.process.stderr.close()
                if what == "standard error to a file":
                    options["stderr"].close()
                    with open(log, "rb") as f:
                        self.assertEqual(f.read(), b"")

    def test_nothing_while_names_are_typed_on_the_terminal(self):
        feeder = feed_slowly(self.fifo(), self.data)
        run = Run(["-l"], self.cwd)
        run.type(b"slow\n")
        feeder.join()  # hashed while intake still reads the terminal
        time.sleep(0.5)
        self.assertNotIn(ERASE, run.so_far())
        run.type(b"\x04")  # the end of the typed list
        status, raw = run.finish()
        self.assertEqual(status, 0)
        self.assertNotIn(ERASE, raw)
        self.assertIn(sha1_line("slow", self.data).encode(), raw)


@unittest.skipUnless(RUNNER, "Windows, under Wine")
class WineConsole(Files):
    """Wine's console draws what the console calls ask on the pseudo-terminal
    in escapes of its own; the screen they leave is what counts."""

    def test_shows_on_the_console_and_the_screen_keeps_only_the_output(self):
        feeder = feed_slowly(self.fifo(), self.data)
        status, raw = Run(["a", "slow", "b"], self.cwd).finish()
        feeder.join()
        self.assertEqual(status, 0)
        self.assertIn(b"[ 1 of 3 files | ", raw)
        self.assertIn(b"]  slow", raw)
        shown, _ = screen_of(raw)
        self.assertEqual(shown, self.expected_screen(
            [sha1_line("a", b"first\n"), sha1_line("slow", self.data), sha1_line("b", b"last\n")]))

    def test_nothing_with_standard_error_to_a_file_or_no_progress(self):
        log = os.path.join(self.cwd, "log")
        for what, args in (("standard error to a file", ["a", "slow"]), ("--no-progress", ["--no-progress", "a", "slow"])):
            with self.subTest(what):
                fifo = self.fifo()
                feeder = feed_slowly(fifo, self.data)
                with open(log, "wb") as err:
                    status, raw = Run(args, self.cwd, stderr=err if args[0] == "a" else None).finish()
                feeder.join()
                os.unlink(fifo)
                self.assertEqual(status, 0)
                self.assertNotIn(b"[ ", raw)
                with open(log, "rb") as f:
                    self.assertNotIn(b"[\0 \0", f.read())


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
