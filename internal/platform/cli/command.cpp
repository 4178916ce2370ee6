/*
 * Builds a tree of commands and runs one of them from a list of words. Each node owns its children
 * and points back at its parent; lookups of flags, context and streams climb those parent links
 * until one answers. Executor::run ties the parts together: findCommand picks the node and leaves
 * the remaining words, parseFlags handles the flags among them, and the later checks ask the same
 * flag objects whether they were given. A step that fails returns its error at once, so nothing
 * after it runs.
 */
#include "internal/platform/cli/command.h"

#include <algorithm>
#include <iostream>

#include "internal/platform/cli/completion.h"
#include "internal/platform/cli/parse.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::cli {

Error usageError(std::string text) { return usageError(newError(std::move(text))); }

Error usageError(Error fault) { return Error(std::make_shared<UsageError>(std::move(fault))); }

// --- positional-argument rules -------------------------------------------

ArgsFn noArgs() {
  return [](const Command& c, const Args& a) -> Result<void> {
    if (!a.empty()) return fail(usageError("unknown command " + quote(a[0]) + " for " + quote(c.commandPath())));
    return ok();
  };
}

// `n` is captured by value because the returned rule outlives this call.
ArgsFn exactArgs(int n) {
  return [n](const Command&, const Args& a) -> Result<void> {
    if (static_cast<int>(a.size()) != n) return failf("accepts {} arg(s), received {}", n, a.size());
    return ok();
  };
}

// --- declaration ---------------------------------------------------------

Command::Command(std::string use_, std::string shortHelp_, std::string longHelp_)
    : use(std::move(use_)), shortHelp(std::move(shortHelp_)), longHelp(std::move(longHelp_)) {}

// The callbacks run in the destructor's body, before any member is destroyed, so children and
// flags still exist when they are called. A parent's callbacks therefore run before those of the
// children it owns.
Command::~Command() {
  for (auto it = onDestroy_.rbegin(); it != onDestroy_.rend(); ++it) (*it)();
}

// `child` must not be null. The returned reference survives later additions, since a growing
// vector moves the owning pointers and not the commands.
Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Flag* Command::flag(std::string_view n) const {
  if (Flag* f = local_.lookup(n)) return f;
  if (Flag* f = persistent_.lookup(n)) return f;
  // Only persistent flags are looked up here, so a parent's local flags stay invisible to its
  // subcommands.
  for (const Command* p = parent_; p != nullptr; p = p->parent_)
    if (Flag* f = p->persistent_.lookup(n)) return f;
  return nullptr;
}

// Only the local help flag has a one-letter form.
Flag* Command::flagByShorthand(char c) const { return local_.lookupShorthand(c); }

bool Command::changed(std::string_view n) const {
  const Flag* f = flag(n);
  return f != nullptr && f->changed();
}

namespace {

// On success the pointer is never null. A flag of another kind is an error, not converted, so the
// getters below can read the value directly.
Result<const Flag*> typedFlag(const Command& c, std::string_view n, FlagKind kind, std::string_view kindName) {
  const Flag* f = c.flag(n);
  if (f == nullptr) return failf("flag accessed but not defined: {}", n);
  if (f->kind() != kind) return failf("trying to get {} value of flag of type {}", kindName, f->typeName());
  return f;
}

}  // namespace

Result<std::string> Command::getString(std::string_view n) const {
  TRY_ASSIGN(f, typedFlag(*this, n, FlagKind::String, "string"));
  return f->stringValue();
}
Result<bool> Command::getBool(std::string_view n) const {
  TRY_ASSIGN(f, typedFlag(*this, n, FlagKind::Bool, "bool"));
  return f->boolValue();
}

// Only the name is kept; it is looked up when the check runs, so the flag may be declared after
// this call.
void Command::markRequired(FlagName n) { required_.emplace_back(n.str()); }

namespace {
std::vector<std::string> toNames(std::initializer_list<FlagName> names) {
  std::vector<std::string> v;
  v.reserve(names.size());
  for (const FlagName& n : names) v.emplace_back(n.str());
  return v;
}
}  // namespace

void Command::markMutuallyExclusive(std::initializer_list<FlagName> names) {
  groups_.push_back(Group{Group::MutuallyExclusive, toNames(names)});
}
void Command::markOneRequired(std::initializer_list<FlagName> names) {
  groups_.push_back(Group{Group::OneRequired, toNames(names)});
}

void Command::declareAlternatives(std::initializer_list<FlagName> names) {
  std::vector<Alternative> set;
  for (const FlagName& n : names) set.push_back({.flag = std::string(n.str())});
  declareAlternatives(std::move(set));
}

