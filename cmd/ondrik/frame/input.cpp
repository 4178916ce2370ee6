#include "cmd/ondrik/frame/input.h"

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ext/stdio_sync_filebuf.h>
#include <string>
#include <utility>

#include "internal/platform/core/ascii.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::commands {
namespace {

Error labelled(const InputSpec& spec, const Error& cause) {
  if (spec.fault == Fault::InputValidation) return faultError(spec.fault, fmt::format("{}: {}", spec.label, cause.text()));
  return wrap(cause, spec.label);
}

// The descriptor under a stream's buffer: std::cin's (kept in step with
// stdio or not) and that of any stream over a descriptor's file buffer; -1
// for a stream with none, which then reads as a closed descriptor does.
int descriptorOf(const std::istream& in) {
  std::streambuf* buf = in.rdbuf();
  if (auto* synced = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(buf)) return ::fileno(synced->file());
  if (auto* file = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(buf)) return file->fd();
  return -1;
}

// Standard input is read through its descriptor, so that a read error is
// seen as one (a stream only ends) and the wait for input ends with the run.
Result<std::string> readStandardInput(const Context& ctx, std::istream& in, std::size_t cap) {
  return fsx::read(ctx, fsx::Source::descriptor(descriptorOf(in), "stdin"),
                   {.limit = cap, .accept = fsx::Accept::Anything});
}

// "--<flag>: <op>: <reason>" for a secret file that could not be read: the
// path is the flag's text after "@", which may be a secret typed there, so
// neither it nor the content is named. The cause stays in the chain.
Error secretFileError(std::string_view flag, const Error& cause) {
  const ErrorNode* innermost = cause.node();
  while (innermost->cause() != nullptr) innermost = innermost->cause().get();
  if (const auto* p = dynamic_cast<const fsx::PathError*>(innermost)) {
    return wrapWithText(cause, fmt::format("--{}: {}: {}", flag, p->op(), p->reason()));
  }
  return wrapWithText(cause, fmt::format("--{}: read: {}", flag, innermost->text()));
}

}  // namespace

Result<std::string> readNamedInput(const Context& ctx, std::istream& in, std::string_view pathOrDash,
                                   const InputSpec& spec) {
  if (pathOrDash != "-") return readNamedFile(ctx, pathOrDash, spec);
  auto bytes = readStandardInput(ctx, in, spec.cap);
  if (!bytes.has_value()) return fail(labelled(spec, bytes.error()));
  return std::move(*bytes);
}

Result<std::string> readNamedInput(const VerbRun& r, std::string_view pathOrDash, const InputSpec& spec) {
  return readNamedInput(r.ctx(), r.deps().Stdin, pathOrDash, spec);
}

Result<codec::Nullable<codec::JsonObject>> parseJSONObject(std::string_view text, std::string_view what, Fault fault) {
  codec::Nullable<codec::JsonObject> obj;
  if (auto r = codec::decodeJson(text, obj); !r.has_value())
    return fail(faultError(fault, fmt::format("{}: {}", what, r.error().text())));
  return obj;
}

Result<std::string> readNamedFile(const Context& ctx, std::string_view path, const InputSpec& spec) {
  auto bytes = fsx::read(ctx, fsx::Source::file(std::string(path)), {.limit = spec.cap});
  if (!bytes.has_value()) return fail(labelled(spec, bytes.error()));
  return std::move(*bytes);
}

Result<std::string> readSecretFile(const Context& ctx, std::string_view flag, std::string_view path) {
  auto read = readNamedFile(ctx, path, {flag, kSecretInputCap});
  if (!read.has_value()) return fail(secretFileError(flag, read.error()));
  std::string text = std::move(*read);
  text.erase(ascii::trimRightBlankOrBreak(text).size());
  if (text.empty()) return failf("--{}: file is empty", flag);
  return text;
}

Result<std::map<std::string, std::string>> parseKeyValuePairs(const std::vector<std::string>& items) {
  std::map<std::string, std::string> pairs;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos)
      return fail(NewInputValidationError("--key-value item {}: expected key=value", i + 1));
    pairs.insert_or_assign(item.substr(0, eq), item.substr(eq + 1));
  }
  return pairs;
}

}  // namespace ondrik::commands
