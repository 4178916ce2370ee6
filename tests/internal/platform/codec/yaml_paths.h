// The YAML emitter's two paths in this executable, which defines
// codec::detail::yamlDirectPath (internal/platform/codec/yaml_paths.h)
// itself, in yaml_test.cpp: a test writes the same values both ways and
// compares them.
#pragma once

namespace ondrik::codec::testing {

enum class YamlPaths { Direct, General };

// The path the emitter takes until set again; Direct at the start.
void setYamlPaths(YamlPaths paths);

// How often the emitter has asked which path to take: had the library kept
// its own answer, this would not grow.
long yamlPathQueries();

}  // namespace ondrik::codec::testing
