#!/usr/bin/env python3
"""Checks of scripts/try.sh, run from a copy of it in a scratch tree whose
set-up, build, npm, mock and ondrik are stand-ins: what a first run says
before its steps, that ondrik gets the mock's address, the arguments and
standard input and gives the exit status, and that an interrupt, a
termination or a hang-up, while the mock starts or while ondrik runs, ends
ondrik and the mock and exits 128 + the signal."""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ONDRIK_SOURCE_DIR", os.path.join(HERE, "..", ".."))
PYTHON = sys.executable

# Generous: the machine running the suite is loaded, and nothing here is a
# speed bound; a wait that should end soon ends within seconds.
WAIT = 120

# What a first run says before the build, with RUN_BUILD_JOBS=3.
FIRST_BUILD = ("try: building ondrik, once, 3 jobs at once (RUN_BUILD_JOBS): a few minutes on many cores, "
               "some 25 on one; later runs reuse build/release")

# The mock: listens on the port it is given once the file "listen" exists in
# the test's directory (so a test can hold it "starting"), then waits.
MOCK = f"""#!{PYTHON}
import os, socket, sys, time
d = os.environ["TRY_TEST_DIR"]
open(os.path.join(d, "mock.pid"), "w").write(str(os.getpid()))
port = int(sys.argv[sys.argv.index("--port") + 1])
while not os.path.exists(os.path.join(d, "listen")):
    time.sleep(0.05)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(8)
while True:
    s.accept()[0].close()
"""

# ondrik: records its arguments, KORVANE_URL and standard input; "hang"
# waits until an interrupt or a termination, which end it with status 1 as
# they end ondrik; "exit=N" ends with N.
ONDRIK = f"""#!{PYTHON}
import os, signal, sys, time
d = os.environ["TRY_TEST_DIR"]
def ended(*_):
    sys.exit(1)
signal.signal(signal.SIGINT, ended)
signal.signal(signal.SIGTERM, ended)
open(os.path.join(d, "ondrik.pid"), "w").write(str(os.getpid()))
if "hang" in sys.argv:
    while True:
        time.sleep(1)
with open(os.path.join(d, "ondrik.out"), "w") as f:
    f.write(" ".join(sys.argv[1:]) + "\\n" + os.environ.get("KORVANE_URL", "") + "\\n" + sys.stdin.read())
sys.exit(int(next(a for a in sys.argv if a.startswith("exit="))[5:]))
"""

BUILD = """release_build() {
  if [ ! -x "$1/cmd/ondrik/ondrik" ]; then
    echo "building ondrik in $1" >&2
    mkdir -p "$1/cmd/ondrik" && cp "$TRY_TEST_DIR/ondrik" "$1/cmd/ondrik/ondrik"
  fi
}
"""

# cmake as the real build script drives it: configuring leaves the file
# that marks a configured tree; building prints ninja's status lines (the
# check of the globbed directories first, then 25 steps) and leaves ondrik.
CMAKE = """#!/bin/sh
if [ "$1" = --build ]; then
  echo "[1/2] Re-checking globbed directories..."
  i=1
  while [ $i -le 25 ]; do
    echo "[$i/25] Building CXX object step$i.o"
    i=$((i + 1))
  done
  mkdir -p "$2/cmd/ondrik" && cp "$TRY_TEST_DIR/ondrik" "$2/cmd/ondrik/ondrik"
else
  mkdir -p "$4/CMakeFiles" && : >"$4/CMakeFiles/cmake.check_cache"
  echo "-- Configuring done"
fi
"""

NPM = """#!/bin/sh
mkdir -p node_modules/.bin && cp "$TRY_TEST_DIR/prism" node_modules/.bin/prism
echo "added 1 package"
"""

# Logs each start of the programs a readiness loop would run, then runs the
# real one.
COUNTED = """#!/bin/sh
echo "$(basename "$0")" >>"$TRY_TEST_DIR/started"
exec "{real}" "$@"
"""


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_for(path):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path, encoding="utf-8") as f:
                return f.read()
        time.sleep(0.05)
    raise AssertionError(f"{os.path.basename(path)} never appeared")


