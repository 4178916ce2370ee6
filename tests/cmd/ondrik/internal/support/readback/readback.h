// Reading a support bundle back with tools that are not ours: Python's
// gzip and tarfile modules, GNU tar and gzip. Shared by the bundle and the
// command tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testkit/temp_dir.h"

namespace ondrik::support::testing {

struct ShellResult {
  int status = -1;
  std::string out;  // standard output (standard error too when asked)
};

// Runs `command` with /bin/sh and captures its standard output.
ShellResult runShell(const std::string& command);
// 'text' with embedded single quotes escaped, for a /bin/sh command line.
std::string shellQuote(std::string_view s);

struct Entry {
  std::string name;
  std::string type;  // tarfile's type byte: "0" for a regular file
  int mode = 0;
  int uid = -1;
  int gid = -1;
  std::string uname;
  std::string gname;
  std::int64_t size = -1;
  std::string mtime;  // repr() of tarfile's value: "1700000000" or "1700000000.25"
  std::map<std::string, std::string> pax;
  std::string content;
};

// One 512-byte header block of the decompressed tar, in order.
struct RawHeader {
  std::string type;  // "x" for a pax header, "0" for a file, "end" for a zero block
  std::string name;
  std::string magic;  // hex of the magic and version fields
  std::int64_t offset = 0;
};

struct Bundle {
  std::string gzipHeader;  // hex of the first ten bytes
  std::string tar;         // the decompressed stream
  std::vector<RawHeader> raw;
  std::vector<Entry> members;
  std::vector<std::string> names() const;
  const Entry* find(std::string_view name) const;
};

// The archive at `path` as Python sees it; fails the current test (and
// returns an empty Bundle) when Python cannot read it.
Bundle readWithPython(const std::string& path);

// `tar -tzvf path`, one line per entry.
std::vector<std::string> gnuTarList(const std::string& path);
// `tar -xzOf path member`: the member's content.
std::string gnuTarCat(const std::string& path, const std::string& member);
// `gzip -dc path`: the decompressed stream.
std::string gunzip(const std::string& path);

using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

}  // namespace ondrik::support::testing
