// A small command tree, a run, a list record and its payload for the
// frame's tests.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"

namespace ondrik::commands::frametest {

// A record shaped like the API's: identifier, text, optional text, time.
struct Item {
  codec::Uuid Id;
  std::string Slug;
  std::optional<std::string> Note;
  codec::Time CreatedAt;
  static const codec::RecordDesc& Desc();
};

// A page shaped like the Domain list.
struct ItemList {
  std::optional<std::string> EmptyReason;
  std::optional<std::vector<Item>> Items;
  std::optional<std::string> NextCursor;
  static const codec::RecordDesc& Desc();
};

// ondrik (with --yes) > domain > list, the run's streams in strings.
struct RunFixture {
  explicit RunFixture(output::Format format = output::FormatText);

  VerbRun run() const { return VerbRun(*leaf, args, deps); }

  std::unique_ptr<cli::Command> root;
  VerbCommand* leaf = nullptr;
  cli::Args args;
  Context ctx = Context::background().withCancel();
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::shared_ptr<Deps> deps;
};

// One row per item: its slug.
struct itemTable {
  static std::vector<std::string> Headers() { return {"SLUG"}; }
  static output::Row Row(const Item& i) { return {i.Slug}; }
};
using itemListPayload = listPayload<ItemList, itemTable>;

// A scripted server's page: the list as Answer::page reads it, its body's
// size left at 0.
template <class L>
Page<L> pageOf(L list) {
  return Page<L>{std::move(list), 0, std::nullopt};
}

// A run of `domain list` with its paging flags, --all given.
struct AllFixture : RunFixture {
  explicit AllFixture(output::Format format = output::FormatText);
  PagingFlags paging;
};

}  // namespace ondrik::commands::frametest
