/*
 * Answers the direct-path question by itself; another symbol defined here could make a test's
 * replacement clash at link time.
 */
#include "internal/platform/codec/yaml_paths.h"

namespace ondrik::codec::detail {

bool yamlDirectPath() { return true; }

}  // namespace ondrik::codec::detail
