// The facts a user relies on for every verb (its --yes rule, the step word
// of its transport errors, the statuses it accepts, its paging, its flags
// with their kinds and which are required), as the tree declares them,
// against tests/testkit/reference/verbs.txt, written by hand from the
// command reference. A declaration changed by mistake shows up here as a
// difference naming the verb and the fact.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/frame/verb.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/trees.h"

namespace ondrik {
namespace {

// One verb's facts in the reference's words.
struct Facts {
  std::string yes, step, statuses, paging;
  std::map<std::string, std::string> flags;  // name to "kind" or "kind!"
};

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::map<std::string, std::string> flagsOf(const std::string& field) {
  std::map<std::string, std::string> flags;
  if (field == "-") return flags;
  std::istringstream words(field);
  for (std::string w; words >> w;) {
    const auto colon = w.find(':');
    flags[w.substr(2, colon - 2)] = colon == std::string::npos ? "" : w.substr(colon + 1);
  }
  return flags;
}

// "<path> | <yes> | <step> | <statuses> | <paging> | <flags>" a line; a
// malformed line is a failure of its own.
std::map<std::string, Facts> readReference(const std::string& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  std::map<std::string, Facts> verbs;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (trimmed(line).empty() || trimmed(line).starts_with("#")) continue;
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const auto bar = line.find(" | ", at);
      fields.push_back(trimmed(line.substr(at, bar == std::string::npos ? bar : bar - at)));
      if (bar == std::string::npos) break;
      at = bar + 3;
    }
    if (fields.size() != 6) {
      ADD_FAILURE() << file << ":" << n << ": not six fields: " << line;
      continue;
    }
    if (verbs.contains(fields[0])) ADD_FAILURE() << file << ":" << n << ": " << fields[0] << " listed twice";
    verbs[fields[0]] = Facts{fields[1], fields[2], fields[3], fields[4], flagsOf(fields[5])};
  }
  return verbs;
}

// A flag's kind in the reference's words.
std::string kindWord(const cli::Flag& f) {
  using K = cli::ValueKind;
  switch (f.valueKind()) {
    case K::Bool: return "bool";
    case K::Number: return "number";
    case K::Duration: return "duration";
    case K::List:
    case K::Pairs:
    case K::SecretPairs: return "list";
    case K::Uuid: return "uuid";
    case K::Time: return "time";
    case K::Choice: return "choice";
    case K::Json: return "json";
    case K::File:
    case K::OutputFile: return "file";
    case K::Secret: return "secret";
    case K::SecretFile:
    case K::SecretAtFile: return "secret-file";
    case K::Text:
    case K::Url:
    case K::Cidr:
    case K::Email:
    case K::IdentityRef: return f.repeatable() ? "list" : "string";
  }
  return "?";
}

// The statuses accepted, in the reference's words: "200-299" for every
// success, else the list.
std::string statusesOf(const commands::Statuses& s) {
  std::vector<int> accepted;
  for (int st = 100; st <= 599; ++st)
    if (s.accepts(st)) accepted.push_back(st);
  if (accepted.size() == 100 && accepted.front() == 200 && accepted.back() == 299) return "200-299";
  std::string out;
  for (int st : accepted) out += (out.empty() ? "" : ",") + std::to_string(st);
  return out;
}

// The flags a verb declares itself or inherits from its family's groups:
// the root's, --help and the paging flags left out. Required means checked
// by the parser before the run; a flag the run checks in its own words
// (CheckedBy::Run) is not marked.
std::map<std::string, std::string> declaredFlags(const commands::VerbCommand& cmd) {
  std::vector<cli::Flag*> all = cmd.ownFlags();
  for (cli::Flag* f : cmd.inheritedFlags())
    if (cmd.root().persistentFlags().lookup(f->name()) == nullptr) all.push_back(f);
  std::map<std::string, std::string> flags;
  for (const cli::Flag* f : all) {
    const std::string& n = f->name();
    if (n == "help" || (cmd.paging() && (n == "cursor" || n == "limit" || n == "all"))) continue;
    const auto& required = cmd.requiredNames();
    flags[n] = kindWord(*f) + (std::find(required.begin(), required.end(), n) != required.end() ? "!" : "");
  }
  return flags;
}

