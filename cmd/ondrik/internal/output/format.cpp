/*
 * Maps the --output value to a format and the format to the writer that renders it, and holds
 * helpers the writers share. A name passes through ParseFormat to a Format, and NewWriter builds
 * the matching writer over the caller's stream, which must outlive it. Table payloads described by
 * tablePayload and text sent through writeAll meet the same writers further down.
 */
#include "cmd/ondrik/internal/output/format.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ostream>

#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/json.h"
#include "cmd/ondrik/internal/output/text.h"
#include "cmd/ondrik/internal/output/yaml.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"

namespace ondrik::output {

std::string String(Format f) {
  switch (f) {
    case FormatText: return "text";
    case FormatJSON: return "json";
    case FormatYAML: return "yaml";
  }
  return "unknown";
}

// Surrounding space and letter case do not matter, so " JSON " gives FormatJSON. An empty value
// matches no name and fails, and the error quotes the input as it was typed.
Result<Format> ParseFormat(std::string_view raw) {
  // Only ASCII letters can lower-case into one of the names.
  const std::string v = ascii::lower(ondrik::trimSpace(raw));
  if (v == "json") return FormatJSON;
  if (v == "text") return FormatText;
  if (v == "yaml") return FormatYAML;
  return failf("unknown output format {}; expected text|json|yaml", quote(raw));
}

std::string typeName(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && d != nullptr) ? std::string(d) : std::string(t.name());
  // The name was copied above, so the demangled buffer can go; after a failed demangling it is
  // null, which free accepts.
  std::free(d);
  // Every occurrence goes, also inside template arguments: "ondrik::output::Row" becomes
  // "output::Row", and the loop below makes it "output.Row".
  for (std::string_view drop : {"ondrik::", "(anonymous namespace)::"}) {
    for (auto p = name.find(drop); p != std::string::npos; p = name.find(drop)) name.erase(p, drop.size());
  }
  for (auto p = name.find("::"); p != std::string::npos; p = name.find("::", p + 1)) name.replace(p, 2, 1, '.');
  return name;
}

std::unique_ptr<Writer> NewWriter(output::Format format, std::ostream& out) {
  switch (format) {
    case FormatJSON: return std::make_unique<jsonWriter>(out);
    case FormatYAML: return std::make_unique<yamlWriter>(out);
    default: return std::make_unique<textWriter>(out);
  }
}

namespace detail {

const codec::RecordDesc& tablePayload::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&tablePayload::Headers>("headers", "Headers", codec::Presence::Required).yamlKey("headers"),
      codec::field<&tablePayload::Rows>("rows", "Rows", codec::Presence::Required).yamlKey("rows"),
  };
  static const codec::RecordDesc kDesc = codec::record<tablePayload>("tablePayload", kFields);
  return kDesc;
}

Result<void> writeAll(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered bytes may fail only when flushed, so the stream is tested after the flush. An empty
  // text still flushes and reports an earlier failure, which PendingBytes::writeTo relies on.
  out.flush();
  if (!out) return failf("output: write failed");
  return ok();
}

}  // namespace detail
}  // namespace ondrik::output
