// What the rebac family's commands share: the family reader and the
// caveat-context flag. The relation tuple group lives in rebac_tuple.cpp.
#pragma once

#include <memory>

#include "cmd/ondrik/frame/frame.h"
#include "internal/platform/codec/values.h"

namespace ondrik::commands {

// "rebac: read body: ...", "rebac: parse response: ...".
inline constexpr BodyReader readRebacBody{"rebac"};

// --caveat-context: a JSON object, or the literal null, which stays null so
// that the request can carry an explicit null.
cli::StringFlag addCaveatContextFlag(cli::Command& cmd);

// The request's caveat_context: absent unless the flag was given, even
// empty; "caveat-context: not a valid JSON object: ..." (exit 2) otherwise.
[[nodiscard]] Result<void> setCaveatContext(const cli::StringFlag& flag, codec::Nullable<codec::JsonObject>& field);

// rebac tuple and its verbs.
std::unique_ptr<cli::Command> newRebacTupleCmd();

}  // namespace ondrik::commands
