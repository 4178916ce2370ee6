// Command-line flags: typed values, their parsing from text and their
// display in help. A FlagSet holds the flags one command declares, either
// local or persistent (inherited by every command below it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik::cli {

using Duration = std::chrono::nanoseconds;

enum class FlagKind {
  String,
  Bool,
  Int,
  Int64,
  Float64,
  Duration,
  StringSlice,  // each occurrence split as one CSV record; occurrences accumulate
  StringArray,  // each occurrence is one value, never split
};

// What a flag's value is, beyond the parser's type: declared with the flag,
// so that whoever reads the tree (checks, the test kit) knows it without
// reading the help. A flag declared without one has its type's kind (Text,
// Bool, Number, Duration, List).
enum class ValueKind {
  Text,
  Bool,
  Number,
  Duration,
  List,        // a repeatable or comma-separated string
  Uuid,
  Time,        // RFC 3339
  Choice,      // one of the flag's choices()
  Json,        // an inline JSON document
  File,        // the path of a document read (JSON, YAML or bytes)
  OutputFile,  // the path of a file written
  Secret,      // the value itself is a credential
  SecretFile,  // the path of a file holding a credential
  SecretAtFile,  // "@<path>" of a file holding a credential
  Pairs,         // key=value pairs
  SecretPairs,   // key=value pairs whose values are credentials
  Url,
  Cidr,
  Email,
  IdentityRef,  // "user:<uuid>" or "service:<uuid>"
};

// When a flag's value is checked by its kind (a UUID, a time) before the
// command's run.
enum class KindCheck {
  WhenGiven,     // once given, an empty value too
  WhenNotEmpty,  // only a value that is not empty: an empty one means "not given"
  ByRun,         // never: the run reads it in words of its own, or sends it as typed
};

// One flag with its current value. Its address is stable for the life of the
// command that declares it, so run functions may keep references to values.
class Flag {
 public:
  Flag(FlagKind kind, std::string name, std::string usage);

  FlagKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // 'h' for the help flag, else '\0'
  const std::string& usage() const { return usage_; }
  // Replaces the help text; declarations that add a rule to a flag say so here.
  void setUsage(std::string usage) { usage_ = std::move(usage); }

  ValueKind valueKind() const { return valueKind_; }
  // A choice flag's values, in the order its declaration lists them.
  const std::vector<std::string>& choices() const { return choices_; }
  void setChoices(std::vector<std::string> values) {
    valueKind_ = ValueKind::Choice;
    choices_ = std::move(values);
  }
  KindCheck kindCheck() const { return kindCheck_; }
  void setKindCheck(KindCheck check) { kindCheck_ = check; }
  // Declared required, whoever checks it (the parser or the run).
  bool required() const { return required_; }
  void setRequired() { required_ = true; }

  // True once the flag appeared on the command line, whatever its value.
  bool changed() const { return changed_; }
  // True for flags that need no value (`--yes`, `-y`).
  bool isBool() const { return kind_ == FlagKind::Bool; }
  // Slice and array flags may be given more than once.
  bool repeatable() const { return kind_ == FlagKind::StringSlice || kind_ == FlagKind::StringArray; }

  // The parser's type word: "string", "bool", "int", "int64", "float64",
  // "duration", "stringSlice", "stringArray".
  std::string_view typeName() const;
  // The default in display form ("text", "1h30m0s", "[a,b]").
  const std::string& defValue() const { return defValue_; }

  // Sets the value from command-line text; marks the flag changed. The error is
  // the bare parse error ("strconv.ParseInt: parsing \"x\": invalid syntax");
  // the parser puts the `invalid argument ... flag:` context in front.
  Result<void> set(std::string_view text);

  // The value of a string or boolean flag, for the tree's own reading of a
  // flag by name (Command::getString, getBool, -h); calling the wrong one for
  // the kind is a bug. Commands read their flags through the handles.
  const std::string& stringValue() const { return str_; }
  bool boolValue() const { return b_; }

