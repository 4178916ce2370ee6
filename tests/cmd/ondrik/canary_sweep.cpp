#include "tests/cmd/ondrik/canary_sweep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "internal/platform/cli/command.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::canary {

// --- servers -----------------------------------------------------------------

std::string refusedURL() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  if (port == 0) ADD_FAILURE() << "canary: no free loopback port";
  return "http://127.0.0.1:" + std::to_string(port);
}

// --- answers from the API document -------------------------------------------

namespace {
namespace ONDRIK_UNIT {

constexpr std::string_view kIssuedPrefix = "srv-canary-";

// Members whose text a server issues as a secret. References to secrets that
// answers carry (auth_secret_ref, kubeconfig_secret_ref) are printed as
// received and stay plain.
bool issuedSecretMember(std::string_view name) {
  static const std::set<std::string_view> names{"access_token", "client_secret_ref", "plaintext", "token"};
  return names.contains(name);
}

// Plain texts where the program needs a usable shape.
std::string plainText(std::string_view member) {
  if (member == "listener_endpoint") return "127.0.0.1:2222";
  return "x";
}

struct Operation {
  std::string method;
  std::regex path;
  YAML::Node responses;
};

}  // namespace ONDRIK_UNIT
}  // namespace

struct ApiDocument::Impl {
  YAML::Node doc;
  std::vector<ONDRIK_UNIT::Operation> ops;
  mutable std::mutex mu;
  mutable std::set<std::string> issued;

  YAML::Node resolve(YAML::Node s) const {
    for (int i = 0; i < 16 && s.IsMap() && s["$ref"]; ++i) {
      const std::string ref = s["$ref"].as<std::string>();
      s = doc["components"]["schemas"][ref.substr(ref.rfind('/') + 1)];
    }
    return s;
  }

  nlohmann::ordered_json value(YAML::Node s, std::string_view member, int depth) const {
    s = resolve(s);
    if (!s.IsMap() || depth > 12) return nullptr;
    for (const char* any : {"allOf", "oneOf", "anyOf"})
      if (s[any] && s[any].IsSequence() && s[any].size() > 0) return value(s[any][0], member, depth + 1);
    if (s["enum"] && s["enum"].IsSequence() && s["enum"].size() > 0) {
      const YAML::Node first = s["enum"][0];
      const std::string type = s["type"] ? s["type"].as<std::string>() : "string";
      if (type == "integer") return first.as<long long>();
      return first.as<std::string>();
    }
    const std::string type = s["type"] ? s["type"].as<std::string>() : (s["properties"] ? "object" : "");
    if (type == "object") {
      nlohmann::ordered_json obj = nlohmann::ordered_json::object();
      if (s["properties"])
        for (const auto& p : s["properties"]) {
          const std::string name = p.first.as<std::string>();
          // No page points further: every walk ends on its first page.
          if (name == "next_cursor") continue;
          obj[name] = value(p.second, name, depth + 1);
        }
      return obj;
    }
    if (type == "array") {
      nlohmann::ordered_json arr = nlohmann::ordered_json::array();
      if (s["items"]) arr.push_back(value(s["items"], member, depth + 1));
      return arr;
    }
    if (type == "integer") return 1;
    if (type == "number") return 1.5;
    if (type == "boolean") return true;
    if (type != "string") return nullptr;
    const std::string format = s["format"] ? s["format"].as<std::string>() : "";
    if (format == "uuid") return "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
    if (format == "date-time") return "2026-01-02T03:04:05Z";
    if (format == "date") return "2026-01-02";
    if (format == "byte") return "eHl6";
    if (format == "uri") return "https://example.invalid/x";
    if (format == "email") return "someone@example.invalid";
    if (ONDRIK_UNIT::issuedSecretMember(member)) {
      std::string v = std::string(ONDRIK_UNIT::kIssuedPrefix) + std::string(member);
      std::lock_guard lock(mu);
      issued.insert(v);
      return v;
    }
    return ONDRIK_UNIT::plainText(member);
  }
};

ApiDocument::ApiDocument(const std::string& yamlPath) : impl_(std::make_unique<Impl>()) {
  impl_->doc = YAML::LoadFile(yamlPath);
  for (const auto& p : impl_->doc["paths"]) {
    // "{id}" stands for one segment.
    const std::string tmpl = std::regex_replace(p.first.as<std::string>(), std::regex(R"(\{[^}]+\})"), "[^/]+");
    for (const auto& m : p.second) {
      std::string method = m.first.as<std::string>();
      std::transform(method.begin(), method.end(), method.begin(), ::toupper);
      impl_->ops.push_back({method, std::regex(tmpl), m.second["responses"]});
    }
  }
  // Every issued-secret member the document can produce.
  for (const auto& s : impl_->doc["components"]["schemas"]) (void)impl_->value(s.second, "", 0);
}

