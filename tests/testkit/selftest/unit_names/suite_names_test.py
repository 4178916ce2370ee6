#!/usr/bin/env python3
"""Within one test executable a GoogleTest suite name belongs to one fixture:
a suite that one file names by TEST and another by TEST_F / TEST_P, or whose
fixture two files each define, fails at run time with a message that names
neither file (and, linked together, may run the wrong fixture's SetUp). The
check reads every test executable's sources from the list the top-level
CMakeLists.txt writes (`<executable>\t<source>` a line) and names both files
of each clash."""

import os
import re
import sys
import unittest
from collections import defaultdict

SOURCES = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDRIK_TEST_SOURCES_FILE", "")
HERE = os.path.dirname(os.path.abspath(__file__))

DECLARE = re.compile(r"^[ \t]*(TEST|TEST_F|TEST_P)\(\s*(\w+)\s*,", re.M)


def defines(text, name):
    """How the file itself makes `name` a type: a class of its own (None when
    it does not, i.e. the fixture comes from a header), or the alias's
    target, which files may share."""
    alias = re.search(r"\busing\s+" + name + r"\s*=\s*([^;]+);", text)
    if alias:
        target = re.sub(r"\s+", "", alias.group(1)).removeprefix("::")
        return defines(text, target.split("::")[-1]) or "= " + target
    if re.search(r"\b(class|struct)\s+" + name + r"\b[^;{()]*\{", text):
        return "own"
    return None


def uses(path, text):
    """(suite, kind, fixture) for every suite the file declares tests of; a
    fixture is the defining file, an alias's target, or a header's class."""
    out = set()
    for m in DECLARE.finditer(text):
        kind, suite = m.group(1), m.group(2)
        if kind == "TEST":
            out.add((suite, "TEST", "testing::Test"))
            continue
        how = defines(text, suite)
        fixture = path if how == "own" else (how or f"{suite} of a header")
        out.add((suite, kind, fixture))
    return out


def clashes(executables):
    """executables: {name: {path: text}} -> a line per clash, naming both files."""
    out = []
    for exe, files in sorted(executables.items()):
        seen = defaultdict(dict)  # suite -> fixture -> first (path, kind)
        for path in sorted(files):
            for suite, kind, fixture in sorted(uses(path, files[path])):
                fixtures = seen[suite]
                if fixture in fixtures:
                    continue
                for other, (opath, okind) in fixtures.items():
                    if opath == path:
                        continue
                    out.append(f"{exe}: suite {suite}: {kind} in {path} and {okind} in {opath} "
                               f"name two fixtures ({fixture}, {other}); rename one suite")
                fixtures[fixture] = (path, kind)
    return out


def read(paths):
    files = {}
    for p in paths:
        with open(p, encoding="utf-8") as f:
            files[p] = f.read()
    return files


class SuiteNames(unittest.TestCase):
    def test_a_clash_names_both_files(self):
        here = os.path.join(HERE, "clash")
        names = sorted(os.listdir(here))
        self.assertEqual(len(names), 3)
        paths = [os.path.join(here, n) for n in names]
        a, b, c = paths
        found = clashes({"demo_test": read(paths)})
        self.assertEqual(found, [
            f"demo_test: suite Widget: TEST_F in {b} and TEST in {a} name two fixtures ({b}, testing::Test); "
            "rename one suite",
            f"demo_test: suite WidgetTest: TEST_F in {c} and TEST_F in {a} name two fixtures ({c}, {a}); "
            "rename one suite",
        ])

    def test_one_fixture_of_many_files_is_no_clash(self):
        shared = "TEST_F(FrameTest, A) {}\n"
        self.assertEqual(clashes({"x": {"a.cpp": shared, "b.cpp": shared,
                                        "c.cpp": "TEST(Plain, A) {}\n", "d.cpp": "TEST(Plain, B) {}\n",
                                        "e.cpp": "using AliasTest = frame::Fixture;\nTEST_F(AliasTest, A) {}\n",
                                        "f.cpp": "using AliasTest = ::frame::Fixture;\nTEST_F(AliasTest, B) {}\n"}}),
                         [])
        # A fixture defined and used in one file, and one name in two executables.
        own = "struct OwnTest : ::testing::Test {};\nTEST_F(OwnTest, A) {}\nTEST_F(OwnTest, B) {}\n"
        self.assertEqual(clashes({"x": {"a.cpp": own}, "y": {"a.cpp": own}}), [])
        self.assertEqual(len(clashes({"x": {"a.cpp": own, "b.cpp": "TEST_F(OwnTest, C) {}\n"}})), 1)
        # Aliases of two files' own classes of one name are two fixtures.
        local = "struct Fixture : ::testing::Test {};\nusing LocalTest = Fixture;\nTEST_F(LocalTest, A) {}\n"
        self.assertEqual(len(clashes({"x": {"a.cpp": local, "b.cpp": local}})), 1)

    def test_every_test_executable(self):
        self.assertTrue(SOURCES, "no list of the test executables' sources given")
        executables = defaultdict(list)
        with open(SOURCES, encoding="utf-8") as f:
            for line in filter(None, f.read().split("\n")):
                exe, path = line.split("\t")
                executables[exe].append(path)
        self.assertGreater(sum(map(len, executables.values())), 100)
        self.assertEqual(clashes({e: read(p) for e, p in executables.items()}), [])


if __name__ == "__main__":
    unittest.main()
