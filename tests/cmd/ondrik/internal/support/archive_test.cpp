// The archive format as independent readers see it: Python's tarfile and
// gzip modules, GNU tar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "cmd/ondrik/internal/support/bundle.h"
#include "tests/cmd/ondrik/internal/support/readback/readback.h"

namespace ondrik::support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing::TempDir;

const Time kWholeSecond = Time(1700000000s);  // 2023-11-14 22:13:20 UTC

std::vector<Member> sampleMembers() {
  return {
      {"version.txt", "version=1.2.3 commit=abc date=today\n"},
      {"empty.txt", ""},
      {"binary.bin", std::string("\0\x01\xff\n", 4)},
  };
}

std::string archiveFile(const TempDir& dir, const std::vector<Member>& members, Time now) {
  std::string bytes;
  auto r = writeArchive([&](std::string_view d) -> Result<void> {
    bytes.append(d);
    return ok();
  }, members, now);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  const std::string path = dir.file("bundle.tar.gz");
  testing::writeFile(path, bytes);
  return path;
}

TEST(WriteArchive, WholeSecondTimeGivesPlainUstarEntries) {
  TempDir dir;
  const auto members = sampleMembers();
  const std::string path = archiveFile(dir, members, kWholeSecond);
  const auto b = testing::readWithPython(path);

  // gzip: no flags (so no name or comment), modification time 0, OS Unix
  // (as libarchive's filter writes it).
  EXPECT_EQ(b.gzipHeader, "1f8b0800000000000003");
  ASSERT_THAT(b.names(), ElementsAre("version.txt", "empty.txt", "binary.bin"));
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& e = b.members[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.type, "0");
    EXPECT_EQ(e.mode, 0600);
    EXPECT_EQ(e.uid, 0);
    EXPECT_EQ(e.gid, 0);
    EXPECT_EQ(e.uname, "");
    EXPECT_EQ(e.gname, "");
    EXPECT_EQ(e.size, static_cast<std::int64_t>(members[i].Content.size()));
    EXPECT_EQ(e.mtime, "1700000000");
    EXPECT_TRUE(e.pax.empty());
    EXPECT_EQ(e.content, members[i].Content);
  }
  // Only ustar file headers, no directory entries, and nothing after the
  // two end-of-archive blocks.
  std::vector<std::string> types;
  for (const auto& h : b.raw) types.push_back(h.type);
  EXPECT_THAT(types, ElementsAre("0", "0", "0", "end", "end"));
  EXPECT_EQ(b.raw[0].magic, "7573746172003030");  // "ustar\0" "00"
  EXPECT_EQ(b.tar.size(), 512u * (2 + 1 + 2 + 2));

  EXPECT_THAT(testing::gnuTarList(path),
              ElementsAre("-rw------- 0/0              36 2023-11-14 22:13 version.txt",
                          "-rw------- 0/0               0 2023-11-14 22:13 empty.txt",
                          "-rw------- 0/0               4 2023-11-14 22:13 binary.bin"));
  EXPECT_EQ(testing::gnuTarCat(path, "binary.bin"), members[2].Content);
}

TEST(WriteArchive, FractionalSecondPutsAPaxMtimeRecordBeforeEachEntry) {
  TempDir dir;
  const std::string path = archiveFile(dir, sampleMembers(), kWholeSecond + 250ms);
  const auto b = testing::readWithPython(path);

  ASSERT_THAT(b.names(), ElementsAre("version.txt", "empty.txt", "binary.bin"));
  for (const auto& e : b.members) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.mtime, "1700000000.25");
    EXPECT_EQ(e.pax, (std::map<std::string, std::string>{{"mtime", "1700000000.25"}}));
    EXPECT_EQ(e.mode, 0600);
    EXPECT_EQ(e.uname, "");
  }
  std::vector<std::string> types;
  for (const auto& h : b.raw) types.push_back(h.type);
  EXPECT_THAT(types, ElementsAre("x", "0", "x", "0", "x", "0", "end", "end"));
  EXPECT_EQ(b.raw[1].name, "version.txt");
}

TEST(WriteArchive, SameInputGivesTheSameBytes) {
  auto once = [] {
    std::string out;
    EXPECT_TRUE(writeArchive([&](std::string_view d) -> Result<void> {
      out.append(d);
      return ok();
    }, sampleMembers(), kWholeSecond + 1ns).has_value());
    return out;
  };
  EXPECT_EQ(once(), once());
}

TEST(WriteArchive, WriterErrorsNameTheStepAndStayInTheChain) {
  const Error diskFull = newError("disk full");
  std::mt19937 rng(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());

  struct Case {
    const char* name;
    std::size_t accepted;  // bytes the writer takes before it fails
    std::vector<Member> members;
    const char* want;
  };
  const Case cases[] = {
      // Nothing, not even the gzip header, reaches the writer before the
      // compressor holds 64 KiB or is closed.
      {"at once", 0, sampleMembers(), "close gzip: disk full"},
      // Incompressible data reaches the writer while the body is written.
      {"in a body", 10, {{"big.bin", noise}}, "write body big.bin: disk full"},
      // A small archive stays in the compressor until the stream is closed.
      {"at the end", 10, sampleMembers(), "close gzip: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t taken = 0;
    auto writer = [&](std::string_view d) -> Result<void> {
      if (taken + d.size() > c.accepted) return fail(diskFull);
      taken += d.size();
      return ok();
    };
    auto r = writeArchive(writer, c.members, kWholeSecond);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_TRUE(is(r.error(), diskFull));
  }
}

// The run's cancellation stops the compressor at the next piece of a member:
// one that came before any body, or while a long one was compressed.
TEST(WriteArchive, StopsAtTheNextPieceOnceTheRunIsCancelled) {
  std::mt19937 rng(11);
  std::string noise(3 * kArchivePieceBytes, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  const std::vector<Member> members = {{"version.txt", "v\n"}, {"big.bin", noise}, {"after.txt", "a\n"}};
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "cancelled before" : "cancelled by the first output");
    const Context ctx = Context::background().withCancel();
    if (before) ctx.cancel();
    std::size_t taken = 0;
    auto writer = [&](std::string_view d) -> Result<void> {
      ctx.cancel();
      taken += d.size();
      return ok();
    };
    auto r = writeArchive(writer, members, kWholeSecond, ctx);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is(r.error(), ErrCanceled));
    EXPECT_EQ(r.error().text(), before ? "write body version.txt: context canceled" : "write body big.bin: context canceled");
    EXPECT_LT(taken, 2 * kArchivePieceBytes);
  }
}

TEST(WriteArchive, RefusesANonAsciiNameInsteadOfCrashing) {
  auto r = writeArchive([](std::string_view) -> Result<void> { return ok(); }, {{"caf\xc3\xa9.txt", "x"}},
                        kWholeSecond);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().text(), HasSubstr("write header caf\xc3\xa9.txt"));
}

}  // namespace
}  // namespace ondrik::support
