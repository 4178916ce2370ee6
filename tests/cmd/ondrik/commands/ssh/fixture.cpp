/*
 * Builds what the ssh tests share: command lines, issued-session answers and a fake client written
 * as a shell script. The FakeSsh constructor puts the script into its temporary directory; a run
 * finds it through searchPath(), and the script leaves its arguments and environment there in
 * files. ran(), args() and env() read those files, so they tell something only after a run and
 * while the object lives. runWithRunner instead replaces the step that starts a client.
 */
#include "tests/cmd/ondrik/commands/ssh/fixture.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/testkit/issued_session.h"
#include "tests/testkit/seams.h"

namespace ondrik::sshtest {
namespace {

// A trailing NUL ends the last entry instead of opening an empty one, while empty entries in
// between are kept: "a\0\0b\0" gives a, an empty string and b.
std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('\0', start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Single-quoted for sh.
std::string shQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string issuedJson(std::string_view endpointKey) { return testkit::issuedSessionJson(endpointKey, kToken); }

std::vector<std::string> sshArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"ssh", "--project-id", std::string(kProjectId), "--resource-id",
                                std::string(kResourceId), "--login-user", "alice"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

FakeSsh::FakeSsh(FakeBehaviour b) {
  const std::string d = shQuote(dir_.path());
  std::string text = "#!/bin/sh\n";
  text += "printf '%s\\0' \"$@\" > " + d + "/args\n";
  // /proc shows the environment the shell was started with, in its order, without variables the
  // shell sets for itself.
  text += "cat /proc/$$/environ > " + d + "/env\n";
  if (!b.stdoutText.empty()) text += "printf '%s' " + shQuote(b.stdoutText) + "\n";
  if (!b.stderrText.empty()) text += "printf '%s' " + shQuote(b.stderrText) + " >&2\n";
  text += b.extraShell;
  text += fmt::format("exit {}\n", b.exitCode);
  writeFile(script(), text, 0755);
}

FakeSsh::~FakeSsh() = default;

std::string FakeSsh::searchPath() const {
  // The script calls cat, so the usual directories must follow the fake's own.
  const char* path = std::getenv("PATH");
  return dir_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

bool FakeSsh::ran() const { return std::filesystem::exists(dir_.file("args")); }
std::vector<std::string> FakeSsh::args() const { return splitNul(dir_.read("args")); }
std::vector<std::string> FakeSsh::env() const { return splitNul(dir_.read("env")); }
std::string FakeSsh::file(const std::string& name) const { return dir_.read(name); }

testkit::RunResult runWithRunner(const testkit::FakeControlPlane& api, std::vector<std::string> args,
                                 std::map<std::string, std::string> env, commands::sshExecFunc runner) {
  testkit::RunOptions opts;
  opts.api = &api;
  opts.env = std::move(env);
  // A named local, so that the substitution lasts until the run below has returned.
  testkit::WithSshRunner withRunner(std::move(runner));
  return testkit::runCliWith(std::move(args), std::move(opts));
}

}  // namespace ondrik::sshtest