class Try(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        d = self.d = self.tmp.name
        self.root = os.path.join(d, "tree")
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts", "try.sh"), os.path.join(self.root, "scripts", "try.sh"))
        write(os.path.join(self.root, "scripts", "setup.sh"), "exit 0\n")
        write(os.path.join(self.root, "scripts", "build.sh"), BUILD)
        write(os.path.join(self.root, "api", "openapi.yaml"), "")
        write(os.path.join(d, "prism"), MOCK, 0o755)
        write(os.path.join(d, "ondrik"), ONDRIK, 0o755)
        bin_dir = os.path.join(d, "bin")
        write(os.path.join(bin_dir, "npm"), NPM, 0o755)
        for name in ("sleep", "python3"):
            write(os.path.join(bin_dir, name), COUNTED.format(real=shutil.which(name)), 0o755)
        os.mkdir(os.path.join(d, "tmp"))
        self.env = dict(os.environ, TRY_TEST_DIR=d, TMPDIR=os.path.join(d, "tmp"), TRY_SECONDS="600", RUN_BUILD_JOBS="3",
                        PATH=bin_dir + os.pathsep + os.environ["PATH"])
        self.proc = None
        self.seen = []

    def tearDown(self):
        # Whatever a failed case left running.
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for pid in self.seen:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.tmp.cleanup()

    def installed(self):
        """The build and the mock's packages of an earlier run."""
        write(os.path.join(self.root, "build", "release", "cmd", "ondrik", "ondrik"), ONDRIK, 0o755)
        write(os.path.join(self.root, "node_modules", ".bin", "prism"), MOCK, 0o755)

    def start(self, *args, script="try.sh"):
        # A session of its own, as a terminal's foreground job is a process
        # group of its own: Ctrl-C is a SIGINT to the whole group.
        self.proc = subprocess.Popen(["bash", os.path.join(self.root, "scripts", script), *args],
                                     env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)

    def finish(self, stdin=b""):
        out, err = self.proc.communicate(stdin, timeout=WAIT)
        return self.proc.returncode, out.decode(), err.decode()

    def pid(self, name):
        pid = int(wait_for(os.path.join(self.d, name + ".pid")))
        self.seen.append(pid)
        return pid

    def test_a_first_run_says_what_it_does_once(self):
        cases = [
            ("first run", [FIRST_BUILD,
                           f"building ondrik in {self.root}/build/release",
                           "try: installing the npm packages of package.json (the API mock) in node_modules/, "
                           "once: a minute or two",
                           "added 1 package"]),
            ("later run", []),
        ]
        write(os.path.join(self.d, "listen"), "")
        for name, want in cases:
            with self.subTest(name):
                self.start("exit=0")
                status, _, err = self.finish()
                self.assertEqual(status, 0, err)
                self.assertEqual(err.splitlines(), want)

    def test_a_first_build_off_a_terminal_shows_each_tenth(self):
        # The real build script, driving a cmake stand-in; standard error is
        # a pipe, as in a log or CI. scripts/run.sh builds as try.sh does,
        # without try.sh's line of its own.
        shutil.copy(os.path.join(SOURCE, "scripts", "build.sh"), os.path.join(self.root, "scripts", "build.sh"))
        shutil.copy(os.path.join(SOURCE, "scripts", "run.sh"), os.path.join(self.root, "scripts", "run.sh"))
        write(os.path.join(self.d, "bin", "cmake"), CMAKE, 0o755)
        write(os.path.join(self.root, "node_modules", ".bin", "prism"), MOCK, 0o755)
        write(os.path.join(self.d, "listen"), "")
        build = f"{self.root}/build/release"
        progress = [f"building ondrik in {build} (log: {build}/build.log)",
                    *(f"[{i}/25] Building CXX object step{i}.o" for i in (3, 5, 8, 10, 13, 15, 18, 20, 23, 25))]
        for script, want in [("try.sh", [FIRST_BUILD, *progress]), ("run.sh", progress)]:
            with self.subTest(script):
                shutil.rmtree(os.path.join(self.root, "build"), ignore_errors=True)
                self.start("exit=0", script=script)
                status, out, err = self.finish()
                self.assertEqual(status, 0, err)
                self.assertEqual((out, err.splitlines()), ("", want))

    def test_ondrik_gets_the_mock_the_arguments_and_standard_input(self):
        self.installed()
        self.start("domain", "list", "exit=4")
        # Held starting for a while: the wait for it must start no process
        # of its own (the port is chosen by one python3).
        self.pid("mock")
        time.sleep(1)
        write(os.path.join(self.d, "listen"), "")
        status, out, err = self.finish(b"from standard input\n")
        self.assertEqual(status, 4, err)
        self.assertEqual((out, err), ("", ""))
        args, url, stdin = wait_for(os.path.join(self.d, "ondrik.out")).split("\n", 2)
        self.assertEqual(args, "domain list exit=4")
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+$")
        self.assertEqual(stdin, "from standard input\n")
        with open(os.path.join(self.d, "started"), encoding="utf-8") as f:
            self.assertEqual(f.read().split(), ["python3"])
        self.assertFalse(alive(self.pid("mock")), "the mock outlived the run")
        self.assertEqual(os.listdir(os.path.join(self.d, "tmp")), [])

    def test_a_signal_ends_ondrik_and_the_mock(self):
        # (case, signal, sent to the whole group as a terminal does, mock ready)
        cases = [
            ("Ctrl-C while the mock starts", signal.SIGINT, True, False),
            ("SIGTERM while the mock starts", signal.SIGTERM, False, False),
            ("Ctrl-C while ondrik runs", signal.SIGINT, True, True),
            ("SIGTERM while ondrik runs", signal.SIGTERM, False, True),
            ("SIGHUP while ondrik runs", signal.SIGHUP, False, True),
        ]
        self.installed()
        for name, sig, group, ready in cases:
            with self.subTest(name):
                for f in ("listen", "mock.pid", "ondrik.pid"):
                    if os.path.exists(os.path.join(self.d, f)):
                        os.remove(os.path.join(self.d, f))
                self.start("hang")
                mock = self.pid("mock")
                if ready:
                    write(os.path.join(self.d, "listen"), "")
                    ondrik = self.pid("ondrik")
                (os.killpg if group else os.kill)(self.proc.pid, sig)
                status, _, err = self.finish()
                self.assertEqual(status, 128 + sig, err)
                self.assertFalse(alive(mock), "the mock outlived the run")
                if ready:
                    self.assertFalse(alive(ondrik), "ondrik outlived the run")
                else:
                    self.assertFalse(os.path.exists(os.path.join(self.d, "ondrik.pid")), "ondrik was started")
                self.assertEqual(os.listdir(os.path.join(self.d, "tmp")), [])


if __name__ == "__main__":
    unittest.main()
