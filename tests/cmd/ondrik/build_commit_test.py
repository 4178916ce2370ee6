#!/usr/bin/env python3
"""Checks of cmd/ondrik/build_commit.cmake, which every build runs: the commit
it writes, and that an unchanged commit leaves the source untouched (so
nothing recompiles)."""

import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ONDRIK_SOURCE_DIR", os.path.join(HERE, "..", "..", ".."))
SCRIPT = os.path.join(SOURCE, "cmd", "ondrik", "build_commit.cmake")
CMAKE = os.environ.get("ONDRIK_CMAKE", "cmake")


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@example.invalid", *args],
                          check=True, capture_output=True, text=True).stdout.strip()


class BuildCommit(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.repo = os.path.join(self.tmp.name, "checkout")
        os.mkdir(self.repo)
        git(self.repo, "init", "-q")
        git(self.repo, "commit", "-q", "--allow-empty", "-m", "first")
        self.out = os.path.join(self.tmp.name, "build_commit.cpp")

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, source, commit=""):
        subprocess.run([CMAKE, f"-DSOURCE_DIR={source}", f"-DOUT={self.out}", f"-DCOMMIT={commit}", "-P", SCRIPT],
                       check=True, capture_output=True)
        with open(self.out, encoding="utf-8") as f:
            text = f.read()
        return text[text.index("return \"") + 8:text.index("\"; }")]

    def test_commit(self):
        head = git(self.repo, "rev-parse", "--short=12", "HEAD")
        outside = os.path.join(self.tmp.name, "plain")
        os.mkdir(outside)
        cases = [
            ("the checkout's commit", self.repo, "", head),
            ("a given commit wins", self.repo, "1a2b3c", "1a2b3c"),
            ("no checkout", outside, "", "unknown"),
        ]
        for name, source, commit, want in cases:
            with self.subTest(name):
                self.assertEqual(self.run_script(source, commit), want)

    def test_rewritten_only_when_the_commit_changes(self):
        first = self.run_script(self.repo)
        os.utime(self.out, (0, 0))
        self.assertEqual(self.run_script(self.repo), first)
        self.assertEqual(os.stat(self.out).st_mtime, 0, "unchanged commit, file rewritten")
        git(self.repo, "commit", "-q", "--allow-empty", "-m", "second")
        self.assertNotEqual(self.run_script(self.repo), first)
        self.assertNotEqual(os.stat(self.out).st_mtime, 0, "new commit, file left as it was")


if __name__ == "__main__":
    unittest.main()
