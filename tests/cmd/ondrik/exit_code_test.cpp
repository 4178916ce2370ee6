/*
 * Checks how an optional error becomes an exit status and the text written to the error stream.
 * One table runs through exitCodeFor with a root command and a string stream, and compares both
 * the status and the exact output. A second table hands bare APIError values to
 * exitCodeForAPIError, which yields a status alone, and a last test ties the named constants to
 * their numbers. Errors in the first table come from two small helpers and are often passed
 * through wrap, so a rule is seen with and without outer context. Several rows pair a typed error
 * with a plain one of similar wording, because the kind decides and not the text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "cmd/ondrik/internal/signer/signer.h"

namespace ondrik {
namespace {

// Title and Detail are fixed, so the expected line varies only with the code: code "invalid"
// prints as "ondrik: Problem (invalid): details". The reason never shows in that line, yet it can
// change the status: a 403 with reason rebac_denied gives 77, while the same word given as the
// code gives 4.
Error apiError(int status, std::string code, std::string reason = {}) {
  auto e = std::make_shared<output::APIError>();
  e->Status = status;
  e->Title = "Problem";
  e->Code = std::move(code);
  e->Reason = std::move(reason);
  e->Detail = "details";
  return output::toError(e);
}

// The code is the gRPC status number, which the expected texts spell out by name: 3 is
// InvalidArgument, 7 PermissionDenied, 2 Unknown and 0 OK.
Error rpcError(int code, std::string msg) { return Error(std::make_shared<signer::RpcError>(code, std::move(msg), false)); }

struct Case {
  const char* name;
  // Holds nullopt for a run without an error, which must give status 0 and write nothing.
  std::optional<Error> err;
  // The whole output, final newline included, so a missing or an extra "ondrik: " prefix fails the
  // row. The insecure config row leaves it empty, since its text is taken from the error itself.
  std::string line;
  int status;
};

// Wrapping is treated differently by kind. An API problem drops the outer text "domain get",
// whereas a gRPC InvalidArgument prints just "bad key" when bare and its full rpc text behind the
// prefixes once wrapped. Its status stays 2 either way.
TEST(ExitCodeFor, RulesInOrder) {
  const Error api404 = apiError(404, "not_found");
  // Usage errors, a missing server or token and an insecure config print without the "ondrik: "
  // prefix. The same words in a plain error get the prefix and status 1: "unknown flag: --x" exits
  // 2 as a usageError and 1 as a newError.
  const Case cases[] = {
      {"no error", std::nullopt, "", 0},
      {"api problem wrapped keeps only its own text", wrap(apiError(404, "domain_not_found"), "domain get"),
       "ondrik: Problem (domain_not_found): details\n", 4},
      {"409 already_pending exits 0 with the line", apiError(409, "already_pending"),
       "ondrik: Problem (already_pending): details\n", 0},
      {"403 rebac_denied reason", apiError(403, "x", "rebac_denied"), "ondrik: Problem (x): details\n", 77},
      {"403 code rebac_denied without reason", apiError(403, "rebac_denied"),
       "ondrik: Problem (rebac_denied): details\n", 4},
      {"422 selector_empty_cohort", apiError(422, "selector_empty_cohort"),
       "ondrik: Problem (selector_empty_cohort): details\n", 2},
      {"other 422", apiError(422, "invalid"), "ondrik: Problem (invalid): details\n", 1},
      {"401", apiError(401, "expired"), "ondrik: Problem (expired): details\n", 3},
      {"rebac check denied",
       wrap(Error(std::make_shared<commands::rebacCheckDeniedError>("denied: user:a viewer doc:b")), "rebac check"),
       "ondrik: rebac check: denied: user:a viewer doc:b\n", 77},
      {"insecure config is bare", wrap(Error(std::make_shared<profile::InsecureModeError>("/c.json", 0640)), "x"),
       "", 3},
      {"no server, wrapped, bare", wrap(profile::ErrNoServer, "domain list"),
       "domain list: " + profile::ErrNoServer.text() + "\n", 3},
      {"no token bare", profile::ErrNoToken, profile::ErrNoToken.text() + "\n", 3},
      {"input validation wrapped twice", wrap(wrap(commands::NewInputValidationError("bad {}", 1), "a"), "b"),
       "ondrik: b: a: bad 1\n", 2},
      {"text alone is not the kind", newError("input validation failed"), "ondrik: input validation failed\n", 1},
      {"grpc invalid argument", rpcError(3, "bad key"), "ondrik: bad key\n", 2},
      {"grpc invalid argument wrapped gives full text", wrap(rpcError(3, "bad key"), "signing rotate"),
       "ondrik: signing rotate: rpc error: code = InvalidArgument desc = bad key\n", 2},
      {"grpc invalid argument wrapped twice", wrap(wrap(rpcError(3, "bad key"), "open"), "signing rotate"),
       "ondrik: signing rotate: open: rpc error: code = InvalidArgument desc = bad key\n", 2},
      {"grpc permission denied", rpcError(7, "no"), "ondrik: rpc error: code = PermissionDenied desc = no\n", 1},
      {"grpc permission denied wrapped", wrap(rpcError(7, "no"), "signing rotate"),
       "ondrik: signing rotate: rpc error: code = PermissionDenied desc = no\n", 1},
      {"grpc unknown", rpcError(2, "x"), "ondrik: rpc error: code = Unknown desc = x\n", 1},
      {"grpc ok", rpcError(0, "x"), "ondrik: rpc error: code = OK desc = x\n", 1},
      {"invalid argument in a text is not the kind", newError("rpc error: code = InvalidArgument desc = bad key"),
       "ondrik: rpc error: code = InvalidArgument desc = bad key\n", 1},
      {"unknown flag bare", cli::usageError("unknown flag: --x"), "unknown flag: --x\n", 2},
      {"unknown shorthand bare", cli::usageError("unknown shorthand flag: 'x' in -x"),
       "unknown shorthand flag: 'x' in -x\n", 2},
      {"missing value bare", cli::usageError("flag needs an argument: --limit"), "flag needs an argument: --limit\n",
       2},
      {"output format bare", cli::usageError(newError("unknown output format \"xml\"; expected text|json|yaml")),
       "unknown output format \"xml\"; expected text|json|yaml\n", 2},
      {"usage text alone is not the kind", newError("unknown flag: --x"), "ondrik: unknown flag: --x\n", 1},
      {"nor is it anywhere in a text", newError("hook run: the script says: flag needs an argument: -x"),
       "ondrik: hook run: the script says: flag needs an argument: -x\n", 1},
      {"arg count prefixed", newError("accepts 1 arg(s), received 2"), "ondrik: accepts 1 arg(s), received 2\n", 1},
      {"required flag prefixed", newError("required flag(s) \"id\" not set"),
       "ondrik: required flag(s) \"id\" not set\n", 1},
  };
  auto root = newRootCmd();
  for (const auto& c : cases) {
    // A fresh stream for each row, so that the comparison sees the text of that row alone.
    std::ostringstream err;
    EXPECT_EQ(exitCodeFor(c.err, *root, err), c.status) << c.name;
    // The name is turned into a std::string because comparing two const char pointers would
    // compare addresses. This row checks that the error's own text is printed bare, whatever its
    // wording is; its err is set, so reading it through the optional is valid.
    if (std::string(c.name) == "insecure config is bare") {
      EXPECT_EQ(err.str(), c.err->text() + "\n") << c.name;
    } else {
      EXPECT_EQ(err.str(), c.line) << c.name;
    }
  }
}

// The statuses of a problem, row by row: a relation-based denial, the named
// problem codes, then the HTTP status alone.
TEST(ExitCodeForAPIError, StatusForEachCase) {
  // An empty code or reason stands for a problem that carries none. The letter at the start of a
  // name groups the rows of one rule, and some rows show its edge: already_pending gives 0 with
  // status 409 but 1 with status 400.
  struct Case {
    const char* name;
    int status;
    const char* code;
    const char* reason;
    int want;
  } cases[] = {
      {"a: 403 rebac_denied reason", 403, "", "rebac_denied", 77},
      {"a: 403 insufficient_relation reason", 403, "x", "insufficient_relation", 77},
      {"a: code rebac_denied is not a reason", 403, "rebac_denied", "", 4},
      {"a: reason on another status", 404, "", "rebac_denied", 4},
      {"a: reason case matters", 403, "", "Rebac_Denied", 4},
      {"b: 409 already_pending", 409, "already_pending", "", 0},
      {"c: 404 node_not_found", 404, "node_not_found", "", 4},
      {"c: 404 domain_not_found", 404, "domain_not_found", "", 4},
      {"d: 401 step_up_required", 401, "step_up_required", "", 3},
      {"e: 422 selector_empty_cohort", 422, "selector_empty_cohort", "", 2},
      {"e: other 422", 422, "invalid", "", 1},
      {"f: 429 capacity_exceeded", 429, "capacity_exceeded", "", 1},
      {"g: 409 hook_integrity_violation", 409, "hook_integrity_violation", "", 1},
      {"b: already_pending on another status", 400, "already_pending", "", 1},
      {"h: 401", 401, "", "", 3},
      {"i: 403", 403, "", "", 4},
      {"i: 404", 404, "whatever", "", 4},
      {"j: 500", 500, "", "", 1},
      {"j: 200", 200, "", "", 1},
  };
  for (const auto& c : cases) {
    // Title and Detail keep their defaults, since no row here looks at printed text.
    output::APIError e;
    e.Status = c.status;
    e.Code = c.code;
    e.Reason = c.reason;
    EXPECT_EQ(exitCodeForAPIError(e), c.want) << c.name;
  }
}

// Each status is named once, and these are the numbers scripts rely on.
TEST(ExitStatuses, TheNumbersScriptsRelyOn) {
  // The numbers are written out on purpose: comparing against the constants elsewhere would not
  // notice a renumbering.
  EXPECT_EQ(exitOK, 0);
  EXPECT_EQ(exitFailure, 1);
  EXPECT_EQ(exitUsage, 2);
  EXPECT_EQ(exitAuthOrConfig, 3);
  EXPECT_EQ(exitNotFoundOrForbidden, 4);
  EXPECT_EQ(exitRebacDenied, 77);
}

}  // namespace
}  // namespace ondrik
