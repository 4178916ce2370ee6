// The mask's cost on a body of 64 KiB, 256 KiB and 1 MiB of each kind, as
// the run's record masks and cuts a server's text for an error line: the
// time per byte stays flat from one size to the next where the cost is
// linear.
//
//   mask_bench [benchmark flags]
//   mask_bench --write-body <kind> <bytes> <path>   writes that body, for
//                                                   bench/mask/run.sh
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/core/strfmt.h"

namespace {

using namespace ondrik;

struct Kind {
  std::string_view name;
  std::string_view unit;
};

// Ordinary log lines, then texts whose every few bytes begin an escape
// (ending none, or each a short one).
constexpr std::array<Kind, 6> kKinds{{
    {"ordinary", "2024-05-01T12:00:00Z INFO request id=42 served in 12 ms\n"},
    {"amp", "a & b "},
    {"amphash", "&#"},
    {"pct41", "%41"},
    {"u0041", "\\u0041"},
    {"ampamp", "&amp;"},
}};

std::string body(const Kind& kind, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + kind.unit.size());
  while (out.size() < bytes) out += kind.unit;
  out.resize(bytes);
  return out;
}

void BM_Mask(benchmark::State& state) {
  const Kind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
  const std::string text = body(kind, static_cast<std::size_t>(state.range(1)));
  SentSecrets sent;
  sent.add("bench-token");
  for (auto _ : state) benchmark::DoNotOptimize(cutMasked(text, kQuotedServerTextMax, &sent));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
  state.SetLabel(std::string(kind.name));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t k = 0; k < kKinds.size(); ++k)
    for (const std::int64_t bytes : {64 << 10, 256 << 10, 1 << 20}) b->Args({static_cast<std::int64_t>(k), bytes});
}
BENCHMARK(BM_Mask)->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-body") == 0) {
    for (const Kind& kind : kKinds) {
      if (kind.name != argv[2]) continue;
      std::ofstream(argv[4], std::ios::binary) << body(kind, std::stoul(argv[3]));
      return 0;
    }
    std::fprintf(stderr, "no body kind %s\n", argv[2]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
