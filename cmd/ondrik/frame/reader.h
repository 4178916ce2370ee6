// The family response readers: the statuses a verb accepts and the choices
// a family reads its answers by. They are the output layer's readers
// (cmd/ondrik/internal/output/reader.h), whose rule every response is read
// by; the families write them here unqualified:
//
//   constexpr BodyReader readDomainBody{"domain"};
//   constexpr BodyReader readAlertBody{"alert", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
#pragma once

#include "cmd/ondrik/internal/output/reader.h"

namespace ondrik::commands {

using output::BodyQuote;
using output::BodyReader;
using output::EmptyBody;
using output::Names;
using output::Reading;
using output::Statuses;

namespace detail {
using output::detail::withholdQuotedBody;
}  // namespace detail

}  // namespace ondrik::commands
