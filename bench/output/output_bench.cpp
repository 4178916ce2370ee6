// Reading one list page of about 1 MiB and printing it as a table, JSON and
// YAML: the path every list command takes.
//
//   output_bench [benchmark flags]
//   output_bench --write-page=PATH   writes the page used, for comparisons
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/codec/codec.h"

namespace {

using namespace ondrik;
using codec::Presence;

// The codec learns a record's layout from Desc(), which ties each member to its JSON key and says
// whether the key is required. Both statics are built on the first call and live to the end of the
// program, so the returned reference stays valid.
struct Reachability {
  std::string HeartbeatInterval;
  std::string StaleAfter;
  std::string UnreachableAfter;
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&Reachability::HeartbeatInterval>("heartbeat_interval", "HeartbeatInterval", Presence::Required),
        codec::field<&Reachability::StaleAfter>("stale_after", "StaleAfter", Presence::Required),
        codec::field<&Reachability::UnreachableAfter>("unreachable_after", "UnreachableAfter", Presence::Required),
    };
    static const codec::RecordDesc kDesc = codec::record<Reachability>("Reachability", kFields);
    return kDesc;
  }
};

// One list item. The member Reach is bound to the key "reachability"; Description and Region may
// be absent, though page() writes both for each item.
struct Domain {
  codec::Time CreatedAt;
  std::optional<std::string> Description;
  codec::Uuid Id;
  std::string MeshCidr;
  std::string Name;
  Reachability Reach;
  std::optional<std::string> Region;
  std::string Slug;
  codec::Time UpdatedAt;
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&Domain::CreatedAt>("created_at", "CreatedAt", Presence::Required),
        codec::field<&Domain::Description>("description", "Description", Presence::Optional),
        codec::field<&Domain::Id>("id", "Id", Presence::Required),
        codec::field<&Domain::MeshCidr>("mesh_cidr", "MeshCidr", Presence::Required),
        codec::field<&Domain::Name>("name", "Name", Presence::Required),
        codec::field<&Domain::Reach>("reachability", "Reachability", Presence::Required),
        codec::field<&Domain::Region>("region", "Region", Presence::Optional),
        codec::field<&Domain::Slug>("slug", "Slug", Presence::Required),
        codec::field<&Domain::UpdatedAt>("updated_at", "UpdatedAt", Presence::Required),
    };
    static const codec::RecordDesc kDesc = codec::record<Domain>("Domain", kFields);
    return kDesc;
  }
};

// Items is a required key held in an optional, so code that takes a list from elsewhere tests it
// before use, as Rows() does.
struct DomainList {
  std::optional<std::string> EmptyReason;
  std::optional<std::vector<Domain>> Items;
  std::optional<std::string> NextCursor;
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&DomainList::EmptyReason>("empty_reason", "EmptyReason", Presence::Optional),
        codec::field<&DomainList::Items>("items", "Items", Presence::Required),
        codec::field<&DomainList::NextCursor>("next_cursor", "NextCursor", Presence::Optional),
    };
    static const codec::RecordDesc kDesc = codec::record<DomainList>("DomainList", kFields);
    return kDesc;
  }
};

// What the benchmarks render for a whole page: Desc() describes the list to the codec as an
// embedded field, while Headers() and Rows() give its table form.
struct domainListPayload final : output::TableRenderer {
  DomainList List;
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&domainListPayload::List>("", "DomainList", Presence::Required).embedded(),
    };
    static const codec::RecordDesc kDesc = codec::record<domainListPayload>("domainListPayload", kFields);
    return kDesc;
  }
  // The order here must match the cells that Rows() pushes; DISPLAY_NAME is filled from Name.
  std::vector<std::string> Headers() const override { return {"ID", "SLUG", "DISPLAY_NAME", "CREATED_AT"}; }
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    // A list without Items gives a table with no rows.
    if (!List.Items) return rows;
    rows.reserve(List.Items->size());
    for (const auto& d : *List.Items) {
      // Whole seconds in UTC, as the tables print times.
      const codec::Time t(d.CreatedAt.unixSeconds());
      rows.push_back({d.Id.str(), d.Slug, d.Name, t.str()});
    }
    return rows;
  }
};

