// Whether the YAML emitter writes a text that one pass over it shows to
// stand plain at once (true), rather than sending every scalar through the
// full analysis and style choice; both write the same text.
#pragma once

namespace ondrik::codec::detail {

// True. Defined alone in yaml_paths.cpp, so that a test executable that
// defines it itself takes its own in place of the library's and can write
// the same values by both paths.
bool yamlDirectPath();

}  // namespace ondrik::codec::detail
