// How the YAML emitter writes a text that one pass over it shows to stand
// plain: Direct writes it at once; General sends every scalar through the
// full analysis and style choice. The output is the same; the tests compare
// the two.
#pragma once

namespace ondrik::codec {

enum class YamlPaths { Direct, General };

// For tests; Direct unless set.
void setYamlPaths(YamlPaths paths);

}  // namespace ondrik::codec