// A page of Domains just under the 1 MiB read limit.
const std::string& page() {
  // Built on the first call and shared afterwards, so each benchmark reads the same bytes.
  static const std::string kPage = [] {
    // The tail closes the array and the object. Its length is counted in the size check below, so
    // there is room for it whenever the loop stops.
    constexpr std::string_view tail = R"(],"next_cursor":"eyJvZmZzZXQiOjQwOTZ9"})";
    std::string out = R"({"items":[)";
    std::string next;
    for (int i = 0;; ++i) {
      char id[40];
      // The last group is twelve hex digits, zero-padded and different for each item: i = 1 gives
      // 0x100000 + 7919, printed as 000000101eef.
      std::snprintf(id, sizeof id, "0190a1b2-c3d4-7e5f-8a9b-%012x", 0x100000 + i * 7919);
      char item[1024];
      std::snprintf(item, sizeof item,
                    R"({"created_at":"2026-0%d-1%dT11:41:%02d.%06dZ","description":"Tenant %d of the eu-west )"
                    R"(fleet; owns the edge meshes of plant <%d> & its sites","id":"%s","mesh_cidr":"10.%d.%d.0/24",)"
                    R"("name":"Domain número %d","reachability":{"heartbeat_interval":"30s","stale_after":"2m",)"
                    R"("unreachable_after":"10m"},"region":"eu-west-%d","slug":"tenant-%d-edge",)"
                    R"("updated_at":"2026-06-19T13:41:%02d+02:00"})",
                    1 + i % 9, i % 10, i % 60, (i * 37) % 1000000, i, i, id, (i / 256) % 256, i % 256, i, i % 3,
                    i, i % 60);
      next.clear();
      // The comma belongs to the item it precedes, so the size check counts it and none is left
      // dangling before the tail.
      if (i > 0) next.push_back(',');
      next.append(item);
      // The loop's only exit: an item that would take the finished page over the limit is dropped
      // whole. A page of exactly kBodyLimit bytes is still allowed.
      if (out.size() + next.size() + tail.size() > output::kBodyLimit) {
        out += tail;
        break;
      }
      out += next;
    }
    return out;
  }();
  return kPage;
}

// The Domain family's reader, as `domain list` reads its pages.
constexpr commands::BodyReader readDomainBody{"domain"};
constexpr std::string_view kPath = "domain list";

// Copies the page into a response like the server's. Callers do this before their timed loop, so
// the copy is not measured.
httpx::Response pageResponse() {
  httpx::Response r;
  r.status = 200;
  r.header.set("Content-Type", "application/json");
  r.body = page();
  return r;
}

domainListPayload decodedPage() {
  auto rec = readDomainBody.read<DomainList>(kPath, pageResponse(), 200);
  // Two layers to check: the read itself may fail, and what it returns may hold no record.
  // Stopping here lets the benchmarks use the list without testing it again.
  if (!rec || !*rec) {
    std::cerr << "page does not decode\n";
    std::abort();
  }
  domainListPayload p;
  p.List = std::move(**rec);
  return p;
}

