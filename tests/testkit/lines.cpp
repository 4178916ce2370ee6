#include "tests/testkit/lines.h"

#include <map>
#include <set>
#include <sstream>

#include "internal/platform/cli/command.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {

// --- command lines -----------------------------------------------------------

namespace {

constexpr std::string_view kUuid = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

bool isSecret(cli::ValueKind kind) {
  using K = cli::ValueKind;
  return kind == K::Secret || kind == K::SecretFile || kind == K::SecretAtFile || kind == K::SecretPairs;
}

// A value by the flag's declared kind; files and secrets are made by
// deriveLine.
std::string plainValue(const cli::Flag& f) {
  using K = cli::ValueKind;
  switch (f.valueKind()) {
    case K::Number: return "1";
    case K::Duration: return "1m";
    case K::Uuid: return std::string(kUuid);
    case K::Time: return "2026-01-02T03:04:05Z";
    case K::Choice: return f.choices().empty() ? "canary-" + f.name() : f.choices().front();
    case K::Json: return "{}";
    case K::Url: return "https://example.invalid/x";
    case K::Cidr: return "10.0.0.0/16";
    case K::Email: return "someone@example.invalid";
    case K::IdentityRef: return "user:" + std::string(kUuid);
    case K::Pairs: return "canarykey=canary-" + f.name();
    default: return "canary-" + f.name();
  }
}

// One line's choice among a verb's declared alternatives: flags given
// whatever their rule (with a value, or "" for one by kind), and flags left
// out.
struct Form {
  std::map<std::string, std::string> given;
  std::set<std::string> omitted;
};

// A line per alternative of the first declared set (each with the value it
// goes with, the others left out), or one line; and one more for each
// optional file the verb may write, so that both places its output goes to
// are run.
std::vector<Form> formsOf(const cli::Command& cmd) {
  std::vector<Form> forms;
  if (!cmd.alternatives().empty()) {
    const auto& set = cmd.alternatives().front();
    for (const auto& chosen : set) {
      Form form;
      form.given[chosen.flag] = "";
      if (!chosen.with.empty()) form.given[chosen.with] = chosen.withValue;
      for (const auto& other : set)
        if (other.flag != chosen.flag) form.omitted.insert(other.flag);
      forms.push_back(std::move(form));
    }
  }
  if (forms.empty()) forms.emplace_back();
  const Form first = forms.front();
  for (const cli::Flag* f : cmd.ownFlags())
    if (f->valueKind() == cli::ValueKind::OutputFile && !f->required()) {
      Form written = first;
      written.given[f->name()] = "";
      forms.push_back(std::move(written));
    }
  return forms;
}

std::string argValue(std::string_view placeholder) {
  // "<kind:id>": an object reference; "[bash|zsh]": the first choice.
  if (placeholder.starts_with("kind:")) return "node:" + std::string(kUuid);
  if (auto bar = placeholder.find('|'); bar != std::string_view::npos) return std::string(placeholder.substr(0, bar));
  if (placeholder.find("id") != std::string_view::npos) return std::string(kUuid);
  return "canary-" + std::string(placeholder);
}

// An input document: an empty object reads as JSON and as YAML.
std::string document(const std::string& path) {
  testkit::writeFile(path, "{}\n", 0600);
  return path;
}

void collect(const cli::Command& cmd, std::vector<const cli::Command*>& out) {
  for (const auto& c : cmd.children()) {
    if (c->hidden || c->isHelpCommand() || c->name() == "help") continue;
    if (c->runnable() && !c->hasSubCommands()) out.push_back(c.get());
    collect(*c, out);
  }
}

Line deriveLine(const cli::Command& cmd, const std::string& path, const Form& form,
                const std::string& inputs, const std::string& outputs,
                const std::function<std::string(std::string_view)>& fresh, int& files) {
  Line line;
  line.path = path;
  line.cmd = &cmd;
  std::istringstream words(path);
  for (std::string w; words >> w;) line.args.push_back(w);
  // Positional arguments from the use line: "<id>", "[bash|zsh]".
  std::istringstream use(cmd.use);
  std::string w;
  use >> w;
  while (use >> w)
    if ((w.starts_with("<") && w.ends_with(">")) || (w.starts_with("[") && w.ends_with("]")))
      line.args.push_back(argValue(w.substr(1, w.size() - 2)));
  for (const cli::Flag* f : cmd.ownFlags()) {
    const std::string& n = f->name();
    if (form.omitted.contains(n)) continue;
    const auto given = form.given.find(n);
    const cli::ValueKind kind = f->valueKind();
    if (isSecret(kind)) {
      const std::string value = fresh(n);
      std::string arg = kind == cli::ValueKind::SecretPairs ? "canarykey=" + value : value;
      if (kind == cli::ValueKind::SecretFile || kind == cli::ValueKind::SecretAtFile) {
        const std::string file = inputs + "/secret-" + std::to_string(++files);
        testkit::writeFile(file, value, 0600);
        arg = (kind == cli::ValueKind::SecretAtFile ? "@" : "") + file;
      }
      line.args.insert(line.args.end(), {"--" + n, arg});
      line.secrets.push_back({n, value});
      continue;
    }
    if (given == form.given.end() && !f->required()) continue;
    if (f->isBool()) {
      line.args.push_back("--" + n);
      continue;
    }
    std::string v;
    if (given != form.given.end() && !given->second.empty()) v = given->second;
    else if (kind == cli::ValueKind::OutputFile) v = outputs + "/" + n;
    else if (kind == cli::ValueKind::File) v = document(inputs + "/doc-" + std::to_string(++files));
    else v = plainValue(*f);
    line.args.insert(line.args.end(), {"--" + n, v});
  }
  line.args.push_back("--yes");
  return line;
}

}  // namespace

std::vector<Line> deriveLines(const cli::Command& root, const std::string& inputs, const std::string& outputs,
                              const std::function<std::string(std::string_view)>& fresh) {
  std::vector<const cli::Command*> leaves;
  collect(root, leaves);
  std::vector<Line> lines;
  int files = 0;
  for (const cli::Command* cmd : leaves) {
    const std::string path = cmd->commandPathBelowRoot();
    for (const Form& form : formsOf(*cmd)) lines.push_back(deriveLine(*cmd, path, form, inputs, outputs, fresh, files));
  }
  return lines;
}

}  // namespace ondrik::testkit