Facts declaredFacts(const commands::VerbCommand& cmd) {
  const commands::Verb& v = cmd.verb();
  Facts facts;
  facts.yes = v.destructive ? "yes" : "-";
  if (v.exchange) {
    const std::string_view word = v.exchange->step.word();
    facts.step = word.empty() ? "bare" : std::string(word);
    facts.statuses = statusesOf(v.exchange->accepted);
  } else {
    facts.step = "none";
    facts.statuses = "-";
  }
  facts.paging = !cmd.paging() ? "-" : cmd.paging()->all == commands::AllFlag::Offered ? "all" : "page";
  facts.flags = declaredFlags(cmd);
  return facts;
}

void collect(const cli::Command& cmd, std::map<std::string, const commands::VerbCommand*>& out) {
  for (const auto& c : cmd.children()) {
    if (c->hidden || c->isHelpCommand()) continue;
    if (c->runnable() && !c->hasSubCommands())
      if (const auto* verb = dynamic_cast<const commands::VerbCommand*>(c.get()))
        out[c->commandPathBelowRoot()] = verb;
    collect(*c, out);
  }
}

// Each difference between the two, one line naming the verb and the fact.
std::vector<std::string> differences(const std::string& path, const Facts& ref, const Facts& tree) {
  std::vector<std::string> out;
  const auto fact = [&](const char* name, const std::string& r, const std::string& t) {
    if (r != t) out.push_back(path + ": " + name + " is " + t + ", the reference says " + r);
  };
  fact("--yes", ref.yes, tree.yes);
  fact("step", ref.step, tree.step);
  fact("statuses", ref.statuses, tree.statuses);
  fact("paging", ref.paging, tree.paging);
  for (const auto& [name, kind] : ref.flags) {
    auto it = tree.flags.find(name);
    if (it == tree.flags.end()) out.push_back(path + ": --" + name + " (" + kind + ") is not declared");
    else fact(("--" + name).c_str(), kind, it->second);
  }
  for (const auto& [name, kind] : tree.flags)
    if (!ref.flags.contains(name)) out.push_back(path + ": --" + name + " (" + kind + ") is not in the reference");
  return out;
}

// Differences the program has from its command reference, each reported
// and left as it is until mended; a row that no longer occurs fails too.
const std::set<std::string> kKnownDifferences = {
    // Each sends its exchange through a client of its own (logout: the stored
    // profile's; support bundle: four GETs of the bundle's steps), which the
    // verb's declaration does not name.
    "logout: step is none, the reference says revoke session",
    "logout: statuses is -, the reference says 204,401,404",
    "support bundle: step is none, the reference says call",
    "support bundle: statuses is -, the reference says 200-299",
};

TEST(VerbReference, EveryDeclarationMatchesTheReference) {
  const auto reference = readReference(testkit::sourceDir() + "/tests/testkit/reference/verbs.txt");
  const std::unique_ptr<cli::Command> root = newRootCmd();
  std::map<std::string, const commands::VerbCommand*> tree;
  collect(*root, tree);
  ASSERT_FALSE(tree.empty());

  std::vector<std::string> found;
  for (const auto& [path, cmd] : tree) {
    auto ref = reference.find(path);
    if (ref == reference.end()) found.push_back(path + ": a verb of the tree missing from the reference");
    else for (std::string& d : differences(path, ref->second, declaredFacts(*cmd))) found.push_back(std::move(d));
  }
  for (const auto& [path, facts] : reference)
    if (!tree.contains(path)) found.push_back(path + ": in the reference, not a verb of the tree");
  std::vector<std::string> unknown;
  std::set<std::string> known;
  for (const std::string& d : found) {
    if (kKnownDifferences.contains(d)) known.insert(d);
    else unknown.push_back(d);
  }
  EXPECT_EQ(unknown, std::vector<std::string>{});
  std::vector<std::string> mended;
  for (const std::string& d : kKnownDifferences)
    if (!known.contains(d)) mended.push_back(d);
  EXPECT_EQ(mended, std::vector<std::string>{}) << "known differences that no longer occur";
}

}  // namespace
}  // namespace ondrik
