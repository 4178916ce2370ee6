#!/usr/bin/env python3
"""Every source of every test executable keeps its file-local names in its
own namespace: each `namespace {` opens `namespace ONDRIK_UNIT {` at once and
closes it last, and nothing is made file-local by `static` at namespace scope,
since a test executable compiles its files in batches, where the anonymous
namespace of one file is that of the others."""

import os
import re
import sys
import unittest

SOURCES = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("ONDRIK_TEST_SOURCES_FILE", "")


def faults(path, text):
    lines = text.split("\n")
    out = []
    for i, line in enumerate(lines):
        where = f"{path}:{i + 1}"
        if line.strip() == "namespace {" and (i + 1 >= len(lines) or lines[i + 1] != "namespace ONDRIK_UNIT {"):
            out.append(f"{where}: `namespace {{` not followed by `namespace ONDRIK_UNIT {{`")
        if re.match(r"\}\s*// namespace\s*$", line) and (i == 0 or lines[i - 1] != "}  // namespace ONDRIK_UNIT"):
            out.append(f"{where}: the anonymous namespace closes without closing ONDRIK_UNIT first")
        if re.match(r"static\s", line):
            out.append(f"{where}: `static` at namespace scope; put it in the file's ONDRIK_UNIT namespace")
    return out


class UnitNames(unittest.TestCase):
    def test_the_rule_sees_a_shared_name(self):
        self.assertEqual(len(faults("a.cpp", "namespace ondrik {\nnamespace {\nint k;\n}  // namespace\n}\n")), 2)
        self.assertEqual(faults("a.cpp", "static int k;\n"), ["a.cpp:1: `static` at namespace scope; put it in "
                                                               "the file's ONDRIK_UNIT namespace"])
        self.assertEqual(faults("a.cpp", "namespace {\nnamespace ONDRIK_UNIT {\nint k;\n}  // namespace ONDRIK_UNIT\n"
                                         "}  // namespace\n"), [])

    def test_every_test_source_keeps_its_names(self):
        self.assertTrue(SOURCES, "no list of the test executables' sources given")
        with open(SOURCES, encoding="utf-8") as f:
            paths = [p for p in f.read().split("\n") if p]
        self.assertGreater(len(paths), 100)
        found = []
        for p in paths:
            with open(p, encoding="utf-8") as f:
                found += faults(p, f.read())
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
