/*
 * Makes a new shared, read-only auth::RealClock on each call.
 */
#include "cmd/ondrik/commands/session.h"


namespace ondrik::commands {

std::shared_ptr<const Clock> RealClock() { return std::make_shared<auth::RealClock>(); }

}  // namespace ondrik::commands
