// A text the run shows is cut in one place: cutMasked and quoteShown
// (internal/platform/core/mask.h) mask it whole with the run's mask, then cut
// it where no start of a secret is left at its end. A cut written at a site
// (a quote() of a substr, a substr at the quoted-text limit) would cut before
// the mask and could keep the start of a secret, so the sources of cmd/,
// internal/ and pkg/ are read for one.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/trees.h"

namespace ondrik {
namespace {

struct CutSource {
  std::string path;
  std::string text;
};

// A line that cuts by hand, allowed in one file: what it quotes is no text
// from outside.
struct CutException {
  std::string path;
  std::string line;  // a piece of the line
  std::string reason;
};

const std::vector<CutException> kCutExceptions{
    {"internal/platform/codec/values.cpp", "quote(s.substr(0, 9))",
     "the nine bytes a UUID's urn: prefix is compared with, quoted after the comparison failed"},
    {"internal/platform/core/strfmt.cpp", "quote(s.substr(i, len))",
     "one character of a text quoted for its escape, every character in turn: nothing is dropped"},
};

// The files that implement the one cut, and the one that names the limit.
const std::set<std::string> kCutters{"internal/platform/core/mask.h", "internal/platform/core/mask.cpp",
                                     "internal/platform/core/strfmt.h",
                                     "cmd/ondrik/internal/secrets/sent_secrets.h",
                                     "cmd/ondrik/internal/secrets/sent_secrets.cpp",
                                     "cmd/ondrik/internal/output/problem.h"};

std::vector<std::string> cutFaults(const std::vector<CutSource>& sources) {
  static const RE2 quotedCut(R"(\bquote\s*\([^;]*\.substr\s*\()");
  static const RE2 limitCut(R"((substr|resize|remove_suffix)\s*\([^;]*\b(kQuotedServerTextMax|detailMaxLen)\b)");
  static const RE2 limit(R"(\b(kQuotedServerTextMax|secretTail)\b)");
  std::vector<std::string> faults;
  for (const CutSource& s : sources) {
    std::istringstream lines(s.text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      ++n;
      const std::string at = s.path + ":" + std::to_string(n) + ": ";
      bool excepted = false;
      for (const CutException& e : kCutExceptions) excepted = excepted || (s.path == e.path && line.find(e.line) != std::string::npos);
      if (excepted) continue;
      if (RE2::PartialMatch(line, quotedCut)) faults.push_back(at + "quotes a cut text");
      else if (RE2::PartialMatch(line, limitCut)) faults.push_back(at + "cuts at the quoted-text limit");
      else if (!kCutters.contains(s.path) && RE2::PartialMatch(line, limit))
        faults.push_back(at + "cuts by the limit or the mask's tail outside cutMasked");
    }
  }
  return faults;
}

TEST(ShownCuts, ACutWrittenAtASiteIsNamedWithItsLine) {
  const struct {
    const char* name;
    CutSource source;
    std::vector<std::string> faults;
  } cases[] = {
      {"the helper", {"internal/platform/httpx/url.cpp", "  return quoteShown(redactUrl(url), mask);\n"}, {}},
      {"a quote of a cut",
       {"internal/platform/httpx/client.cpp", "x;\n  return quote(std::string_view(loc).substr(0, 80));\n"},
       {"internal/platform/httpx/client.cpp:2: quotes a cut text"}},
      {"a cut at the limit",
       {"cmd/ondrik/internal/signer/signer.cpp", "  shown = shown.substr(0, kQuotedServerTextMax);\n"},
       {"cmd/ondrik/internal/signer/signer.cpp:1: cuts at the quoted-text limit"}},
      {"a resize at the detail limit",
       {"cmd/ondrik/internal/output/reader.cpp", "  body.resize(detailMaxLen);\n"},
       {"cmd/ondrik/internal/output/reader.cpp:1: cuts at the quoted-text limit"}},
      {"the mask's tail by hand",
       {"pkg/openapi/v1/client/request.cpp", "  s.remove_suffix(mask->secretTail(s));\n"},
       {"pkg/openapi/v1/client/request.cpp:1: cuts by the limit or the mask's tail outside cutMasked"}},
      {"the exception's line elsewhere",
       {"internal/platform/codec/json_reader.cpp", "  return quote(s.substr(0, 9));\n"},
       {"internal/platform/codec/json_reader.cpp:1: quotes a cut text"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cutFaults({c.source}), c.faults) << c.name;
}

void addCutSources(const std::filesystem::path& base, std::vector<CutSource>& out) {
  static const std::set<std::string> kinds{".h", ".c", ".cpp", ".cc"};
  for (const char* root : {"cmd", "internal", "pkg"}) {
    if (!std::filesystem::is_directory(base / root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base / root)) {
      if (!e.is_regular_file() || !kinds.contains(e.path().extension().string())) continue;
      std::ifstream in(e.path());
      std::ostringstream text;
      text << in.rdbuf();
      out.push_back({std::filesystem::relative(e.path(), base).generic_string(), text.str()});
    }
  }
}

TEST(ShownCuts, NoSourceCutsAShownTextButTheMasksCut) {
  std::vector<CutSource> sources;
  addCutSources(testkit::sourceDir(), sources);
  addCutSources(std::filesystem::path(testkit::binaryDir()) / "gen", sources);
  ASSERT_GT(sources.size(), 100u);
  for (const CutException& e : kCutExceptions) {
    bool used = false;
    for (const CutSource& s : sources) used = used || (s.path == e.path && s.text.find(e.line) != std::string::npos);
    EXPECT_TRUE(used) << "the exception " << e.path << ": " << e.line << " is needed by no line";
  }
  for (const std::string& f : cutFaults(sources)) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace ondrik
