// Every #include between the layers goes the way docs/ARCHITECTURE.md draws
// them: a file includes its own layer and the layers below it, never one above
// or beside it, except for the includes of kLayerExceptions. The sources of
// cmd/, internal/ and pkg/ are read, and the build tree's generated ones
// (gen/), which the generators write into the same layers.
//
// A file's layer is its directory: a new directory is drawn in kLayerRows
// before its first file passes.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/trees.h"

namespace ondrik {
namespace {

// Each layer and the layers it includes directly; it may include what those
// may in turn.
struct LayerRow {
  std::string dir;
  std::vector<std::string> below;
};

const std::vector<LayerRow> kLayerRows{
    {"cmd/ondrik", {"cmd/ondrik/commands"}},
    {"cmd/ondrik/commands", {"cmd/ondrik/frame"}},
    {"cmd/ondrik/frame",
     {"cmd/ondrik/internal/httpclient", "cmd/ondrik/internal/auth", "cmd/ondrik/internal/support",
      "cmd/ondrik/internal/signer", "cmd/ondrik/internal/mail"}},
    // The tool's internals: three that stand on others of them, five on none.
    {"cmd/ondrik/internal/httpclient", {"cmd/ondrik/internal/profile", "cmd/ondrik/internal/secrets"}},
    {"cmd/ondrik/internal/auth", {"cmd/ondrik/internal/output"}},
    {"cmd/ondrik/internal/support",
     {"cmd/ondrik/internal/output", "cmd/ondrik/internal/profile", "cmd/ondrik/internal/secrets"}},
    {"cmd/ondrik/internal/output", {"pkg/openapi/v1/client"}},
    {"cmd/ondrik/internal/profile", {"pkg/openapi/v1/client"}},
    {"cmd/ondrik/internal/secrets", {"pkg/openapi/v1/client"}},
    {"cmd/ondrik/internal/signer", {"pkg/openapi/v1/client"}},
    {"cmd/ondrik/internal/mail", {"pkg/openapi/v1/client"}},
    {"pkg/openapi/v1/client",
     {"internal/platform/cli", "internal/platform/codec", "internal/platform/httpx", "internal/platform/proc"}},
    {"internal/platform/cli", {"internal/platform/core"}},
    {"internal/platform/codec", {"internal/platform/core"}},
    {"internal/platform/httpx", {"internal/platform/fsx", "internal/platform/dynload"}},
    {"internal/platform/proc", {"internal/platform/fsx"}},
    {"internal/platform/fsx", {"internal/platform/core"}},
    {"internal/platform/dynload", {"internal/platform/core"}},
    {"internal/platform/core", {}},
    // libondrik-signer.so, opened by the signer's loader: no layer includes it
    // or its stub.
    {"cmd/ondrik/internal/signer/grpc", {"cmd/ondrik/internal/signer", "pkg/proto/signing/v1"}},
    {"pkg/proto/signing/v1", {}},
};

// Includes against the drawing: from a file, or every file below a
// directory ending in "/", to one header.
struct LayerException {
  std::string from;
  std::string header;
  std::string reason;
};

const std::vector<LayerException> kLayerExceptions{
    {"cmd/ondrik/frame/", "cmd/ondrik/commands/deps.h",
     "Deps stays beside the families, where the layout puts it; the frame's library compiles it and hands it to "
     "every run"},
};

// A source file of the tree: its path from the root (or from gen/) and text.
struct LayerSource {
  std::string path;
  std::string text;
};

std::string layerDirOf(const std::string& path) { return std::filesystem::path(path).parent_path().generic_string(); }

// Each layer with every layer it may include, itself among them.
std::map<std::string, std::set<std::string>> layerReach(const std::vector<LayerRow>& rows) {
  std::map<std::string, std::vector<std::string>> below;
  for (const LayerRow& r : rows) below[r.dir] = r.below;
  std::map<std::string, std::set<std::string>> reach;
  for (const LayerRow& r : rows) {
    std::vector<std::string> todo{r.dir};
    while (!todo.empty()) {
      const std::string d = todo.back();
      todo.pop_back();
      if (!reach[r.dir].insert(d).second) continue;
      for (const std::string& b : below[d]) todo.push_back(b);
    }
  }
  return reach;
}

// Every include of the tree's own roots that goes against the drawing, every
// file of a directory the drawing leaves out, and every exception nothing
// needs any more, one line each.
std::vector<std::string> layerFaults(const std::vector<LayerSource>& sources, const std::vector<LayerRow>& rows,
                                     const std::vector<LayerException>& exceptions) {
  static const RE2 include(R"(^\s*#\s*include\s*[<"]((cmd|internal|pkg)/[^">]+)[">])");
  const auto reach = layerReach(rows);
  std::vector<std::string> faults;
  std::vector<bool> used(exceptions.size(), false);
  for (const LayerSource& s : sources) {
    const std::string from = layerDirOf(s.path);
    if (!reach.contains(from)) {
      faults.push_back(s.path + ": no layer is drawn for " + from);
      continue;
    }
    std::istringstream lines(s.text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      ++n;
      std::string header;
      if (line.find("include") == std::string::npos || !RE2::PartialMatch(line, include, &header)) continue;
      const std::string to = layerDirOf(header);
      const std::string at = s.path + ":" + std::to_string(n) + ": #include \"" + header + "\"";
      if (!reach.contains(to)) {
        faults.push_back(at + ": no layer is drawn for " + to);
        continue;
      }
      if (reach.at(from).contains(to)) continue;
      bool excepted = false;
      for (size_t i = 0; i < exceptions.size(); ++i) {
        const LayerException& e = exceptions[i];
        const bool fromMatches = e.from.ends_with("/") ? s.path.starts_with(e.from) : s.path == e.from;
        if (fromMatches && header == e.header) excepted = used[i] = true;
      }
      if (!excepted) faults.push_back(at + " goes from " + from + " to " + to + ", which is not below it");
    }
  }
  for (size_t i = 0; i < exceptions.size(); ++i)
    if (!used[i]) faults.push_back("the exception " + exceptions[i].from + " -> " + exceptions[i].header +
                                   " is needed by no include");
  return faults;
}

TEST(Layers, AnIncludeAgainstTheDrawingIsNamedWithItsLine) {
  const std::vector<LayerRow> rows{
      {"cmd/app", {"cmd/frame"}},      {"cmd/frame", {"cmd/lib/a", "cmd/lib/b"}},
      {"cmd/lib/a", {"cmd/lib/core"}}, {"cmd/lib/b", {"cmd/lib/core"}},
      {"cmd/lib/core", {}},            {"cmd/app/plugin", {"cmd/app"}},
  };
  const std::vector<LayerException> exceptions{{"cmd/frame/", "cmd/app/deps.h", "placed by the layout"}};
  // Beside each case, so that the exception is used.
  const LayerSource excepted{"cmd/frame/flags.cpp", "#include \"cmd/app/deps.h\"\n"};
  struct Case {
    std::string name;
    LayerSource source;
    std::vector<std::string> faults;
  } cases[] = {
      {"down, skipping layers", {"cmd/app/main.cpp", "#include \"cmd/lib/core/x.h\"\n#include <cmd/frame/y.h>\n"}, {}},
      {"within the layer", {"cmd/lib/a/a.cpp", "#include \"cmd/lib/a/a.h\"\n"}, {}},
      {"not the tree's own", {"cmd/lib/a/a.cpp", "#include <fmt/format.h>\n#include \"signing/v1/x.pb.h\"\n"}, {}},
      {"up",
       {"cmd/frame/verb.h", "#pragma once\n\n  #  include \"cmd/app/app.h\"  // the root\n"},
       {"cmd/frame/verb.h:3: #include \"cmd/app/app.h\" goes from cmd/frame to cmd/app, which is not below it"}},
      {"up by an angle include",
       {"cmd/lib/core/c.cpp", "#include <cmd/lib/a/a.h>\n"},
       {"cmd/lib/core/c.cpp:1: #include \"cmd/lib/a/a.h\" goes from cmd/lib/core to cmd/lib/a, which is not below "
        "it"}},
      {"sideways",
       {"cmd/lib/a/a.cpp", "#include \"cmd/lib/core/c.h\"\n#include \"cmd/lib/b/b.h\"\n"},
       {"cmd/lib/a/a.cpp:2: #include \"cmd/lib/b/b.h\" goes from cmd/lib/a to cmd/lib/b, which is not below it"}},
      {"into a layer nothing includes",
       {"cmd/app/main.cpp", "#include \"cmd/app/plugin/p.h\"\n"},
       {"cmd/app/main.cpp:1: #include \"cmd/app/plugin/p.h\" goes from cmd/app to cmd/app/plugin, which is not "
        "below it"}},
      {"the exception's header from another layer",
       {"cmd/lib/a/a.cpp", "#include \"cmd/app/deps.h\"\n"},
       {"cmd/lib/a/a.cpp:1: #include \"cmd/app/deps.h\" goes from cmd/lib/a to cmd/app, which is not below it"}},
      {"a directory not drawn",
       {"cmd/lib/new/n.cpp", "#include \"cmd/lib/core/c.h\"\n"},
       {"cmd/lib/new/n.cpp: no layer is drawn for cmd/lib/new"}},
      {"a header in a directory not drawn",
       {"cmd/app/main.cpp", "#include \"internal/x/x.h\"\n"},
       {"cmd/app/main.cpp:1: #include \"internal/x/x.h\": no layer is drawn for internal/x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(layerFaults({excepted, c.source}, rows, exceptions), c.faults) << c.name;
  EXPECT_EQ(layerFaults({}, rows, exceptions),
            std::vector<std::string>{"the exception cmd/frame/ -> cmd/app/deps.h is needed by no include"});
}

std::string layerFileText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The C and C++ sources below base's cmd/, internal/ and pkg/, named from base.
void addLayerSources(const std::filesystem::path& base, std::vector<LayerSource>& out) {
  static const std::set<std::string> kinds{".h", ".c", ".cpp", ".cc"};
  for (const char* root : {"cmd", "internal", "pkg"}) {
    if (!std::filesystem::is_directory(base / root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base / root))
      if (e.is_regular_file() && kinds.contains(e.path().extension().string()))
        out.push_back({std::filesystem::relative(e.path(), base).generic_string(), layerFileText(e.path())});
  }
}

TEST(Layers, EveryIncludeGoesTheWayTheArchitectureDraws) {
  const std::string src = testkit::sourceDir();
  const std::filesystem::path gen = std::filesystem::path(testkit::binaryDir()) / "gen";
  ASSERT_TRUE(std::filesystem::is_directory(gen / "pkg/openapi/v1/client")) << gen;
  std::vector<LayerSource> sources;
  addLayerSources(src, sources);
  addLayerSources(gen, sources);
  ASSERT_GT(sources.size(), 100u);
  std::set<std::string> filled;
  for (const LayerSource& s : sources) filled.insert(layerDirOf(s.path));
  for (const LayerRow& r : kLayerRows) EXPECT_TRUE(filled.contains(r.dir)) << "no file is in the layer " << r.dir;
  for (const std::string& f : layerFaults(sources, kLayerRows, kLayerExceptions)) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace ondrik
