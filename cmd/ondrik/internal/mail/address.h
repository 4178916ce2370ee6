// E-mail addresses as RFC 5322 writes them in a header: one mailbox, either a
// bare addr-spec ("jane@example.com") or a name-addr ("Jane Doe
// <jane@example.com>"), with quoted local parts and display names, comments,
// domain literals and RFC 2047 encoded words in the display name.
//
// The parser follows the grammar and the error texts ("mail: no address",
// "mail: expected single address, got \", b@example.com\"") of the reader
// the control plane uses for the same field, so that what passes here is
// what the server accepts.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/core/errors.h"

namespace ondrik::mail {

// The addr-spec of the one mailbox that `text` holds (a quoted local part
// without its quotes), or why `text` is not exactly one mailbox: empty, a
// list of addresses, a group, or anything else.
[[nodiscard]] Result<std::string> parseMailbox(std::string_view text);

}  // namespace ondrik::mail
