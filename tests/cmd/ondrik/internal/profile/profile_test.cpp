#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/core/trim.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testkit/codec_words.h"
#include "tests/testkit/env_map.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::profile {
namespace {

using testkit::mapEnv;

namespace fs = std::filesystem;

using testkit::TempDir;

std::string operator/(const TempDir& dir, std::string_view rel) { return dir.file(rel); }

void writeFile(const std::string& path, std::string_view data, mode_t mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
  ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void PrintTo(const Resolved& r, std::ostream* os) { *os << "{" << r.Server << ", " << r.Token << "}"; }

namespace {

TEST(DefaultPath, ChoosesAndCleansTheLocation) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string want;  // empty: expect wantErr
    std::string wantErr;
  };
  const Case cases[] = {
      {"xdg", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/ondrik/config.json", ""},
      {"xdg cleaned", {{"XDG_CONFIG_HOME", "/x//cfg/./a/../"}}, "/x/cfg/ondrik/config.json", ""},
      {"empty xdg falls back to home", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u/"}},
       "/home/u/.config/ondrik/config.json", ""},
      {"relative xdg", {{"XDG_CONFIG_HOME", "cfg"}}, "cfg/ondrik/config.json", ""},
      {"neither", {{"HOME", ""}}, "", "profile: neither XDG_CONFIG_HOME nor HOME is set"},
  };
  for (const auto& c : cases) {
    auto got = DefaultPath(mapEnv(c.env));
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().text(), c.wantErr) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
  auto nil = DefaultPath(EnvLookup{});
  ASSERT_FALSE(nil.has_value());
  EXPECT_EQ(nil.error().text(), "profile: env lookup is nil");
}

TEST(Load, RefusesFilesThatGroupOrOthersMayUse) {
  TempDir dir;
  const std::string path = dir / "config.json";
  struct Case {
    mode_t mode;
    bool refused;
  };
  for (auto c : {Case{0600, false}, Case{0400, false}, Case{0640, true}, Case{0604, true},
                 Case{0610, true}, Case{0700, false}}) {
    writeFile(path, R"({"profiles":{}})", c.mode);
    auto got = Load(Context::background(), path);
    if (!c.refused) {
      EXPECT_TRUE(got.has_value()) << std::oct << c.mode << ": " << got.error().text();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << std::oct << c.mode;
    auto* ins = as<InsecureModeError>(got.error());
    ASSERT_NE(ins, nullptr) << got.error().text();
    EXPECT_EQ(ins->Path, path);
    EXPECT_EQ(got.error().text(),
              fmt::format("profile {} has insecure mode {:04o}; expected 0600", path, unsigned(c.mode)));
  }
  writeFile(path, "{}", 0640);
  EXPECT_EQ(Load(Context::background(), path).error().text(),
            "profile " + path + " has insecure mode 0640; expected 0600");
}

TEST(Load, ReadsContentAndReportsFailures) {
  TempDir dir;
  const std::string path = dir / "config.json";

  auto missing = Load(Context::background(), path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(is(missing.error(), ErrNotExist));
  EXPECT_EQ(missing.error().text(), "stat " + path + ": no such file or directory");

  writeFile(path, "", 0600);
  auto empty = Load(Context::background(), path);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, File{});

  // Unknown members are ignored, member names match in any letter case, null is unset.
  writeFile(path,
            R"({"Default":"a","extra":[1,2],"profiles":{"a":{"name":"a","SERVER":"https://s","token":"t","x":1},)"
            R"("b":null}})",
            0600);
  auto full = Load(Context::background(), path);
  ASSERT_TRUE(full.has_value()) << full.error().text();
  EXPECT_EQ(full->Default, "a");
  EXPECT_EQ(full->Profiles.at("a"), (Profile{"a", "https://s", "t"}));
  EXPECT_EQ(full->Profiles.at("b"), Profile{});

  writeFile(path, R"({"default":"a","profiles":null})", 0600);
  ASSERT_TRUE(Load(Context::background(), path).has_value());
  EXPECT_TRUE(Load(Context::background(), path)->Profiles.empty());

  const std::pair<const char*, std::string> bad[] = {
      {"{", testkit::jsonFault("{")},
      {R"({"profiles":[]})", testkit::decodeFault<File>(R"({"profiles":[]})")},
      {R"({"profiles":{"a":{"server":5}}})", testkit::decodeFault<File>(R"({"profiles":{"a":{"server":5}}})")},
      {"[1]", testkit::decodeFault<File>("[1]")},
  };
  for (auto [doc, cause] : bad) {
    writeFile(path, doc, 0600);
    auto got = Load(Context::background(), path);
    ASSERT_FALSE(got.has_value()) << doc;
    EXPECT_EQ(got.error().text(), "profile: parse " + path + ": " + cause);
  }

  // A FIFO in the file's place must not block the run.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto fifo = Load(Context::background(), path);
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().text(), "profile: read " + path + ": read " + path + ": not a regular file");

  fs::remove(path);
  fs::create_directory(path);
  ::chmod(path.c_str(), 0700);
  EXPECT_EQ(Load(Context::background(), path).error().text(),
            "profile: read " + path + ": read " + path + ": is a directory");
}

TEST(Save, WritesTheExactDocument) {
  TempDir dir;
  const std::string path = dir / "ondrik/config.json";
  File f;
  f.Default = "prod";
  f.Profiles["prod"] = {"prod", "https://api.example/?a=1&b=<2>", "tok\"\\\n\x01\xe2\x80\xa8"};
  f.Profiles["Dev"] = {"Dev", "http://localhost:8080", "é"};
  ASSERT_TRUE(Save(Context::background(), path, f).has_value());
  EXPECT_EQ(readFile(path),
            "{\n"
            "  \"default\": \"prod\",\n"
            "  \"profiles\": {\n"
            "    \"Dev\": {\n"
            "      \"name\": \"Dev\",\n"
            "      \"server\": \"http://localhost:8080\",\n"
            "      \"token\": \"é\"\n"
            "    },\n"
            "    \"prod\": {\n"
            "      \"name\": \"prod\",\n"
            "      \"server\": \"https://api.example/?a=1\\u0026b=\\u003c2\\u003e\",\n"
            "      \"token\": \"tok\\\"\\\\\\n\\u0001\\u2028\"\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = Load(Context::background(), path);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, f);

  ASSERT_TRUE(Save(Context::background(), path, File{}).has_value());
  EXPECT_EQ(readFile(path), "{\n  \"profiles\": {}\n}");
}

TEST(Save, ReplacesWithOwnerOnlyModes) {
  TempDir dir;
  const std::string sub = dir / "cfg";
  fs::create_directory(sub);
  ::chmod(sub.c_str(), 0755);
  const std::string path = sub + "/config.json";
  writeFile(path, "old", 0644);
  ASSERT_TRUE(Save(Context::background(), path, File{"", {{"a", {"a", "s", "t"}}}}).has_value());
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(sub), 0700u);
  EXPECT_EQ(listDir(sub), std::vector<std::string>{"config.json"});
  EXPECT_EQ(Load(Context::background(), path)->Profiles.at("a").Token, "t");
}

TEST(Save, FailuresLeaveNothingBehind) {
  TempDir dir;
  EXPECT_EQ(Save(Context::background(), "", File{}).error().text(), "profile: empty path");

  // The parent "directory" is a regular file: even root cannot create below it.
  writeFile(dir / "plain", "x", 0600);
  auto create = Save(Context::background(), dir / "plain/sub/config.json", File{});
  ASSERT_FALSE(create.has_value());
  EXPECT_EQ(create.error().text(), "profile: create " + (dir / "plain/sub") + ": mkdir " + (dir / "plain") +
                                       ": not a directory");

  // The target is a directory: refused before anything is written.
  const std::string target = dir / "cfg/config.json";
  fs::create_directories(target + "/keep");
  auto refused = Save(Context::background(), target, File{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "profile: open " + target + ": is a directory");
  EXPECT_EQ(listDir(dir / "cfg"), std::vector<std::string>{"config.json"});

  // The write itself fails (file size limit): the temporary file goes too.
  const std::string small = dir / "small/config.json";
  fs::create_directories(dir / "small");
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  auto write = Save(Context::background(), small, File{});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().text(), "profile: write " + small + ": file too large");
  EXPECT_TRUE(listDir(dir / "small").empty());
}

// Load's cap bounds what Save writes: a file of exactly the cap is saved, one
// byte more is refused before anything (the directory included) is made.
TEST(Save, RefusesWhatLoadWouldRefuse) {
  TempDir dir;
  const std::string path = dir / "cfg/config.json";
  File f{"", {{"a", {"a", "", "t"}}}};
  f.Profiles["a"].Server = std::string(kMaxConfigBytes - encodeFile(f)->size(), 's');
  ASSERT_TRUE(Save(Context::background(), path, f).has_value());
  const std::string kept = readFile(path);
  ASSERT_EQ(kept.size(), kMaxConfigBytes);
  ASSERT_TRUE(Load(Context::background(), path).has_value());

  f.Profiles["a"].Server += 's';
  for (const std::string& p : {path, dir / "new/config.json"}) {
    SCOPED_TRACE(p);
    auto over = Save(Context::background(), p, f);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(), "profile: write " + p + ": 1048577 bytes exceed the 1048576-byte limit");
  }
  EXPECT_EQ(readFile(path), kept);
  EXPECT_EQ(listDir(dir / "cfg"), std::vector<std::string>{"config.json"});
  EXPECT_FALSE(fs::exists(dir / "new"));
}

// Resolution against a configuration file with a default and a second profile.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(cfg(),
              R"({"default":"a","profiles":{"a":{"name":"a","server":"https://file-a","token":"tok-a"},)"
              R"("b":{"name":"b","server":"https://file-b","token":"tok-b"}}})",
              0600);
  }
  std::string cfg() const { return dir_ / "xdg/ondrik/config.json"; }
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("XDG_CONFIG_HOME", dir_ / "xdg");
    return extra;
  }
  std::string tokenFile(std::string_view name, std::string_view content) const {
    writeFile(dir_ / name, content, 0600);
    return dir_ / name;
  }

  TempDir dir_;
};

