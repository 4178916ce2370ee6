/*
 * Reads a bundle back through outside programs and turns their output into values that tests can
 * compare. readWithPython runs a script that prints JSON and fills a Bundle from it, while the
 * remaining readers call tar or gzip directly. Each command goes through runShell, with its paths
 * and member names quoted by shellQuote. A nonzero exit status is recorded as a failure of the
 * running test and does not stop it, so callers still get a value, possibly an empty one.
 */
#include "tests/cmd/ondrik/internal/support/readback/readback.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/testkit/trees.h"

namespace ondrik::support::testing {
namespace {

// Two digits make one byte: "7573" gives "us". An odd last digit is ignored, and a pair that does
// not start with a hex digit makes stoi throw.
std::string unhex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

std::string scriptPath() {
  return testkit::sourceDir() + "/tests/cmd/ondrik/internal/support/readback/read_bundle.py";
}

// The system interpreter starts fastest; any python3 on PATH will do.
std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

}  // namespace

// Captures standard output only; error messages go wherever the test's own do.
ShellResult runShell(const std::string& command) {
  ShellResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[65536];
  // Appending by length keeps zero bytes, which unpacked members may contain. Reading to the end
  // before pclose also keeps the command from blocking on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  // A command ended by a signal has no exit code and is reported as -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::vector<std::string> Bundle::names() const {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.name);
  return out;
}

// The first match wins if a name occurs twice. The pointer leads into members, so it must not
// outlive the Bundle or a change to that vector.
const Entry* Bundle::find(std::string_view name) const {
  for (const auto& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

Bundle readWithPython(const std::string& path) {
  Bundle b;
  auto r = runShell(python() + " " + shellQuote(scriptPath()) + " " + shellQuote(path));
  if (r.status != 0) {
    ADD_FAILURE() << "python could not read " << path << " (status " << r.status << ")";
    return b;
  }
  const auto doc = nlohmann::json::parse(r.out);
  b.gzipHeader = doc["gzip_header"].get<std::string>();
  // Raw bytes travel as hex because JSON strings cannot carry arbitrary binary data.
  b.tar = unhex(doc["tar_hex"].get<std::string>());
  for (const auto& h : doc["raw"]) {
    // The magic may be absent from a raw header and is then left empty; the other keys are
    // required.
    b.raw.push_back(RawHeader{h["type"].get<std::string>(), h["name"].get<std::string>(),
                              h.value("magic", std::string()), h["offset"].get<std::int64_t>()});
  }
  for (const auto& m : doc["members"]) {
    Entry e;
    e.name = m["name"].get<std::string>();
    e.type = m["type"].get<std::string>();
    e.mode = m["mode"].get<int>();
    e.uid = m["uid"].get<int>();
    e.gid = m["gid"].get<int>();
    e.uname = m["uname"].get<std::string>();
    e.gname = m["gname"].get<std::string>();
    e.size = m["size"].get<std::int64_t>();
    e.mtime = m["mtime"].get<std::string>();
    for (const auto& [k, v] : m["pax"].items()) e.pax[k] = v.get<std::string>();
    e.content = unhex(m["content_hex"].get<std::string>());
    b.members.push_back(std::move(e));
  }
  return b;
}

std::vector<std::string> gnuTarList(const std::string& path) {
  // A fixed time zone and numeric owners keep the listing comparable.
  auto r = runShell("TZ=UTC tar --numeric-owner -tzvf " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << "tar -tzvf " << path;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With -O tar writes the member to standard output, so nothing is unpacked onto the disk.
std::string gnuTarCat(const std::string& path, const std::string& member) {
  auto r = runShell("tar -xzOf " + shellQuote(path) + " " + shellQuote(member));
  EXPECT_EQ(r.status, 0) << "tar -xzOf " << path << " " << member;
  return r.out;
}

std::string gunzip(const std::string& path) {
  auto r = runShell("gzip -dc " + shellQuote(path));
  EXPECT_EQ(r.status, 0) << "gzip -dc " << path;
  return r.out;
}

}  // namespace ondrik::support::testing
