#include "tests/testkit/lines.h"

#include <algorithm>
#include <sstream>

#include <re2/re2.h>

#include "internal/platform/cli/command.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {

// --- command lines -----------------------------------------------------------

namespace {

constexpr std::string_view kUuid = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// How a secret flag takes its canary.
enum class SecretForm {
  Value,   // the text itself
  AtFile,  // "@<path>" of a file holding it
  File,    // the path of a file holding it
};

const std::map<std::string, SecretForm, std::less<>>& secretFlags() {
  static const std::map<std::string, SecretForm, std::less<>> m{
      {"client-secret", SecretForm::AtFile},   {"client-assertion", SecretForm::Value},
      {"material-base64", SecretForm::Value},  {"material-file", SecretForm::File},
      {"payload-file", SecretForm::File},      {"key-value", SecretForm::Value},
  };
  return m;
}

// Names that look like secret material; each must be in secretFlags.
const RE2& secretLooking() {
  static const RE2 re("(?i)secret|password|passphrase|assertion|material|payload|key-value|private|credential-file");
  return re;
}

// Flags whose names say "secret" but that hold a reference printed as
// received, never secret material.
bool secretReference(std::string_view name) { return name == "auth-secret-ref" || name == "acme-account-ref"; }

// A value that leaves a flag out, and one that names a file to be written.
const std::string kOmit = "\x01omit";
const std::string kWritten = "\x01written";

// Command lines the generic rules get wrong: a command path with the values
// it needs (flag name to value; "" holds the positional arguments). A path
// listed twice is run twice, once per line.
struct Variant {
  std::string path;
  std::map<std::string, std::string> values;
};

const std::vector<Variant>& variants() {
  const std::string id(kUuid);
  static const std::vector<Variant> v{
      // "exactly one of": a choice the flags cannot declare.
      {"audit entries list", {{"domain", id}}},
      {"audit entries get", {{"domain", id}}},
      {"audit verify", {{"domain", id}}},
      {"audit erase-identity", {{"domain", id}}},
      {"action dispatch", {{"node", id}}},
      {"domain update", {{"display-name", "canary"}}},
      {"project update", {{"display-name", "canary"}}},
      {"cloud update", {{"display-name", "canary"}}},
      {"domain-idp update", {{"discovery-url", "https://idp.example.invalid/"}}},
      {"identity-tokens issue", {{"identity-ref", "user:" + id}}},
      // Each secret of a pair that excludes the other.
      {"identity-tokens issue-service", {{"grant-type", "client_credentials"}, {"client-assertion", kOmit}}},
      {"identity-tokens issue-service",
       {{"grant-type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"client-secret", kOmit}}},
      {"credential rotate", {{"material-base64", kOmit}}},
      {"credential rotate", {{"material-file", kOmit}}},
      // Both places the kubeconfig goes to.
      {"kubeconfig", {}},
      {"kubeconfig", {{"output-file", kWritten}}},
  };
  return v;
}

std::string plausible(const cli::Flag& f) {
  const std::string& n = f.name();
  const std::string& u = f.usage();
  if (f.kind() == cli::FlagKind::Int || f.kind() == cli::FlagKind::Int64) return "1";
  if (f.kind() == cli::FlagKind::Float64) return "1";
  if (f.kind() == cli::FlagKind::Duration) return "1m";
  if (u.find("UUID") != std::string::npos || n.ends_with("-id") || n == "id") return std::string(kUuid);
  if (u.find("RFC3339") != std::string::npos || u.find("RFC 3339") != std::string::npos)
    return "2026-01-02T03:04:05Z";
  // "one of a|b|c": the first choice.
  static const RE2 choice(R"(([A-Za-z0-9_.:-]+) ?\| ?[A-Za-z0-9_.:-]+)");
  if (std::string first; RE2::PartialMatch(u, choice, &first)) return first;
  if (u.find("JSON") != std::string::npos) return "{}";
  if (n.find("cidr") != std::string::npos || n.find("subnet") != std::string::npos) return "10.0.0.0/16";
  if (n.find("email") != std::string::npos) return "someone@example.invalid";
  if (n.find("url") != std::string::npos) return "https://example.invalid/x";
  return "canary-" + n;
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

// A flag counts as required when its command says so or its help does.
bool isRequired(const cli::Command& cmd, const cli::Flag& f) {
  const auto& names = cmd.requiredNames();
  return std::find(names.begin(), names.end(), f.name()) != names.end() ||
         f.usage().find("(required") != std::string::npos;
}

Line deriveLine(const cli::Command& cmd, const std::string& path, const std::map<std::string, std::string>& values,
                const std::string& inputs, const std::string& outputs,
                const std::function<std::string(std::string_view)>& fresh, int& files) {
  Line line;
  line.path = path;
  line.cmd = &cmd;
  std::istringstream words(path);
  for (std::string w; words >> w;) line.args.push_back(w);
  if (auto it = values.find(""); it != values.end()) {
    std::istringstream a(it->second);
    for (std::string w; a >> w;) line.args.push_back(w);
  } else {
    // Positional arguments from the use line: "<id>", "[bash|zsh]".
    std::istringstream use(cmd.use);
    std::string w;
    use >> w;
    while (use >> w)
      if ((w.starts_with("<") && w.ends_with(">")) || (w.starts_with("[") && w.ends_with("]")))
        line.args.push_back(argValue(w.substr(1, w.size() - 2)));
  }
  for (const cli::Flag* f : cmd.ownFlags()) {
    const std::string& n = f->name();
    const auto given = values.find(n);
    if (given != values.end() && given->second == kOmit) continue;
    if (auto s = secretFlags().find(n); s != secretFlags().end()) {
      const std::string value = fresh(n);
      std::string arg = n == "key-value" ? "canarykey=" + value : value;
      if (s->second != SecretForm::Value) {
        const std::string file = inputs + "/secret-" + std::to_string(++files);
        testkit::writeFile(file, value, 0600);
        arg = (s->second == SecretForm::AtFile ? "@" : "") + file;
      }
      line.args.insert(line.args.end(), {"--" + n, arg});
      line.secrets.push_back({n, value});
      continue;
    }
    if (given == values.end() && !isRequired(cmd, *f)) continue;
    if (f->isBool()) {
      line.args.push_back("--" + n);
      continue;
    }
    std::string v;
    if (given != values.end() && given->second != kWritten) v = given->second;
    else if (given != values.end() || n.starts_with("output")) v = outputs + "/" + n;
    else if (n.ends_with("-file") || n.ends_with("-yaml")) v = document(inputs + "/doc-" + std::to_string(++files));
    else v = plausible(*f);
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
    std::vector<std::map<std::string, std::string>> forms;
    for (const Variant& v : variants())
      if (v.path == path) forms.push_back(v.values);
    if (forms.empty()) forms.emplace_back();
    for (const auto& values : forms) lines.push_back(deriveLine(*cmd, path, values, inputs, outputs, fresh, files));
  }
  return lines;
}

std::vector<std::string> unclassifiedSecretFlags(const cli::Command& root) {
  std::vector<const cli::Command*> all;
  collect(root, all);
  all.push_back(&root);
  std::vector<std::string> out;
  for (const cli::Command* cmd : all)
    for (const cli::Flag* f : cmd->ownFlags()) {
      const std::string& n = f->name();
      if (RE2::PartialMatch(n, secretLooking()) && !secretFlags().contains(n) && !secretReference(n) &&
          n != "reveal-secrets" && n != "token-file")
        out.push_back(cmd->commandPathBelowRoot() + " --" + n);
    }
  return out;
}

}  // namespace ondrik::testkit
