// The frame every command family stands on, gathered: the verb and its run
// (verb.h), the family response readers (reader.h) and the flag rules
// (flags.h); standard output (write.h), paging (paging.h), payloads and
// cell formats (payload.h) and inputs named by flags (input.h) are included
// by the families that use them.
//
// A verb reads like its description:
//
//   auto cmd = newVerb("delete <id>", "Delete a Domain", cli::exactArgs(1));
//   return runs(std::move(cmd), Destructive{}, [](VerbRun& r) -> Result<void> {
//     TRY_ASSIGN(id, r.uuidArg(0, "id"));
//     return r.exchange(Step::Bare, &client::DomainsApi::DeleteDomain, id).discard(readDomainBody, 204);
//   });
#pragma once

#include "cmd/ondrik/frame/flags.h"
#include "cmd/ondrik/frame/reader.h"
#include "cmd/ondrik/frame/verb.h"