TEST_F(ResolveTest, Precedence) {
  struct Case {
    const char* name;
    ResolveOptions opts;
    Resolved want;
    std::optional<Error> wantErr;
  };
  const Case cases[] = {
      {"default profile", {"", "", "", mapEnv(env())}, {"https://file-a", "tok-a"}, {}},
      {"server flag, token from default profile",
       {"", "https://flag", "", mapEnv(env({{"KORVANE_URL", "https://env"}}))},
       {"https://flag", "tok-a"},
       {}},
      {"env beats profile",
       {"", "", "", mapEnv(env({{"KORVANE_URL", "https://env"}, {"KORVANE_TOKEN", "tok-env"}}))},
       {"https://env", "tok-env"},
       {}},
      {"empty env values are unset",
       {"", "", "", mapEnv(env({{"KORVANE_URL", ""}, {"KORVANE_TOKEN", ""}}))},
       {"https://file-a", "tok-a"},
       {}},
      {"named profile", {"b", "", "", mapEnv(env())}, {"https://file-b", "tok-b"}, {}},
      {"unknown profile gives no file values", {"nope", "", "", mapEnv(env())}, {}, ErrNoServer},
      {"token file beats env and profile",
       {"", "", tokenFile("tok1", "  tok-file\n"), mapEnv(env({{"KORVANE_TOKEN", "tok-env"}}))},
       {"https://file-a", "tok-file"},
       {}},
      {"white-space token file gives no token",
       {"", "", tokenFile("tok2", " \t\r\n"), mapEnv(env({{"KORVANE_TOKEN", "tok-env"}}))},
       {"https://file-a", ""},
       ErrNoToken},
      {"server without token keeps the server",
       {"nope", "https://flag", "", mapEnv(env())},
       {"https://flag", ""},
       ErrNoToken},
      {"no server keeps the token", {"nope", "", "", mapEnv(env({{"KORVANE_TOKEN", "t"}}))}, {"", "t"}, ErrNoServer},
      {"values are used as given",
       {"", " https://flag/ ", "", mapEnv(env({{"KORVANE_TOKEN", " t "}}))},
       {" https://flag/ ", " t "},
       {}},
      {"no lookup at all", {"", "", "", EnvLookup{}}, {}, ErrNoServer},
      {"no location: env only",
       {"", "", "", mapEnv({{"KORVANE_URL", "https://env"}, {"KORVANE_TOKEN", "t"}})},
       {"https://env", "t"},
       {}},
      {"missing file is no error",
       {"", "", "", mapEnv({{"HOME", dir_ / "nohome"}, {"KORVANE_URL", "u"}, {"KORVANE_TOKEN", "t"}})},
       {"u", "t"},
       {}},
  };
  for (const auto& c : cases) {
    auto got = Resolve(c.opts);
    EXPECT_EQ(got.resolved, c.want) << c.name;
    if (c.wantErr) {
      ASSERT_TRUE(got.err.has_value()) << c.name;
      EXPECT_EQ(*got.err, *c.wantErr) << c.name << ": " << got.err->text();
    } else {
      EXPECT_FALSE(got.err.has_value()) << c.name << ": " << got.err->text();
    }
  }
}