// Times the commands' reader on a ready response, which includes destroying the decoded record on
// each pass.
void BM_DecodePage(benchmark::State& state) {
  const httpx::Response resp = pageResponse();
  for (auto _ : state) {
    auto rec = readDomainBody.read<DomainList>(kPath, resp, 200);
    benchmark::DoNotOptimize(rec);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

// Times one format from writer to finished string. The payload is decoded once up front; the
// stream and the writer are new on each pass, so output does not pile up and their construction is
// part of the figure.
void renderBench(benchmark::State& state, output::Format f) {
  const domainListPayload p = decodedPage();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    auto w = output::NewWriter(f, out);
    if (!w->Render(p)) state.SkipWithError("render failed");
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  // The size of the last pass's output. The rate below it uses the page's JSON size instead, which
  // puts all formats on the same scale.
  state.counters["out_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}

// The encoders alone, without the stream: the page's JSON bytes per second,
// and the bytes printed (handed on and counted).
void encodeBench(benchmark::State& state, output::Format f) {
  const domainListPayload p = decodedPage();
  const output::Renderable r(p);
  std::size_t bytes = 0;
  // Stands in for the stream: it adds up the lengths and drops the text, so no buffer growth
  // enters the encoders' time.
  struct Counted final : codec::TextSink {
    std::size_t size = 0;
    Result<void> put(std::string_view text) override {
      size += text.size();
      benchmark::DoNotOptimize(text.data());
      return ok();
    }
  };
  for (auto _ : state) {
    Counted sink;
    // Any format other than FormatJSON is encoded as YAML, so callers should pass only those two.
    auto done = f == output::FormatJSON ? r.json(sink) : r.yaml(sink);
    if (!done) state.SkipWithError("encode failed");
    // The sink ends with the pass, so its count is copied out for the counter.
    bytes = sink.size;
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}

void BM_EncodeJSON(benchmark::State& state) { encodeBench(state, output::FormatJSON); }
void BM_EncodeYAML(benchmark::State& state) { encodeBench(state, output::FormatYAML); }
BENCHMARK(BM_EncodeJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeYAML)->Unit(benchmark::kMillisecond);

// One record, as `get` prints it: what a single-record command pays.
void renderOneBench(benchmark::State& state, output::Format f) {
  // This local hides the function page() for the rest of the body. It must outlive the reference
  // taken from it below.
  const domainListPayload page = decodedPage();
  const Domain& one = page.List.Items->front();
  // No byte rate is set here, since a single record is printed and the page's size would say
  // nothing about it.
  for (auto _ : state) {
    std::ostringstream out;
    auto w = output::NewWriter(f, out);
    if (!w->Render(one)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
}

void BM_RenderJSONOne(benchmark::State& state) { renderOneBench(state, output::FormatJSON); }
void BM_RenderYAMLOne(benchmark::State& state) { renderOneBench(state, output::FormatYAML); }
BENCHMARK(BM_RenderJSONOne);
BENCHMARK(BM_RenderYAMLOne);

// The text format is the one with a table, so this run also covers the conversion of each creation
// time.
void BM_RenderText(benchmark::State& state) { renderBench(state, output::FormatText); }
void BM_RenderJSON(benchmark::State& state) { renderBench(state, output::FormatJSON); }
void BM_RenderYAML(benchmark::State& state) { renderBench(state, output::FormatYAML); }
BENCHMARK(BM_RenderText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderYAML)->Unit(benchmark::kMillisecond);

// Read and print as a list command does, end to end.
void BM_ReadAndPrintText(benchmark::State& state) {
  const httpx::Response resp = pageResponse();
  for (auto _ : state) {
    auto rec = readDomainBody.read<DomainList>(kPath, resp, 200);
    // The list is moved, not copied, out of the record just read, so the pass pays for one decode
    // and one rendering.
    domainListPayload p;
    p.List = std::move(**rec);
    std::ostringstream out;
    auto w = output::NewWriter(output::FormatText, out);
    if (!w->Render(p)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ReadAndPrintText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-page=";
  // Looked for before the benchmark library sees the arguments: when the flag is present, the page
  // is written and no benchmark runs.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with(kWrite)) {
      // The path is what follows the equals sign: --write-page=page.json writes page.json. Binary
      // mode keeps the bytes exactly as built.
      std::ofstream f(std::string(a.substr(kWrite.size())), std::ios::binary);
      f << page();
      // The count comes from decoding the page, so a page the reader refuses aborts here rather
      // than passing as good.
      std::cout << "items: " << decodedPage().List.Items->size() << ", bytes: " << page().size() << "\n";
      // A path that cannot be opened leaves the stream failed, and the exit status is 1.
      return f ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is a mistake and ends
  // the run before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
