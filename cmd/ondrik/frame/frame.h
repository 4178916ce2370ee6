// The frame every command family stands on, gathered: the verb and its run
// (verb.h), the family response readers (reader.h) and the flag rules
// (flags.h); standard output (write.h), paging (paging.h), payloads and
// cell formats (payload.h) and inputs named by flags (input.h) are included
// by the families that use them.
//
// A verb reads like its description:
//
//   auto cmd = newVerb({.use = "delete <id>",
//                       .help = "Delete a Domain",
//                       .args = cli::exactArgs(1),
//                       .destructive = Destructive{},
//                       .exchange = Exchange{.reader = readDomainBody, .accepted = 204, .reads = Reads::Status}});
//   return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
//     TRY_ASSIGN(id, r.uuidArg(0, "id"));
//     return r.exchange(&client::DomainsApi::DeleteDomain, id).discard();
//   });
#pragma once

#include "cmd/ondrik/frame/flags.h"
#include "cmd/ondrik/frame/reader.h"
#include "cmd/ondrik/frame/verb.h"