 private:
  friend class FlagSet;
  FlagKind kind_;
  ValueKind valueKind_;
  KindCheck kindCheck_ = KindCheck::WhenGiven;
  bool required_ = false;
  bool changed_ = false;
  char shorthand_ = '\0';
  std::string name_;
  std::string usage_;
  std::string defValue_;
  std::vector<std::string> choices_;
  // Only the member of the flag's kind is used.
  std::string str_;
  bool b_ = false;
  int i_ = 0;
  int64_t i64_ = 0;
  double f_ = 0;
  Duration d_{0};
  std::vector<std::string> list_;
};

// A declared flag as its command's run function holds it: the flag's name,
// its current value and whether it was given, so a name is spelled once.
// Copies are cheap and stay valid as long as the declaring command lives.
template <class T>
class FlagRef {
 public:
  FlagRef(Flag& flag, T& value) : flag_(&flag), value_(&value) {}

  const T& value() const { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }
  // True once the flag appeared on the command line, whatever its value.
  bool given() const { return flag_->changed(); }
  const std::string& name() const { return flag_->name(); }
  Flag& flag() const { return *flag_; }

 private:
  Flag* flag_;
  T* value_;
};

using StringFlag = FlagRef<std::string>;
using BoolFlag = FlagRef<bool>;
using IntFlag = FlagRef<int>;
using Int64Flag = FlagRef<int64_t>;
using Float64Flag = FlagRef<double>;
using DurationFlag = FlagRef<Duration>;
using ListFlag = FlagRef<std::vector<std::string>>;  // string slices and arrays

// A flag named in a check or a group: a declared flag or its name.
class FlagName {
 public:
  FlagName(std::string_view name) : name_(name) {}  // NOLINT(google-explicit-constructor)
  FlagName(const char* name) : name_(name) {}       // NOLINT(google-explicit-constructor)
  template <class T>
  FlagName(const FlagRef<T>& flag) : name_(flag.name()) {}  // NOLINT(google-explicit-constructor)
  std::string_view str() const { return name_; }

 private:
  std::string_view name_;
};

// The flags one command declares in one scope (local or persistent).
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  StringFlag addString(std::string_view name, std::string def, std::string_view usage,
                       ValueKind kind = ValueKind::Text);
  BoolFlag addBool(std::string_view name, bool def, std::string_view usage);
  IntFlag addInt(std::string_view name, int def, std::string_view usage);
  Int64Flag addInt64(std::string_view name, int64_t def, std::string_view usage);
  Float64Flag addFloat64(std::string_view name, double def, std::string_view usage);
  DurationFlag addDuration(std::string_view name, Duration def, std::string_view usage);
  ListFlag addStringSlice(std::string_view name, std::vector<std::string> def, std::string_view usage,
                          ValueKind kind = ValueKind::List);
  ListFlag addStringArray(std::string_view name, std::vector<std::string> def, std::string_view usage,
                          ValueKind kind = ValueKind::List);

  // The flag of that name or shorthand in this set, or null.
  Flag* lookup(std::string_view name) const;
  Flag* lookupShorthand(char c) const;

  // Flags in declaration order.
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

 private:
  friend class Command;
  // -h/--help, which the command tree adds to every command: the one flag
  // with a one-letter form.
  BoolFlag addHelp(std::string_view usage);
  Flag& add(FlagKind kind, std::string_view name, std::string_view usage);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Go-style parsing of a duration ("1h30m", "500ms", "-1.5h"; units ns us µs
// ms s m h). Errors: `time: invalid duration "x"`, `time: unknown unit "d"
// in duration "1d"`, `time: missing unit in duration "10"`.
Result<Duration> parseDuration(std::string_view s);
// Go-style text of a duration: "1h30m0s", "500ms", "1.5µs", "0s".
std::string formatDuration(Duration d);

// Go strconv-style parsing with Go's error texts
// (`strconv.ParseInt: parsing "x": invalid syntax`, `...: value out of range`).
// Integers accept Go's base prefixes (0x, 0o, 0b, leading 0) and underscores.
Result<int64_t> parseInt(std::string_view s, int bitSize = 64);
Result<bool> parseBool(std::string_view s);
Result<double> parseFloat(std::string_view s);

}  // namespace ondrik::cli
