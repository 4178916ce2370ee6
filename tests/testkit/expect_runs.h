// The common shape of a command test as one table: each row runs a command
// line against a fresh fake control plane playing the row's answers, then
// compares the exit status, the whole of standard output and of standard
// error, and the requests sent.
//
//   testkit::expectRuns({
//       {.name = "first page", .args = {"group", "list", "--domain", id},
//        .answers = {{"GET", path, json(200, page)}}, .out = table,
//        .sent = {{.method = "GET", .path = path, .rawQuery = ""}}},
//       {.name = "problem", .args = {...}, .answers = {{"GET", path, problem(404, doc)}}, .status = 4,
//        .err = "ondrik: Not Found (thing_not_found)\n"},
//   });
#pragma once

#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {

// One scripted answer for a method and path (FakeControlPlane::on).
struct Route {
  std::string method;
  std::string path;
  Answer answer;
};

// A request the run sent: its method and path, and what else is given.
struct Sent {
  std::string method;
  std::string path;
  std::optional<std::string> rawQuery{};
  std::optional<std::string> body{};
};

// A row's name and the place in the test's file where the row is written
// (the line of its `.name = ...`), where a failure of the row is reported.
struct RowName {
  RowName(const char* text = "", std::source_location where = std::source_location::current())  // NOLINT
      : text(text), where(where) {}
  RowName(std::string text, std::source_location where = std::source_location::current())  // NOLINT
      : text(std::move(text)), where(where) {}
  friend std::ostream& operator<<(std::ostream& os, const RowName& n) { return os << n.text; }

  std::string text;
  std::source_location where;
};

struct RunCase {
  RowName name;
  std::vector<std::string> args;
  std::vector<Route> answers{};  // queued in this order
  int status = 0;
  std::string out{};
  std::string err{};     // the whole of standard error
  bool errPrefix = false;  // `err` is only its beginning
  // When given, exactly these requests in this order. The fake fails the
  // test for an answer never asked for or a request it has no answer for,
  // so a row without answers also says that nothing was sent.
  std::vector<Sent> sent{};
  RunOptions opts{};
};

void expectRuns(const std::vector<RunCase>& cases);

}  // namespace ondrik::testkit
