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
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include "internal/platform/cli/command.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/json_text.h"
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
  std::shared_ptr<const RE2> path;
  YAML::Node responses;
};

}  // namespace

struct ApiDocument::Impl {
  YAML::Node doc;
  std::vector<Operation> ops;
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
    if (format == "uuid") return testkit::kId;
    if (format == "date-time") return "2026-01-02T03:04:05Z";
    if (format == "date") return "2026-01-02";
    if (format == "byte") return "eHl6";
    if (format == "uri") return "https://example.invalid/x";
    if (format == "email") return "someone@example.invalid";
    if (issuedSecretMember(member)) {
      std::string v = std::string(kIssuedPrefix) + std::string(member);
      std::lock_guard lock(mu);
      issued.insert(v);
      return v;
    }
    return plainText(member);
  }
};

ApiDocument::ApiDocument(const std::string& yamlPath) : impl_(std::make_unique<Impl>()) {
  impl_->doc = YAML::LoadFile(yamlPath);
  for (const auto& p : impl_->doc["paths"]) {
    // "{id}" stands for one segment.
    std::string tmpl = p.first.as<std::string>();
    RE2::GlobalReplace(&tmpl, R"(\{[^}]+\})", "[^/]+");
    for (const auto& m : p.second) {
      std::string method = m.first.as<std::string>();
      std::transform(method.begin(), method.end(), method.begin(), ::toupper);
      impl_->ops.push_back({method, std::make_shared<const RE2>(tmpl), m.second["responses"]});
    }
  }
  // Every issued-secret member the document can produce.
  for (const auto& s : impl_->doc["components"]["schemas"]) (void)impl_->value(s.second, "", 0);
}

ApiDocument::~ApiDocument() = default;

testkit::Answer ApiDocument::answer(const testkit::Request& req) const {
  for (const Operation& op : impl_->ops) {
    if (op.method != req.method || !RE2::FullMatch(req.decodedPath, *op.path)) continue;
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
  return std::string(issuedValue.substr(kIssuedPrefix.size()));
}

testkit::Answer echoProblem(const testkit::Request& req) {
  std::string detail = "Authorization: " + req.header("Authorization");
  if (!req.body.empty()) detail += " body: " + req.body;
  return testkit::problem(422,
                          testkit::jsonObject({{"title", "Unprocessable Entity"}, {"code", "echo"}, {"detail", detail}}));
}

testkit::Answer echoPage(const testkit::Request& req) {
  return testkit::raw(502, "text/html",
                      "<pre>Authorization: " + req.header("Authorization") + "\n" + req.body + "</pre>");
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