TEST_F(ResolveTest, HomeLocationIsRead) {
  writeFile(dir_ / "home/.config/ondrik/config.json",
            R"({"profiles":{"h":{"server":"https://home","token":"th"}}})", 0600);
  auto got = Resolve({"h", "", "", mapEnv({{"XDG_CONFIG_HOME", ""}, {"HOME", dir_ / "home"}})});
  EXPECT_FALSE(got.err.has_value());
  EXPECT_EQ(got.resolved, (Resolved{"https://home", "th"}));
}

TEST_F(ResolveTest, FileAndTokenFileErrorsStopResolution) {
  // An unreadable token file fails, with nothing resolved.
  const std::string missing = dir_ / "missing-token";
  auto noToken = Resolve({"", "https://flag", missing, mapEnv(env())});
  EXPECT_EQ(noToken.resolved, Resolved{});
  ASSERT_TRUE(noToken.err.has_value());
  EXPECT_EQ(noToken.err->text(),
            "profile: read token file " + missing + ": open " + missing + ": no such file or directory");
  EXPECT_FALSE(is(*noToken.err, ErrNoToken));

  // A device as token file is refused at once instead of read: the error
  // is the refusal, not the token cap a read of it would reach.
  auto device = Resolve({"", "https://flag", "/dev/zero", mapEnv(env())});
  ASSERT_TRUE(device.err.has_value());
  EXPECT_EQ(device.err->text(), "profile: read token file /dev/zero: read /dev/zero: not a regular file");

  // A pipe, as process substitution gives, is read up to the token cap.
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] { std::ofstream(fifo) << " piped-token\n"; });
  auto piped = Resolve({"", "https://flag", fifo, mapEnv(env())});
  writer.join();
  EXPECT_FALSE(piped.err.has_value()) << piped.err->text();
  EXPECT_EQ(piped.resolved.Token, "piped-token");
  std::thread flood([&fifo] { std::ofstream(fifo) << std::string(65537, 'x'); });
  auto big = Resolve({"", "https://flag", fifo, mapEnv(env())});
  flood.join();
  ASSERT_TRUE(big.err.has_value());
  EXPECT_EQ(big.err->text(),
            "profile: read token file " + fifo + ": read " + fifo + ": input exceeds the 65536-byte limit");

  // The configuration file is checked before the token file is read.
  ::chmod(cfg().c_str(), 0644);
  auto insecure = Resolve({"", "https://flag", missing, mapEnv(env({{"KORVANE_TOKEN", "t"}}))});
  EXPECT_EQ(insecure.resolved, Resolved{});
  ASSERT_TRUE(insecure.err.has_value());
  ASSERT_NE(as<InsecureModeError>(*insecure.err), nullptr) << insecure.err->text();
  EXPECT_EQ(insecure.err->text(), "profile " + cfg() + " has insecure mode 0644; expected 0600");

  writeFile(cfg(), "{not json", 0600);
  auto parse = Resolve({"", "https://flag", "", mapEnv(env({{"KORVANE_TOKEN", "t"}}))});
  EXPECT_EQ(parse.resolved, Resolved{});
  ASSERT_TRUE(parse.err.has_value());
  EXPECT_TRUE(parse.err->text().starts_with("profile: parse " + cfg() + ": ")) << parse.err->text();
}

TEST(TrimSpace, RemovesAsciiAndUnicodeWhiteSpace) {
  EXPECT_EQ(ondrik::trimSpace(" \t\n\v\f\rtok en\r\n"), "tok en");
  EXPECT_EQ(ondrik::trimSpace("\xc2\xa0\xe3\x80\x80tok\xe2\x80\xa9"), "tok");
  EXPECT_EQ(ondrik::trimSpace("\xfftok\xff"), "\xfftok\xff");
  EXPECT_EQ(ondrik::trimSpace(" \n "), "");
}

}  // namespace
}  // namespace ondrik::profile
