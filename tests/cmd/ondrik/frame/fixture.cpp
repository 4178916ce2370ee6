/*
 * Supplies the field tables through which the codec handles the two test records, and builds the
 * small command tree the frame's tests run on. The base fixture ties the leaf command to a
 * cancellable context and string streams; the derived one adds paging flags to that leaf and turns
 * --all on.
 */
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands::frametest {

// Both tables are static, so the returned reference stays valid and the fields live as long as the
// descriptor built from them.
const codec::RecordDesc& Item::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Item::Id>("id", "Id", codec::Presence::Required),
      codec::field<&Item::Slug>("slug", "Slug", codec::Presence::Required),
      codec::field<&Item::Note>("note", "Note", codec::Presence::Optional),
      codec::field<&Item::CreatedAt>("created_at", "CreatedAt", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<Item>("Item", kFields);
  return kDesc;
}

const codec::RecordDesc& ItemList::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&ItemList::EmptyReason>("empty_reason", "EmptyReason", codec::Presence::Optional),
      codec::field<&ItemList::Items>("items", "Items", codec::Presence::Required),
      codec::field<&ItemList::NextCursor>("next_cursor", "NextCursor", codec::Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<ItemList>("ItemList", kFields);
  return kDesc;
}

RunFixture::RunFixture(output::Format format) {
  root = std::make_unique<cli::Command>("ondrik");
  root->persistentFlags().addBool("yes", false, "auto-confirm destructive operations");
  auto& family = root->addCommand(std::make_unique<cli::Command>("domain"));
  // The cast is sound because the child just added is the one newVerb made. The tree under root
  // owns it; leaf merely points to it.
  leaf = &static_cast<VerbCommand&>(family.addCommand(newVerb({.use = "list"})));
  leaf->setContext(ctx);
  deps = std::make_shared<Deps>(in, out, err, format);
}

// The base is constructed first, so leaf is already set when the paging flags are added to it.
AllFixture::AllFixture(output::Format format) : RunFixture(format), paging(addPagingFlags(*leaf, AllFlag::Offered)) {
  leaf->flags().lookup("all")->set("true").value();
}

}  // namespace ondrik::commands::frametest
