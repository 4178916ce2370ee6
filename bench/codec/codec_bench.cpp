/*
 * Times the codec on one shared list page of 2900 items: checking the JSON, decoding it into the
 * generated list type or a free-form JsonValue, and encoding the decoded list as indented JSON or
 * YAML. The first call of page() builds the text, and later calls return the same string.
 * Throughput is reported against the size of that compact text, so the encoders' rates count page
 * bytes, not the bytes they write.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::codec {
namespace {

using client::DomainList;
using client::DomainResponse;

// A DomainList page of about 1 MiB in the server's compact form.
const std::string& page() {
  static const std::string text = [] {
    DomainList l;
    // Items is an optional list and must be engaged before the loop takes its size and pushes into
    // it.
    l.Items.emplace();
    for (int i = 0; l.Items->size() < 2900; ++i) {
      DomainResponse d;
      d.CreatedAt = Time(1709634030 + i, 123000000, 7200);
      d.UpdatedAt = d.CreatedAt;
      d.Description = "Domain number " + std::to_string(i) + " of the benchmark <page>";
      d.Id = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
      d.MeshCidr = "10.42.0.0/16";
      d.Name = "domain-" + std::to_string(i);
      d.Reachability = {"30s", "2m", "10m"};
      d.Slug = "domain-" + std::to_string(i);
      l.Items->push_back(std::move(d));
    }
    l.NextCursor = "cursor";
    return *encodeJson(l);
  }();
  return text;
}

void BM_CheckListPage(benchmark::State& state) {
  const std::string& in = page();
  for (auto _ : state) benchmark::DoNotOptimize(validateJson(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_CheckListPage);

void BM_DecodeListPage(benchmark::State& state) {
  const std::string& in = page();
  for (auto _ : state) {
    // A fresh list for each pass, so that no decode starts from the values or storage of the last
    // one.
    DomainList l;
    benchmark::DoNotOptimize(decodeJson(in, l));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_DecodeListPage);

void BM_EncodeListPageIndented(benchmark::State& state) {
  // Decoded once before the loop, so only the encoding is timed.
  DomainList l;
  (void)decodeJson(page(), l);
  for (auto _ : state) benchmark::DoNotOptimize(encodeJsonIndent(l));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_EncodeListPageIndented);

void BM_EncodeListPageYaml(benchmark::State& state) {
  DomainList l;
  (void)decodeJson(page(), l);
  for (auto _ : state) benchmark::DoNotOptimize(encodeYaml(l));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_EncodeListPageYaml);

void BM_DecodeFreeForm(benchmark::State& state) {
  const std::string& in = page();
  for (auto _ : state) {
    // The same bytes as BM_DecodeListPage, but into a value with no fixed fields.
    JsonValue v;
    benchmark::DoNotOptimize(decodeJson(in, v));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_DecodeFreeForm);

}  // namespace
}  // namespace ondrik::codec

BENCHMARK_MAIN();
