// The frame every command family stands on, by topic: the verb and its run
// (frame_verb.h), the family response readers (frame_reader.h) and the flag
// rules (frame_flags.h); paging lives in frame_paging.h, payloads and cell
// formats in frame_payload.h, inputs named by flags in frame_input.h.
//
// A verb reads like its description:
//
//   auto cmd = newVerb("delete <id>", "Delete a Domain (requires --yes)", cli::exactArgs(1));
//   return runs(std::move(cmd), [](Run& r) -> Result<void> {
//     TRY(r.requireYes());
//     TRY_ASSIGN(id, r.uuidArg(0, "id"));
//     return r.exchange(Step::Bare, &client::DomainsApi::DeleteDomain, id).discard(readDomainBody, 204);
//   });
#pragma once

#include "cmd/ondrik/commands/frame_flags.h"
#include "cmd/ondrik/commands/frame_reader.h"
#include "cmd/ondrik/commands/frame_verb.h"
