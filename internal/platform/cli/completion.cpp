// The hidden completion-request commands: `ondrik __complete <words...>
// <word>` prints the candidates for the last word, one per line (a tab
// before its description), then the directive line ":N"; a note on the
// directive goes to the error stream, which the scripts discard.
#include <algorithm>
#include <ostream>

#include "internal/platform/cli/completion.h"
#include "internal/platform/cli/parse.h"

namespace ondrik::cli {
namespace {

// `error` does not replace the answer: requestRun still prints the directive after reporting it.
struct Answer {
  std::vector<std::string> items;
  int directive = kCompDefault;
  std::optional<std::string> error;
};

std::string bracketed(const Args& a) {
  std::string s = "[";
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) s += ' ';
    s += a[i];
  }
  return s + "]";
}

bool isFlagArg(std::string_view a) {
  return (a.size() >= 3 && a[1] == '-') || (a.size() >= 2 && a[0] == '-' && a[1] != '-');
}

// `toComplete` is compared with the dashes included: "-" matches both the long and the short form,
// "--" only the long one. The tab separates the candidate from its description.
void flagNameCandidates(const Flag& f, std::string_view toComplete, std::vector<std::string>& out) {
  std::string longName = "--" + f.name();
  if (std::string_view(longName).starts_with(toComplete)) out.push_back(longName + "\t" + f.usage());
  if (f.shorthand() != '\0') {
    std::string shortName = "-";
    shortName += f.shorthand();
    if (std::string_view(shortName).starts_with(toComplete)) out.push_back(shortName + "\t" + f.usage());
  }
}

