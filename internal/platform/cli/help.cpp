// Generated help and usage text.
#include <algorithm>
#include <ostream>

#include "internal/platform/cli/command.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::cli {
namespace {

// Works in place; a string of nothing but blanks ends up empty, and the empty() test must come
// first because back() on an empty string is undefined.
void trimRight(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
}

// Compares the default's text with the zero value of the flag's kind. flagUsages adds a "(default
// ...)" note only when this is false, so a kind that the switch doesn't know gets the note.
bool defaultIsZero(const Flag& f) {
  const std::string& d = f.defValue();
  switch (f.kind()) {
    case FlagKind::Bool: return d == "false";
    case FlagKind::Duration: return d == "0" || d == "0s";
    case FlagKind::Int:
    case FlagKind::Int64:
    case FlagKind::Float64: return d == "0";
    case FlagKind::String: return d.empty();
    case FlagKind::StringSlice:
    case FlagKind::StringArray: return d == "[]";
  }
  return false;
}

// The placeholder word after the flag name: a `quoted` word of the usage
// text, or a word for the value's type.
std::string varName(const Flag& f, std::string& usage) {
  usage = f.usage();
  const size_t a = usage.find('`');
  if (a != std::string::npos) {
    const size_t b = usage.find('`', a + 1);
    if (b != std::string::npos) {
      std::string name = usage.substr(a + 1, b - a - 1);
      // Drops the two backquotes and keeps the word: "write to `file` now" gives the name "file"
      // and the usage "write to file now". A single backquote stays in the text and names nothing.
      usage = usage.substr(0, a) + name + usage.substr(b + 1);
      return name;
    }
  }
  switch (f.kind()) {
    case FlagKind::Bool: return "";
    case FlagKind::Float64: return "float";
    case FlagKind::Int64: return "int";
    case FlagKind::StringSlice: return "strings";
    default: return std::string(f.typeName());
  }
}

// Takes the list by value because the sort reorders it. One pass builds the left column and finds
// its widest entry, a second pads and joins; the padding can't be known any earlier.
std::string flagUsages(std::vector<Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  struct Line {
    std::string head, tail;
  };
  std::vector<Line> lines;
  size_t maxHead = 0;
  for (const Flag* f : flags) {
    Line l;
    if (f->shorthand() != '\0') {
      l.head = "  -";
      l.head += f->shorthand();
      l.head += ", --";
    } else {
      // Six blanks stand in for the width of "  -h, ", so long names line up with or without a
      // shorthand.
      l.head = "      --";
    }
    l.head += f->name();
    std::string usage;
    const std::string var = varName(*f, usage);
    if (!var.empty()) {
      l.head += ' ';
      l.head += var;
    }
    l.tail = std::move(usage);
    if (!defaultIsZero(*f)) {
      l.tail += " (default ";
      l.tail += f->kind() == FlagKind::String ? quote(f->defValue()) : f->defValue();
      l.tail += ')';
    }
    maxHead = std::max(maxHead, l.head.size());
    lines.push_back(std::move(l));
  }
  std::string out;
  // With a widest head of 20, usage texts start after 23 characters, and a head of 12 gets 11
  // blanks.
  const std::string indent(maxHead + 3, ' ');
  for (const auto& l : lines) {
    out += l.head;
    out.append(maxHead - l.head.size() + 3, ' ');
    // Continuation lines of a usage text line up with its first line.
    for (char c : l.tail) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  // Callers add their own line breaks, so the last newline goes.
  trimRight(out);
  return out;
}

}  // namespace

std::string Command::useLine() const {
  std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
  if (disableFlagsInUseLine) return line;
  // A use text that already places "[flags]" itself doesn't get a second one.
  if ((!ownFlags().empty() || !inheritedFlags().empty()) && line.find("[flags]") == std::string::npos)
    line += " [flags]";
  return line;
}

std::string Command::usageString() {
  // Has to run before ownFlags() is read below, or the help flag could be absent from the list.
  ensureHelpFlag();
  std::vector<const Command*> listed;
  for (const auto& c : children_)
    if (c->isAvailable() || c->isHelpCommand_) listed.push_back(c.get());
  std::sort(listed.begin(), listed.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  // The help command is listed but doesn't count here: with no other child available, the whole
  // command section is left out.
  const bool hasAvailableSubs =
      std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->isAvailable(); });

  std::string u = "Usage:";
  if (runnable()) u += "\n  " + useLine();
  if (hasAvailableSubs) {
    u += "\n  " + commandPath() + " [command]";
    // Names are padded to at least 11 characters plus one blank, so "get" is followed by 9 blanks.
    size_t pad = 11;
    for (const Command* c : listed) pad = std::max(pad, c->name().size());
    u += "\n\nAvailable Commands:";
    for (const Command* c : listed) {
      u += "\n  ";
      u += c->name();
      u.append(pad - c->name().size() + 1, ' ');
      u += c->shortHelp;
    }
    // A last command with an empty short help would otherwise leave its padding at the end.
    trimRight(u);
  }
  const auto own = ownFlags();
  if (!own.empty()) u += "\n\nFlags:\n" + flagUsages(own);
  const auto inherited = inheritedFlags();
  if (!inherited.empty()) u += "\n\nGlobal Flags:\n" + flagUsages(inherited);
  if (hasAvailableSubs)
    u += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  u += '\n';
  return u;
}

std::string Command::helpString() {
  std::string h = longHelp.empty() ? shortHelp : longHelp;
  trimRight(h);
  if (!h.empty()) h += "\n\n";
  // A command that neither runs nor has subcommands shows its description alone.
  if (runnable() || hasSubCommands()) h += usageString();
  return h;
}

void Command::printHelp() { out() << helpString(); }

}  // namespace ondrik::cli
