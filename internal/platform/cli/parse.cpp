/*
 * Turns a command line into a command, its flag values and its positional words. findCommand walks
 * down from the root, taking out one command word per level, and parseFlags sets the flags of a
 * given command and collects the rest. The search has to know which words are flag values before
 * anything is parsed, so its helpers share valueInNext, which asks the command reached so far
 * about its flags. Words are passed around as views into the argument list, which must outlive
 * them.
 */
#include "internal/platform/cli/parse.h"

#include <optional>

#include "internal/platform/core/strfmt.h"

namespace ondrik::cli {
namespace {

// An unknown name gives false, so valueInNext treats the word after an unknown flag as its value.
bool takesNoValue(Command& c, std::string_view name) {
  const Flag* f = c.flag(name);
  return f != nullptr && f->isBool();
}

bool shortTakesNoValue(Command& c, char ch) {
  const Flag* f = c.flagByShorthand(ch);
  return f != nullptr && f->isBool();
}

// True when `s` is a flag whose value is the next argument.
bool valueInNext(Command& c, std::string_view s) {
  if (s.find('=') != std::string_view::npos) return false;
  if (s.size() > 2 && s.starts_with("--")) return !takesNoValue(c, s.substr(2));
  if (s.size() == 2 && s[0] == '-' && s[1] != '-') return !shortTakesNoValue(c, s[1]);
  return false;
}

// Removes the first word equal to `x` that is not a flag's value. It must skip values just as
// stripFlags does: in "--out get get", where --out takes a value, the second "get" is the command
// and the first has to stay.
Args argsMinusFirst(const Args& args, Command& c, std::string_view x) {
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (valueInNext(c, s)) {
      ++pos;
      continue;
    }
    if (!s.starts_with('-') && s == x) {
      Args out;
      out.reserve(args.size() - 1);
      out.insert(out.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

// The error names the flag in both forms when it has a shorthand, as in: invalid argument "x" for
// "-h, --help" flag, followed by the cause.
Result<void> setFlag(Flag& f, std::string_view value) {
  auto r = f.set(value);
  if (r.has_value()) return ok();
  std::string flagName;
  if (f.shorthand() != '\0') {
    flagName = "-";
    flagName += f.shorthand();
    flagName += ", --";
  } else {
    flagName = "--";
  }
  flagName += f.name();
  return fail(wrapWithText(r.error(), "invalid argument " + quote(value) + " for " + quote(flagName) +
                                          " flag: " + r.error().text()));
}

// The first argument that is neither a flag nor a flag's value.
std::optional<std::string_view> firstWord(const Args& args, Command& c) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // The word after "--" counts even if it starts with a dash; a closing "--" yields nothing.
    if (s == "--") return i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
    if (valueInNext(c, s)) {
      ++i;
      continue;
    }
    if (s.empty() || s[0] != '-') return s;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> stripFlags(const Args& args, Command& c) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view s = args[i];
    if (s == "--") break;
    if (valueInNext(c, s)) {
      // At most the value itself is left after this flag, so there are no more words to find.
      if (args.size() - i <= 2) break;
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

FindResult findCommand(Command& root, const Args& argv) {
  FindResult res;
  Command* cur = &root;
  Args args = argv;
  for (;;) {
    // Without the help flag in place, "-h" would look unknown and swallow the command word after
    // it.
    cur->ensureHelpFlag();
    if (cur->isCompletionRequest()) break;
    const auto words = stripFlags(args, *cur);
    if (words.empty()) break;
    Command* next = cur->findChild(words[0]);
    if (next == nullptr) break;
    // `words` holds views into the old `args`, so it must not be used after this assignment; the
    // child was looked up first for that reason.
    args = argsMinusFirst(args, *cur, words[0]);
    cur = next;
  }
  res.cmd = cur;
  // Without an argument rule, the root of a tree takes no words that name
  // no command: an empty word and a word after "--" included.
  if (!cur->args && cur->parent() == nullptr && cur->hasSubCommands()) {
    if (auto word = firstWord(args, *cur))
      res.unknown = usageError("unknown command " + quote(*word) + " for " + quote(cur->commandPath()));
  }
  res.rest = std::move(args);
  return res;
}

Result<void> parseFlags(Command& c, const Args& args, Args& positionals) {
  for (size_t i = 0; i < args.size();) {
    const std::string& s = args[i++];
    // A lone "-" and an empty argument are positional words.
    if (s.size() < 2 || s[0] != '-') {
      positionals.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the flags
        positionals.insert(positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return ok();
      }
      const std::string_view body = std::string_view(s).substr(2);
      // Rejects "---x" and "--=x", which have no usable name. The size check above ensures that
      // body[0] exists.
      if (body[0] == '-' || body[0] == '=') return failf("bad flag syntax: {}", s);
      const size_t eq = body.find('=');
      const std::string_view key = body.substr(0, eq);
      Flag* f = c.flag(key);
      if (f == nullptr) return fail(usageError(fmt::format("unknown flag: --{}", key)));
      std::string_view value;
      // In "--out=a=b" only the first "=" splits, so the value is "a=b". An explicit value wins
      // even for a boolean flag, while "--flag false" sets true and leaves "false" as a positional
      // word.
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (f->isBool()) {
        value = "true";
      } else if (i < args.size()) {
        value = args[i++];
      } else {
        return fail(usageError(fmt::format("flag needs an argument: {}", s)));
      }
      TRY(setFlag(*f, value));
      continue;
    }
    // One-letter forms, which only the boolean -h has: -h, -h=value, and
    // runs such as -hh.
    std::string_view sh = std::string_view(s).substr(1);
    while (!sh.empty()) {
      Flag* f = c.flagByShorthand(sh[0]);
      if (f == nullptr) {
        const std::string rune = quoteRune(static_cast<unsigned char>(sh[0]));
        return fail(usageError(fmt::format("unknown shorthand flag: {} in -{}", rune, sh)));
      }
      // Takes the rest of the word as the value and ends the run, so "-h=false" sets false.
      if (sh.size() > 2 && sh[1] == '=') {
        TRY(setFlag(*f, sh.substr(2)));
        break;
      }
      TRY(setFlag(*f, "true"));
      sh.remove_prefix(1);
    }
  }
  return ok();
}

}  // namespace ondrik::cli