// --- the tree ------------------------------------------------------------

std::string_view Command::name() const {
  // The result is a view into `use` and must not be kept across a change of it. With "delete <id>"
  // the blank is at 6, which gives "delete".
  std::string_view u = use;
  const size_t sp = u.find(' ');
  return sp == std::string_view::npos ? u : u.substr(0, sp);
}

std::string Command::commandPath() const {
  if (parent_ == nullptr) return std::string(name());
  std::string p = parent_->commandPath();
  p += ' ';
  p += name();
  return p;
}

std::string Command::commandPathBelowRoot() const {
  if (parent_ == nullptr) return {};
  std::string p = parent_->commandPathBelowRoot();
  // The root contributes an empty string, so the first level gets no leading blank: "domain", then
  // "domain create".
  if (!p.empty()) p += ' ';
  p += name();
  return p;
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

const Command& Command::root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// The match is exact, and the first child added wins if two share a name. Hidden children are
// found too.
Command* Command::findChild(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->name() == word) return c.get();
  }
  return nullptr;
}

// A command that only groups others counts through its children, at any depth; if all of those are
// hidden, so is the group.
bool Command::isAvailable() const {
  if (hidden || isHelpCommand_) return false;
  if (runnable()) return true;
  for (const auto& c : children_)
    if (c->isAvailable()) return true;
  return false;
}

Context Command::context() const {
  for (const Command* c = this; c != nullptr; c = c->parent_)
    if (c->ctx_) return *c->ctx_;
  return Context::background();
}

void Command::setContext(Context ctx) { ctx_ = std::move(ctx); }

std::ostream& Command::out() const {
  for (const Command* c = this; c != nullptr; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cout;
}

std::ostream& Command::err() const {
  for (const Command* c = this; c != nullptr; c = c->parent_)
    if (c->err_) return *c->err_;
  return std::cerr;
}

void Command::ensureHelpFlag() {
  // An inherited help flag counts as well, and repeated calls add nothing.
  if (flag("help") != nullptr) return;
  std::string usage = "help for ";
  usage += name().empty() ? std::string_view("this command") : name();
  local_.addHelp(usage);
}

void Command::ensureDefaultCommands() {
  if (parent_ != nullptr) return;
  // On a first call this test runs before the completion commands are added, so a root with no
  // subcommands of its own gets no help command.
  if (hasSubCommands() && findChild("help") == nullptr) {
    auto help = std::make_unique<Command>("help [command]", "Help about any command",
                                          "Help provides help for any command in the application.\n"
                                          "Simply type " +
                                              std::string(name()) + " help [path to command] for full details.");
    help->isHelpCommand_ = true;
    help->run = [](Command& c, const Args& args) -> Result<void> {
      Command& root = c.root();
      // The arguments are searched from the root, as if they had been typed without the word help.
      auto found = findCommand(root, args);
      // An unknown topic is not a failure: the note and the root's usage go to the output stream
      // and the run succeeds.
      if (found.cmd == nullptr || found.unknown) {
        std::string topic = "[";
        for (size_t i = 0; i < args.size(); ++i) {
          if (i) topic += ' ';
          topic += '`' + args[i] + '`';
        }
        topic += ']';
        c.out() << "Unknown help topic " << topic << "\n";
        root.ensureHelpFlag();
        c.out() << root.usageString();
        return ok();
      }
      // The topic has not been through Executor::run, where a command otherwise gets its help
      // flag, so it is added here for the listing.
      found.cmd->ensureHelpFlag();
      found.cmd->printHelp();
      return ok();
    };
    addCommand(std::move(help));
  }
  // Looking for one of the pair is enough, as both are added together.
  if (findChild("__complete") == nullptr) addCompletionRequestCommands(*this);
}

std::vector<Flag*> Command::ownFlags() const {
  std::vector<Flag*> v;
  for (const auto& f : local_.all()) v.push_back(f.get());
  for (const auto& f : persistent_.all())
    if (local_.lookup(f->name()) == nullptr) v.push_back(f.get());
  return v;
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> v;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    // Comparing pointers keeps a flag only if it is the one this command sees under that name; one
    // shadowed by a nearer flag is dropped.
    for (const auto& f : p->persistent_.all())
      if (flag(f->name()) == f.get()) v.push_back(f.get());
  }
  return v;
}

// --- checks after the pre-run -----------------------------------------------