ApiDocument::~ApiDocument() = default;

testkit::Answer ApiDocument::answer(const testkit::Request& req) const {
  for (const ONDRIK_UNIT::Operation& op : impl_->ops) {
    if (op.method != req.method || !std::regex_match(req.decodedPath, op.path)) continue;
    int best = 0;
    YAML::Node chosen;
    for (const auto& r : op.responses) {
      const int code = std::atoi(r.first.as<std::string>().c_str());
      if (code >= 200 && code < 300 && (best == 0 || code < best)) {
        best = code;
        chosen = r.second;
      }
    }
    if (best == 0) break;
    if (!chosen["content"]) return testkit::empty(best);
    for (const auto& c : chosen["content"]) {
      const std::string type = c.first.as<std::string>();
      const auto body = impl_->value(c.second["schema"], "", 0);
      if (type == "application/json") return testkit::json(best, body.dump());
      return testkit::raw(best, type, body.is_string() ? body.get<std::string>() : body.dump());
    }
  }
  return testkit::problem(404, R"({"title":"Not Found","detail":"no such operation"})");
}

std::vector<std::string> ApiDocument::issued() const {
  std::lock_guard lock(impl_->mu);
  return {impl_->issued.begin(), impl_->issued.end()};
}

std::string ApiDocument::memberOf(std::string_view issuedValue) {
  return std::string(issuedValue.substr(ONDRIK_UNIT::kIssuedPrefix.size()));
}

testkit::Answer echoProblem(const testkit::Request& req) {
  std::string detail = "Authorization: " + req.header("Authorization");
  if (!req.body.empty()) detail += " body: " + req.body;
  nlohmann::json doc{{"title", "Unprocessable Entity"}, {"code", "echo"}, {"detail", detail}};
  return testkit::problem(422, doc.dump());
}

testkit::Answer echoPage(const testkit::Request& req) {
  return testkit::raw(502, "text/html",
                      "<pre>Authorization: " + req.header("Authorization") + "\n" + req.body + "</pre>");
}

// --- command lines -----------------------------------------------------------

namespace {
namespace ONDRIK_UNIT {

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
const std::regex& secretLooking() {
  static const std::regex re("secret|password|passphrase|assertion|material|payload|key-value|private|credential-file",
                             std::regex::icase);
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
  static const std::regex choice(R"(([A-Za-z0-9_.:-]+) ?\| ?[A-Za-z0-9_.:-]+)");
  if (std::smatch m; std::regex_search(u, m, choice)) return m[1];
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

}  // namespace ONDRIK_UNIT
}  // namespace

std::vector<Line> deriveLines(const cli::Command& root, const std::string& inputs, const std::string& outputs,
                              const std::function<std::string(std::string_view)>& fresh) {
  std::vector<const cli::Command*> leaves;
  ONDRIK_UNIT::collect(root, leaves);
  std::vector<Line> lines;
  int files = 0;
  for (const cli::Command* cmd : leaves) {
    const std::string path = cmd->commandPathBelowRoot();
    std::vector<std::map<std::string, std::string>> forms;
    for (const ONDRIK_UNIT::Variant& v : ONDRIK_UNIT::variants())
      if (v.path == path) forms.push_back(v.values);
    if (forms.empty()) forms.emplace_back();
    for (const auto& values : forms) lines.push_back(ONDRIK_UNIT::deriveLine(*cmd, path, values, inputs, outputs, fresh, files));
  }
  return lines;
}

std::vector<std::string> unclassifiedSecretFlags(const cli::Command& root) {
  std::vector<const cli::Command*> all;
  ONDRIK_UNIT::collect(root, all);
  all.push_back(&root);
  std::vector<std::string> out;
  for (const cli::Command* cmd : all)
    for (const cli::Flag* f : cmd->ownFlags()) {
      const std::string& n = f->name();
      if (std::regex_search(n, ONDRIK_UNIT::secretLooking()) && !ONDRIK_UNIT::secretFlags().contains(n) && !ONDRIK_UNIT::secretReference(n) &&
          n != "reveal-secrets" && n != "token-file")
        out.push_back(cmd->commandPathBelowRoot() + " --" + n);
    }
  return out;
}

std::map<std::string, std::string> filesBelow(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string path = it->path().string();
    std::string bytes = testkit::readFile(path);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
        static_cast<unsigned char>(bytes[1]) == 0x8b) {
      // A gzip stream: what it holds is what a reader of the file sees.
      if (gzFile gz = gzopen(path.c_str(), "rb")) {
        std::string inflated;
        char buf[65536];
        for (int n; (n = gzread(gz, buf, sizeof buf)) > 0;) inflated.append(buf, static_cast<std::size_t>(n));
        gzclose(gz);
        bytes = std::move(inflated);
      }
    }
    out[path] = std::move(bytes);
  }
  return out;
}

}  // namespace ondrik::canary
