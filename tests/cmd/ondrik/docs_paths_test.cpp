// The paths README.md and docs/ARCHITECTURE.md name exist: in the source
// tree, or for generated files in the build tree's gen/ directory. A moved
// or renamed file fails here, naming each path the documents still give.
//
// What counts as a path, word by word (backticks dropped, a brace list such
// as "platform/{cli, codec}" read as one word):
//   - a word whose first component is a top-level directory of the
//     repository (cmd/, internal/, pkg/, tests/, ...): resolved from the
//     root;
//   - a word with a directory and a file name with an extension
//     (commands/deps.cpp, codec/parts.h): resolved as the end of a path;
//   - a bare file name of a source kind (.h, .cpp, .c, .py, .sh, .proto): the
//     name of a file somewhere in the tree.
// "<name>" and "*" stand for any text within one component, "{a,b}" for each
// of its parts, and a trailing "/" asks for a directory. Not paths of the
// repository: absolute paths, words starting with "~", "$" or "build/" (a
// build tree, named by the user), URLs and words holding "=" or ":"; and the
// words of kNotInTheRepository.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/trees.h"

namespace ondrik {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kTopLevel{"cmd",   "internal", "pkg", "tests", "tools", "scripts",
                                      "bench", "fuzz",     "api", "proto", "docs",  ".ci"};

const std::set<std::string> kSourceExtensions{".h", ".cpp", ".c", ".py", ".sh", ".proto"};

// Words that look like paths of the repository and are not.
const std::set<std::string> kNotInTheRepository{
    "P/lib/ondrik/libondrik-signer.so",  // where an install under the prefix P puts the library
};

enum class Anchor { Root, End };

struct DocPath {
  std::string word;  // as the document gives it, braces expanded
  Anchor anchor;
  bool operator<(const DocPath& o) const { return word < o.word; }
  bool operator==(const DocPath& o) const = default;
};

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "{a, b}" as "{a,b}", so that a brace list is one word.
std::string joinBraceLists(const std::string& text) {
  std::string out;
  int depth = 0;
  for (char c : text) {
    if (c == '{') ++depth;
    if (c == '}' && depth > 0) --depth;
    if (depth > 0 && (c == ' ' || c == '\n') && !out.empty() && out.back() == ',') continue;
    out += c;
  }
  return out;
}

std::vector<std::string> expandBraces(const std::string& word) {
  const size_t open = word.find('{');
  const size_t close = open == std::string::npos ? std::string::npos : word.find('}', open);
  if (close == std::string::npos) return {word};
  std::vector<std::string> out;
  std::istringstream parts(word.substr(open + 1, close - open - 1));
  for (std::string part; std::getline(parts, part, ',');)
    for (auto& rest : expandBraces(word.substr(close + 1))) out.push_back(word.substr(0, open) + part + rest);
  return out;
}

std::string trimWord(std::string w) {
  const std::string lead = "(\"'[";
  const std::string trail = ".,;:)\"']";
  while (!w.empty() && lead.find(w.front()) != std::string::npos) w.erase(0, 1);
  if (w.ends_with("'s")) w.resize(w.size() - 2);
  while (!w.empty() && trail.find(w.back()) != std::string::npos) w.pop_back();
  return w;
}

bool hasExtension(const std::string& word) {
  const std::string name = fs::path(word).filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

// The paths a document's text names, each once.
std::vector<DocPath> pathsIn(const std::string& text) {
  std::string plain = joinBraceLists(text);
  std::replace(plain.begin(), plain.end(), '`', ' ');
  static const RE2 pathChars(R"([A-Za-z0-9_./*<>{},+-]+)");
  std::set<DocPath> found;
  std::istringstream words(plain);
  for (std::string raw; words >> raw;) {
    const std::string w = trimWord(raw);
    if (w.empty() || !RE2::FullMatch(w, pathChars) || w.starts_with("/") || w.starts_with("build/")) continue;
    if (kNotInTheRepository.contains(w)) continue;
    const std::string first = w.substr(0, w.find('/'));
    Anchor anchor;
    if (w.find('/') != std::string::npos && kTopLevel.contains(first)) {
      anchor = Anchor::Root;
    } else if (w.find('/') != std::string::npos && hasExtension(w)) {
      anchor = Anchor::End;
    } else if (w.find('/') == std::string::npos && kSourceExtensions.contains(fs::path(w).extension().string())) {
      anchor = Anchor::End;
    } else {
      continue;
    }
    for (const std::string& one : expandBraces(w)) found.insert({one, anchor});
  }
  return {found.begin(), found.end()};
}

// Every file and directory below `base` (directories with a trailing "/"),
// relative to it, without the version control's and build trees' own.
std::vector<std::string> entriesBelow(const fs::path& base) {
  std::vector<std::string> out;
  if (!fs::is_directory(base)) return out;
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), base).generic_string();
    if (it.depth() == 0 && (rel == ".git" || rel == "build" || rel == "node_modules")) {
      it.disable_recursion_pending();
      continue;
    }
    out.push_back(it->is_directory() ? rel + "/" : rel);
  }
  return out;
}

