// Session-token identifiers: a session token issued at sign-in carries the
// UUID under which the control plane keeps that session, so logout can revoke
// it without asking the server first.
//
// Form: <prefix><any>_<base32 session id>_<any>, where the id segment is RFC
// 4648 base32 (standard alphabet, no padding, either letter case) of at least
// 16 bytes whose first 16 are the UUID.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"

namespace ondrik::auth {

// The control plane's mark on session tokens ("korvane session"). Compared
// byte for byte; other token kinds (API and service tokens) carry other
// prefixes and are not session tokens.
inline constexpr std::string_view sessionTokenPrefix = "kvs_";

// The session UUID inside `token`; on failure only the error counts.
Result<codec::Uuid> SessionTokenID(std::string_view token);

}  // namespace ondrik::auth
