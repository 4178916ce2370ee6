// Output formats and the Writer through which every result reaches the user.
//
// A payload is any value the record encoders accept (a type with
// `static const codec::RecordDesc& Desc()`, a list of records, ...). It offers
// its table to the text writer by deriving from TableRenderer; a payload with
// its own JSON or YAML form declares MarshalJSON / MarshalYAML as the record
// encoders describe them (codec.h).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"

namespace ondrik::output {

enum Format : int {
  FormatText = 0,
  FormatJSON = 1,
  FormatYAML = 2,
};

// "text", "json", "yaml"; "unknown" for any other value.
std::string String(Format f);

// The --output value: trimmed and lower-cased, then one of the three names.
Result<Format> ParseFormat(std::string_view raw);

using Row = std::vector<std::string>;

class TableRows;
class PendingBytes;

// What a payload offers to the text writer.
class TableRenderer {
 public:
  virtual ~TableRenderer() = default;
  virtual std::vector<std::string> Headers() const = 0;
  virtual std::vector<Row> Rows() const = 0;
};

// The printable name of a C++ type as error texts show it (the project
// namespace dropped, "::" written as ".").
std::string typeName(const std::type_info& t);

// A non-owning view of one payload for Writer::Render. It is made
// implicitly from the payload and must not outlive it.
class Renderable {
 public:
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Renderable>)
  Renderable(const T& v)  // NOLINT(google-explicit-constructor): Render(payload) reads best
      : obj_(&v), type_(&typeid(T)), json_(&encodeJSON<T>), yaml_(&encodeYAML<T>) {
    if constexpr (std::is_base_of_v<TableRenderer, T>) table_ = &v;
  }

  // The payload's table, or null when it offers none.
  const TableRenderer* table() const { return table_; }
  std::string typeName() const { return output::typeName(*type_); }
  // The payload's JSON with two-blank indentation and a final newline, or
  // its YAML document, handed to `sink` as it is encoded.
  Result<void> json(codec::TextSink& sink) const { return json_(obj_, sink); }
  Result<void> yaml(codec::TextSink& sink) const { return yaml_(obj_, sink); }

 private:
  template <typename T>
  static Result<void> encodeJSON(const void* p, codec::TextSink& sink) {
    return codec::encodeJsonIndentTo(*static_cast<const T*>(p), sink);
  }
  template <typename T>
  static Result<void> encodeYAML(const void* p, codec::TextSink& sink) {
    return codec::encodeYamlTo(*static_cast<const T*>(p), sink);
  }

  const void* obj_;
  const std::type_info* type_;
  const TableRenderer* table_ = nullptr;
  Result<void> (*json_)(const void*, codec::TextSink&);
  Result<void> (*yaml_)(const void*, codec::TextSink&);
};

// The output sink chosen by --output. Writers hold no state beyond their
// stream, so one writer renders any number of payloads.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual output::Format Format() const = 0;
  virtual Result<void> Render(const Renderable& payload) = 0;
  // A table gathered compactly (a long list): laid out as Render lays out a
  // payload's table, or in JSON and YAML a record of its headers and rows.
  virtual Result<void> RenderRows(const TableRows& table) = 0;
  // A document the caller encoded in this writer's format while a long list
  // arrived, written as it stands.
  virtual Result<void> RenderPending(const PendingBytes& doc) = 0;
};

// A JSON writer for FormatJSON, a YAML writer for FormatYAML, a text writer
// for every other value; all over `out`.
std::unique_ptr<Writer> NewWriter(output::Format format, std::ostream& out);

namespace detail {
// Writes `text` to `out` and reports a failed stream.
Result<void> writeAll(std::ostream& out, std::string_view text);

// A document to `out` piece by piece, as writeAll writes each.
class StreamSink final : public codec::TextSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  Result<void> put(std::string_view text) override { return writeAll(out_, text); }

 private:
  std::ostream& out_;
};
}  // namespace detail

}  // namespace ondrik::output
