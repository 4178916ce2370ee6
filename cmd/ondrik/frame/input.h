// Inputs that a flag names rather than holds: a path or "-" for standard
// input, and the JSON-object flags. Each family passes its own wording.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "internal/platform/codec/values.h"

namespace ondrik::commands {

// Documents and payloads; tokens and secrets.
inline constexpr std::size_t kDocumentInputCap = 1048576;
inline constexpr std::size_t kSecretInputCap = 65536;

struct InputSpec {
  std::string_view label;  // put in front of every failure: "--revision-yaml"
  std::size_t cap = kDocumentInputCap;
  Fault fault = Fault::Plain;
};

// What `pathOrDash` names: "-" reads `in`; anything else is a path. Regular
// files and pipes (a FIFO, process substitution, /dev/stdin from a pipe) are
// read to their end, up to `spec.cap` bytes; more fails ("<label>: read
// <path|stdin>: input exceeds the N-byte limit") rather than being cut.
// Directories, devices and sockets are refused at once ("<label>: read
// <path>: not a regular file or pipe"). `in` is read through its
// descriptor (std::cin's is 0, and a stream without one reads as a closed
// descriptor), whatever it is; a read error there fails ("<label>: read
// stdin: bad file descriptor"). Every wait for input ends
// when `ctx` is cancelled ("<label>: read <path|stdin>: context canceled").
// The content never appears in an error.
[[nodiscard]] Result<std::string> readNamedInput(const Context& ctx, std::istream& in, std::string_view pathOrDash,
                                                 const InputSpec& spec);
// The same with the run's context and standard input.
[[nodiscard]] Result<std::string> readNamedInput(const VerbRun& r, std::string_view pathOrDash, const InputSpec& spec);

// A flag's text as exactly one JSON value that is an object or null: null
// stays null (distinct from {}), a repeated key keeps its last value.
// Anything else fails as "<what>: <cause>" with the family's fault.
[[nodiscard]] Result<codec::Nullable<codec::JsonObject>> parseJSONObject(std::string_view text, std::string_view what,
                                                                         Fault fault);

// A path alone, never standard input ("-" is a file of that name), read as
// readNamedInput reads one.
[[nodiscard]] Result<std::string> readNamedFile(const Context& ctx, std::string_view path, const InputSpec& spec);

// A secret kept in the file that a flag names ("--client-secret @<path>"):
// read as above up to kSecretInputCap, trailing blanks, tabs, carriage
// returns and line feeds removed. Failures name the flag and the cause
// only, never the path (a secret typed after "@" by mistake) nor the
// content: "--<flag>: open: no such file or directory", "--<flag>: read:
// not a regular file", "--<flag>: file is empty".
[[nodiscard]] Result<std::string> readSecretFile(const Context& ctx, std::string_view flag, std::string_view path);

// --key-value items: each split at its first "=", key and value kept exactly
// (either may be empty); a later key replaces an earlier one. An item
// without "=" is an input-validation error naming its place among the items
// ("--key-value item 2: expected key=value"), never its text, which may be
// secret material.
[[nodiscard]] Result<std::map<std::string, std::string>> parseKeyValuePairs(const std::vector<std::string>& items);

}  // namespace ondrik::commands