std::vector<Flag*> sortedByName(std::vector<Flag*> v) {
  std::sort(v.begin(), v.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return v;
}

// Required flags not yet given, inherited ones first.
void requiredFlagCandidates(Command& c, std::string_view toComplete, std::vector<std::string>& out) {
  const auto& required = c.requiredNames();
  auto isRequired = [&](const Flag* f) {
    return std::find(required.begin(), required.end(), f->name()) != required.end();
  };
  for (Flag* f : sortedByName(c.inheritedFlags()))
    if (!f->changed() && isRequired(f)) flagNameCandidates(*f, toComplete, out);
  for (Flag* f : sortedByName(c.ownFlags()))
    if (!f->changed() && isRequired(f)) flagNameCandidates(*f, toComplete, out);
}

// Works out what the last word can become. The words before it select the command and are parsed
// as its flags, so that the filters below know which were given; then the last word is treated as
// a flag's value, a flag name, or a subcommand or argument, in that order.
Answer completions(Command& root, const Args& args) {
  Answer a;
  const std::string toCompleteIn = args.empty() ? std::string() : args.back();
  // With no arguments both ends are end(), since end() - 1 is not valid on an empty vector.
  Args words(args.begin(), args.empty() ? args.end() : args.end() - 1);

  FindResult found = findCommand(root, words);
  if (found.unknown) {
    a.error = "unable to find a command for arguments: " + bracketed(words);
    return a;
  }
  Command& cmd = *found.cmd;
  // The words of a completion request are not parsed as flags, so there is nothing to offer for
  // them.
  if (cmd.isCompletionRequest()) return a;
  cmd.ensureHelpFlag();
  Args rest = std::move(found.rest);

  // Is the word the value of a flag (--flag=<word>, or after --flag)?
  std::string toComplete = toCompleteIn;
  std::string flagName;
  bool withEqual = false;
  if (!toComplete.empty() && toComplete[0] == '-') {
    if (const size_t eq = toComplete.find('='); eq != std::string::npos) {
      // For "--name=ab" the sign is at 6, giving "name" and the word "ab". For "-n=ab" it is at 2,
      // and the letter before it, "n", is the flag.
      flagName = toComplete.starts_with("--") ? toComplete.substr(2, eq - 2) : toComplete.substr(eq - 1, 1);
      toComplete = toComplete.substr(eq + 1);
      withEqual = true;
    }
  } else if (!rest.empty() && isFlagArg(rest.back()) && rest.back().find('=') == std::string::npos) {
    const std::string& prev = rest.back();
    // In a cluster such as "-vn" only the last letter can take the next word as its value, so "n"
    // is looked up.
    flagName = prev.starts_with("--") ? prev.substr(2) : prev.substr(prev.size() - 1);
  }
  const Flag* valueOf = nullptr;
  if (!flagName.empty()) {
    valueOf = flagName.size() == 1 ? cmd.flagByShorthand(flagName[0]) : cmd.flag(flagName);
    if (valueOf == nullptr) {
      a.error = "Subcommand '" + std::string(cmd.name()) + "' does not support flag '" + flagName + "'";
      return a;
    }
    // The flag's value is the word still being typed. The flag is taken off `rest` because the
    // parse would otherwise see it without a value; a boolean flag stays and is parsed as given.
    if (!withEqual) {
      if (valueOf->isBool()) valueOf = nullptr;  // no value follows a boolean flag
      else rest.pop_back();
    }
  }

  Args positionals;
  if (auto r = parseFlags(cmd, rest, positionals); !r.has_value()) {
    a.error = "Error while parsing flags from args " + bracketed(rest) + ": " + r.error().text();
    return a;
  }

  // `valueOf` has to be tested too, because a value may itself start with a dash, as in
  // "--name=-x".
  if (valueOf == nullptr && !toComplete.empty() && toComplete[0] == '-') {
    requiredFlagCandidates(cmd, toComplete, a.items);
    // The other flags are offered only when no missing required flag matches the word.
    if (a.items.empty()) {
      auto offer = [&](const Flag* f) {
        // A flag already given is offered again only if it can be repeated.
        if (!f->changed() || f->repeatable()) flagNameCandidates(*f, toComplete, a.items);
      };
      for (Flag* f : sortedByName(cmd.inheritedFlags())) offer(f);
      for (Flag* f : sortedByName(cmd.ownFlags())) offer(f);
    }
    a.directive = kCompNoFileComp;
    return a;
  }
  if (valueOf != nullptr) return a;  // no value completions: the shell's own

  // A local flag already given rules out a subcommand.
  bool localGiven = false;
  for (const auto& f : cmd.flags().all())
    if (f->changed()) localGiven = true;
  if (positionals.empty() && !localGiven) {
    std::vector<const Command*> subs;
    for (const auto& c : cmd.children()) subs.push_back(c.get());
    std::sort(subs.begin(), subs.end(), [](const Command* x, const Command* y) { return x->name() < y->name(); });
    for (const Command* c : subs) {
      // isAvailable() is false for the help command, so it is let in separately; the hidden
      // completion requests stay out.
      if (!c->isAvailable() && !c->isHelpCommand()) continue;
      if (c->name().starts_with(toComplete)) a.items.push_back(std::string(c->name()) + "\t" + c->shortHelp);
      // Set for each listed subcommand, matching or not, so a mistyped name does not fall back to
      // file names.
      a.directive = kCompNoFileComp;
    }
  }
  // Flag names start with a dash, so this adds something only when the word is empty; then the
  // missing required flags are shown beside the other candidates.
  requiredFlagCandidates(cmd, toComplete, a.items);
  if (!cmd.validArgs.empty()) {
    // The fixed arguments are offered for the first position only; later positions keep the
    // directive set so far.
    if (positionals.empty()) {
      for (const auto& v : cmd.validArgs)
        if (std::string_view(v).starts_with(toComplete)) a.items.push_back(v);
      a.directive = kCompNoFileComp;
    }
  }
  return a;
}

// `d` is a set of bits: each one present adds its name, joined by ", ", and none at all gives the
// default name.
std::string directiveText(int d) {
  static const std::pair<int, const char*> names[] = {
      {kCompError, "ShellCompDirectiveError"},           {kCompNoSpace, "ShellCompDirectiveNoSpace"},
      {kCompNoFileComp, "ShellCompDirectiveNoFileComp"}, {kCompFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kCompFilterDirs, "ShellCompDirectiveFilterDirs"}, {kCompKeepOrder, "ShellCompDirectiveKeepOrder"},
  };
  std::string s;
  for (const auto& [bit, name] : names) {
    if ((d & bit) == 0) continue;
    if (!s.empty()) s += ", ";
    s += name;
  }
  return s.empty() ? "ShellCompDirectiveDefault" : s;
}

RunFn requestRun(bool descriptions) {
  return [descriptions](Command& c, const Args& args) -> Result<void> {
    Answer a = completions(c.root(), args);
    std::ostream& out = c.out();
    // The fault goes to the error stream and the run still succeeds, so the reader of the output
    // always gets a directive line.
    if (a.error) c.err() << "[Error] " << *a.error << "\n";
    for (std::string item : a.items) {
      // A candidate without a tab has no description; find() then returns npos and the whole item
      // is kept.
      if (!descriptions) item = item.substr(0, item.find('\t'));
      // One line per candidate, whatever the description holds.
      item = item.substr(0, item.find('\n'));
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r')) item.pop_back();
      size_t lead = 0;
      while (lead < item.size() && (item[lead] == ' ' || item[lead] == '\t')) ++lead;
      // The leading blanks are skipped here, the trailing ones were cut above, including the tab
      // left by an empty description.
      out << std::string_view(item).substr(lead) << '\n';
    }
    out << ':' << a.directive << '\n';
    c.err() << "Completion ended with directive: " << directiveText(a.directive) << "\n";
    out.flush();
    return ok();
  };
}

}  // namespace

void addCompletionRequestCommands(Command& root) {
  for (bool descriptions : {true, false}) {
    auto c = std::make_unique<Command>(
        descriptions ? "__complete [command-line]" : "__completeNoDesc [command-line]",
        "Request shell completion choices for the specified command-line",
        "__complete is a special command that is used by the shell completion logic\n"
        "to request completion choices for the specified command-line.");
    // Hiding affects the listings only; findChild() still matches the name.
    c->hidden = true;
    // Makes Executor::run hand over the words unparsed and skip the help flag and the flag checks.
    c->isCompletionRequest_ = true;
    c->run = requestRun(descriptions);
    // Completion needs no configuration: the root's pre-run is not run.
    c->persistentPreRun = [](Command&, const Args&) -> Result<void> { return ok(); };
    root.addCommand(std::move(c));
  }
}

}  // namespace ondrik::cli