// The pattern of the paths `p` names, for RE2::FullMatch.
std::string patternFor(const DocPath& p) {
  std::string re = p.anchor == Anchor::End ? "(.*/)?" : "";
  for (size_t i = 0; i < p.word.size(); ++i) {
    const char c = p.word[i];
    if (c == '*') {
      // A component that is "*" alone is some name, not the directory above.
      const bool whole = (i == 0 || p.word[i - 1] == '/') && (i + 1 == p.word.size() || p.word[i + 1] == '/');
      re += whole ? "[^/]+" : "[^/]*";
    } else if (c == '<' && p.word.find('>', i) != std::string::npos) {
      re += "[^/]+";
      i = p.word.find('>', i);
    } else if (std::string(".+()[]{}^$|?\\").find(c) != std::string::npos) {
      re += std::string("\\") + c;
    } else {
      re += c;
    }
  }
  // A name without a trailing "/" may be a file or a directory.
  if (!p.word.ends_with("/")) re += "/?";
  return re;
}

// The documented paths that match nothing in `entries`.
std::vector<std::string> missing(const std::vector<DocPath>& paths, const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const DocPath& p : paths) {
    const RE2 re(patternFor(p));
    if (std::none_of(entries.begin(), entries.end(), [&](const std::string& e) { return RE2::FullMatch(e, re); }))
      out.push_back(p.word);
  }
  return out;
}

TEST(DocsPaths, TheWordsThatArePaths) {
  const std::string text =
      "`cmd/ondrik/main.cpp` calls `runMain` (`cmd/ondrik/app.cpp`), see `commands/deps.cpp`)\n"
      "    -> internal/platform/{cli, codec,\n"
      "       httpx}   (area_*.gen.h, common.gen.h) `tests/cmd/ondrik/commands/<family>/`\n"
      "request/response values, `frame.h`'s verb, (`frame_reader.h`), main.cpp. and `.ci/`\n"
      "`build/cmd/ondrik/ondrik` `/etc/ssl/certs` `~/.bashrc` `$XDG_CONFIG_HOME/ondrik/config.json`\n"
      "SSL_CERT_FILE=/etc/ssl/site-ca.pem https://korvane.example.com `libcurl.so.4` `config.json`\n"
      "`P/lib/ondrik/libondrik-signer.so` `lib/ondrik/` beside `bin/`, `scripts/fuzz.sh json_record -runs=1`\n";
  const std::vector<DocPath> want{
      {".ci/", Anchor::Root},
      {"area_*.gen.h", Anchor::End},
      {"cmd/ondrik/app.cpp", Anchor::Root},
      {"cmd/ondrik/main.cpp", Anchor::Root},
      {"commands/deps.cpp", Anchor::End},
      {"common.gen.h", Anchor::End},
      {"frame.h", Anchor::End},
      {"frame_reader.h", Anchor::End},
      {"internal/platform/cli", Anchor::Root},
      {"internal/platform/codec", Anchor::Root},
      {"internal/platform/httpx", Anchor::Root},
      {"main.cpp", Anchor::End},
      {"scripts/fuzz.sh", Anchor::Root},
      {"tests/cmd/ondrik/commands/<family>/", Anchor::Root},
  };
  EXPECT_EQ(pathsIn(text), want);
}

