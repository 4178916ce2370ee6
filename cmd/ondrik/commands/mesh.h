// The mesh snapshot reader, shared by the mesh and peer families: both read
// GET /v1/domains/{id}/mesh/topology, so the peer family's read failures
// carry the word "mesh" too.
#pragma once

#include "cmd/ondrik/frame/frame.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {

// "mesh: read body: ...", "mesh: parse response: ..."; read with
// the exchange its verbs declare (Exchange{.reader = readMeshBody}).
inline constexpr BodyReader readMeshBody{"mesh"};

}  // namespace ondrik::commands