// Required flags and flag groups are declared on the command that runs:
// only the root has persistent flags, and none of them takes part.
Result<void> Command::validateRequiredFlags() const {
  std::vector<std::string> missing;
  for (const auto& n : required_) {
    const Flag* f = flag(n);
    // The search in `missing` keeps a name marked twice from being reported twice.
    if (f != nullptr && !f->changed() && std::find(missing.begin(), missing.end(), n) == missing.end())
      missing.push_back(n);
  }
  if (missing.empty()) return ok();
  std::sort(missing.begin(), missing.end());
  // The outer quotes sit in the first and last pieces and the inner ones in the separator: a and b
  // give required flag(s) "a", "b" not set.
  std::string text = "required flag(s) \"";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i) text += "\", \"";
    text += missing[i];
  }
  text += "\" not set";
  return fail(newError(std::move(text)));
}

namespace {
std::string bracketList(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ' ';
    s += v[i];
  }
  s += ']';
  return s;
}
}  // namespace

Result<void> Command::validateFlagGroups() const {
  struct Entry {
    Group::Kind kind;
    std::string key;  // the names joined by blanks, as declared
    std::vector<std::string> names;
  };
  std::vector<Entry> entries;
  // Every name is resolved before any rule is applied. The loops below call flag(n)->changed()
  // without a null check and rely on this.
  for (const auto& g : groups_) {
    for (const auto& n : g.names)
      if (flag(n) == nullptr) return failf("flag group: flag {} is not defined on {}", quote(n), quote(commandPath()));
    std::string key;
    for (const auto& n : g.names) {
      if (!key.empty()) key += ' ';
      key += n;
    }
    // Only the same kind with the same names in the same order is a duplicate; "a b" and "b a"
    // stay two entries.
    const bool dup =
        std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.kind == g.kind && e.key == key; });
    if (!dup) entries.push_back(Entry{g.kind, std::move(key), g.names});
  }
  // Sorting makes the error reported first independent of the order of declaration.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  for (const auto& e : entries) {
    if (e.kind != Group::OneRequired) continue;
    const bool any = std::any_of(e.names.begin(), e.names.end(), [&](const std::string& n) { return flag(n)->changed(); });
    if (!any) return failf("at least one of the flags in the group [{}] is required", e.key);
  }
  // This second pass means that a missing choice is reported before a conflict, whatever the
  // groups' names.
  for (const auto& e : entries) {
    if (e.kind != Group::MutuallyExclusive) continue;
    std::vector<std::string> set;
    for (const auto& n : e.names)
      if (flag(n)->changed()) set.push_back(n);
    if (set.size() <= 1) continue;
    std::sort(set.begin(), set.end());
    // If x, y and z exclude each other and z and x were given, the text names the group [x y z]
    // and the set flags [x z].
    return failf("if any flags in the group [{}] are set none of the others can be; {} were all set", e.key,
                 bracketList(set));
  }
  return ok();
}

// --- execution -------------------------------------------------------------

class Executor {
 public:
  static Result<void> run(Command& root, const Args& argv) {
    // This must come before the search, or "help" and the completion requests would not be found
    // on a first run.
    root.ensureDefaultCommands();
    auto found = findCommand(root, argv);
    if (found.unknown) return fail(std::move(*found.unknown));
    Command& cmd = *found.cmd;

    Args positionals;
    // The flags among these words belong to the command being completed, so they are passed on as
    // they are.
    if (cmd.isCompletionRequest_) {
      positionals = std::move(found.rest);
    } else {
      cmd.ensureHelpFlag();
      TRY(parseFlags(cmd, found.rest, positionals));
      // A command may define its own help flag of another kind, hence the isBool() test; a value
      // of false lets the run go on.
      if (const Flag* h = cmd.flag("help"); h != nullptr && h->isBool() && h->boolValue()) {
        cmd.printHelp();
        return ok();
      }
    }
    if (!cmd.runnable()) {
      cmd.printHelp();
      return ok();
    }
    if (cmd.args) TRY(cmd.args(cmd, positionals));

    // A context already on the command is kept. Otherwise the root's is copied here, so a pre-run
    // can replace a subcommand's context without changing the root's.
    if (!cmd.ctx_) cmd.ctx_ = root.context();
    for (Command* p = &cmd; p != nullptr; p = p->parent_) {
      if (p->persistentPreRun) {
        TRY(p->persistentPreRun(cmd, positionals));
        // Stops at the nearest pre-run; those further up are not called.
        break;
      }
    }
    if (!cmd.isCompletionRequest_) {
      TRY(cmd.validateRequiredFlags());
      TRY(cmd.validateFlagGroups());
    }
    return cmd.run(cmd, positionals);
  }
};

// The words are read from the root even when this is called on a subcommand.
Result<void> Command::execute(const Args& argv) { return Executor::run(root(), argv); }

}  // namespace ondrik::cli
