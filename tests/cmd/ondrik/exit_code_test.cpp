#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/profile/profile.h"

namespace ondrik {
namespace {

Error apiError(int status, std::string code, std::string reason = {}) {
  auto e = std::make_shared<output::APIError>();
  e->Status = status;
  e->Title = "Problem";
  e->Code = std::move(code);
  e->Reason = std::move(reason);
  e->Detail = "details";
  return output::toError(e);
}

class rpcError final : public ErrorNode {
 public:
  rpcError(int code, std::string msg) : code_(code), msg_(std::move(msg)) {}
  std::string text() const override { return "rpc error: code = " + std::to_string(code_) + " desc = " + msg_; }
  std::optional<RpcStatus> rpcStatus() const override { return RpcStatus{code_, msg_}; }

 private:
  int code_;
  std::string msg_;
};

struct Case {
  const char* name;
  std::optional<Error> err;
  std::string line;
  int status;
};

TEST(ExitCodeFor, RulesInOrder) {
  const Error api404 = apiError(404, "not_found");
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
      {"rebac check denied", wrap(commands::newRebacCheckDeniedError("denied: user:a viewer doc:b"), "rebac check"),
       "ondrik: rebac check: denied: user:a viewer doc:b\n", 77},
      {"insecure config is bare", wrap(Error(std::make_shared<profile::InsecureModeError>("/c.json", 0640)), "x"),
       "", 3},
      {"no server, wrapped, bare", wrap(profile::ErrNoServer, "domain list"),
       "domain list: " + profile::ErrNoServer.text() + "\n", 3},
      {"no token bare", profile::ErrNoToken, profile::ErrNoToken.text() + "\n", 3},
      {"input validation wrapped twice", wrap(wrap(commands::NewInputValidationError("bad {}", 1), "a"), "b"),
       "ondrik: b: a: bad 1\n", 2},
      {"text alone is not the kind", newError("input validation failed"), "ondrik: input validation failed\n", 1},
      {"grpc invalid argument", Error(std::make_shared<rpcError>(3, "bad key")), "ondrik: bad key\n", 2},
      {"grpc invalid argument wrapped gives full text",
       wrap(Error(std::make_shared<rpcError>(3, "bad key")), "signing rotate"),
       "ondrik: signing rotate: rpc error: code = 3 desc = bad key\n", 2},
      {"grpc permission denied", Error(std::make_shared<rpcError>(7, "no")),
       "ondrik: rpc error: code = 7 desc = no\n", 1},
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
    std::ostringstream err;
    EXPECT_EQ(exitCodeFor(c.err, *root, err), c.status) << c.name;
    if (std::string(c.name) == "insecure config is bare") {
      EXPECT_EQ(err.str(), c.err->text() + "\n") << c.name;
    } else {
      EXPECT_EQ(err.str(), c.line) << c.name;
    }
  }
}

}  // namespace
}  // namespace ondrik