TEST(DocsPaths, PatternsMatchWithinOneComponent) {
  const std::vector<std::string> entries{"cmd/",
                                         "cmd/ondrik/",
                                         "cmd/ondrik/app.cpp",
                                         "cmd/ondrik/frame/",
                                         "cmd/ondrik/frame/verb.h",
                                         "tests/cmd/ondrik/commands/domain/",
                                         "pkg/openapi/v1/client/area_domains.gen.h"};
  struct Case {
    DocPath path;
    bool found;
  } cases[] = {
      {{"cmd/ondrik/app.cpp", Anchor::Root}, true},
      {{"cmd/ondrik", Anchor::Root}, true},
      {{"cmd/ondrik/", Anchor::Root}, true},
      {{"cmd/ondrik/app.cpp/", Anchor::Root}, false},  // a file, not a directory
      {{"ondrik/app.cpp", Anchor::Root}, false},
      {{"ondrik/app.cpp", Anchor::End}, true},
      {{"drik/app.cpp", Anchor::End}, false},  // whole components only
      {{"frame/verb.h", Anchor::End}, true},
      {{"commands/frame_verb.h", Anchor::End}, false},
      {{"verb.h", Anchor::End}, true},
      {{"tests/cmd/ondrik/commands/<family>/", Anchor::Root}, true},
      {{"tests/cmd/<family>/", Anchor::Root}, false},  // "<family>" is one component
      {{"area_<area>.gen.h", Anchor::End}, true},
      {{"area_*.gen.h", Anchor::End}, true},
      {{"cmd/*.cpp", Anchor::Root}, false},
      {{"cmd/ondrik/*", Anchor::Root}, true},
      {{"tests/cmd/ondrik/commands/domain/*", Anchor::Root}, false},  // an empty directory
  };
  for (const auto& c : cases) EXPECT_EQ(missing({c.path}, entries).empty(), c.found) << c.path.word;
}

void expectEveryPathExists(const std::string& document) {
  const std::string src = testkit::sourceDir();
  const fs::path bin = testkit::binaryDir();
  ASSERT_TRUE(fs::is_directory(bin / "gen")) << bin / "gen";
  const std::string text = readText(fs::path(src) / document);
  ASSERT_FALSE(text.empty()) << document;
  const std::vector<DocPath> paths = pathsIn(text);
  ASSERT_FALSE(paths.empty()) << document;

  std::vector<std::string> entries = entriesBelow(src);
  for (std::string& e : entriesBelow(bin / "gen")) entries.push_back(std::move(e));
  for (const std::string& m : missing(paths, entries)) {
    std::string hint;
    // A path given from a directory below the root ("internal/output/x.cpp"
    // for cmd/ondrik/internal/output/x.cpp) is named with where it is.
    const RE2 below(patternFor({m, Anchor::End}));
    for (const std::string& e : entries)
      if (RE2::FullMatch(e, below)) hint += " " + e;
    ADD_FAILURE() << document << " names " << m << ", which does not exist"
                  << (hint.empty() ? "" : "; it is at" + hint);
  }
}

TEST(DocsPaths, EveryPathTheReadmeNamesExists) { expectEveryPathExists("README.md"); }

// Off until the document is rewritten after the frame's move: run it with
// --gtest_also_run_disabled_tests.
TEST(DocsPaths, EveryPathTheArchitectureNamesExists) { expectEveryPathExists("docs/ARCHITECTURE.md"); }

}  // namespace
}  // namespace ondrik
