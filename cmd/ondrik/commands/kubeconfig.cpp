// kubeconfig: issues a one-time mediated Kubernetes session and emits a
// kubeconfig for it: one cluster (the session's API-proxy endpoint over
// https), one user (the session token) and one context joining them.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/commands/access_session.h"
#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/fsx/write_file.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader kubeconfigReadBody = issuedSessionReader("kubeconfig");

// Every entry of the document has this name.
constexpr std::string_view kEntryName = "korvane";

// The document, its keys in the order written.
struct kubeconfigClusterB {
  std::string Server;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigNamedC {
  std::string Name;
  kubeconfigClusterB Cluster;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigUserAuth {
  std::string Token;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigNamedU {
  std::string Name;
  kubeconfigUserAuth User;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigContextB {
  std::string Cluster;
  std::string User;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigNamedX {
  std::string Name;
  kubeconfigContextB Context;
  static const codec::RecordDesc& Desc();
};
struct kubeconfigDoc {
  std::string APIVersion;
  std::string Kind;
  std::vector<kubeconfigNamedC> Clusters;
  std::vector<kubeconfigNamedU> Users;
  std::vector<kubeconfigNamedX> Contexts;
  std::string CurrentContext;
  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& kubeconfigClusterB::Desc() {
  return payloadDesc<kubeconfigClusterB>("kubeconfigClusterB",
                                       payloadField<&kubeconfigClusterB::Server>("server", "Server"));
}
const codec::RecordDesc& kubeconfigNamedC::Desc() {
  return payloadDesc<kubeconfigNamedC>("kubeconfigNamedC", payloadField<&kubeconfigNamedC::Name>("name", "Name"),
                                     payloadField<&kubeconfigNamedC::Cluster>("cluster", "Cluster"));
}
const codec::RecordDesc& kubeconfigUserAuth::Desc() {
  return payloadDesc<kubeconfigUserAuth>("kubeconfigUserAuth",
                                       payloadField<&kubeconfigUserAuth::Token>("token", "Token"));
}
const codec::RecordDesc& kubeconfigNamedU::Desc() {
  return payloadDesc<kubeconfigNamedU>("kubeconfigNamedU", payloadField<&kubeconfigNamedU::Name>("name", "Name"),
                                     payloadField<&kubeconfigNamedU::User>("user", "User"));
}
const codec::RecordDesc& kubeconfigContextB::Desc() {
  return payloadDesc<kubeconfigContextB>("kubeconfigContextB",
                                       payloadField<&kubeconfigContextB::Cluster>("cluster", "Cluster"),
                                       payloadField<&kubeconfigContextB::User>("user", "User"));
}
const codec::RecordDesc& kubeconfigNamedX::Desc() {
  return payloadDesc<kubeconfigNamedX>("kubeconfigNamedX", payloadField<&kubeconfigNamedX::Name>("name", "Name"),
                                     payloadField<&kubeconfigNamedX::Context>("context", "Context"));
}
const codec::RecordDesc& kubeconfigDoc::Desc() {
  return payloadDesc<kubeconfigDoc>("kubeconfigDoc", payloadField<&kubeconfigDoc::APIVersion>("apiVersion", "APIVersion"),
                                  payloadField<&kubeconfigDoc::Kind>("kind", "Kind"),
                                  payloadField<&kubeconfigDoc::Clusters>("clusters", "Clusters"),
                                  payloadField<&kubeconfigDoc::Users>("users", "Users"),
                                  payloadField<&kubeconfigDoc::Contexts>("contexts", "Contexts"),
                                  payloadField<&kubeconfigDoc::CurrentContext>("current-context", "CurrentContext"));
}

// The endpoint goes behind the scheme exactly as received.
kubeconfigDoc newKubeconfigDoc(const std::string& listenerEndpoint, const std::string& token) {
  const std::string name(kEntryName);
  kubeconfigDoc doc;
  doc.APIVersion = "v1";
  doc.Kind = "Config";
  doc.Clusters = {{name, {"https://" + listenerEndpoint}}};
  doc.Users = {{name, {token}}};
  doc.Contexts = {{name, {name, name}}};
  doc.CurrentContext = name;
  return doc;
}

Result<client::IssuedSession> kubeconfigIssueSession(const VerbRun& r, const codec::Uuid& projectId,
                                                     const codec::Uuid& resourceId, const std::string& user,
                                                     const std::vector<std::string>& groups, int ttlSeconds) {
  client::SessionTarget target;
  target.K8s = client::SessionTargetK8s{};
  target.K8s->User = user;
  // Never an empty list: no groups leaves the key out.
  if (!groups.empty()) target.K8s->ImpersonateGroups = groups;
  return issueAccessSession(r, client::SessionKindK8s, projectId, resourceId, std::move(target), ttlSeconds);
}

// The document holds a live credential: a file at the path ends owner-only
// whatever its mode was, and gets those bits before the token is written; a
// failure leaves an old file as it was, and a link stays a link, its target
// written. A device or pipe (/dev/stdout) is written into.
Result<void> writeKubeconfigFile(const Context& ctx, const std::string& path, std::string_view data) {
  return fsx::writeFile(path, data, fsx::FileMode::fixed(S_IRUSR | S_IWUSR), ctx);
}

}  // namespace

std::unique_ptr<cli::Command> NewKubeconfigCmd() {
  auto cmd = newVerb({.use = "kubeconfig",
                      .help = "Issue a mediated Kubernetes session and emit a kubeconfig",
                      .exchange = issuedSessionExchange(kubeconfigReadBody)});
  cmd->longHelp =
      "Issue a one-time mediated Kubernetes access session to a Resource and write a kubeconfig that binds\n"
      "a cluster (the session's on-Node API-proxy endpoint, over https) to a user (the one-time session\n"
      "token as bearer credential). The document goes to standard output, or to --output-file, which is\n"
      "created readable and writable by its owner only.";
  const SessionFlags s = addSessionFlags(*cmd, CheckedBy::Parser);
  auto& f = cmd->flags();
  // Tested by the run function, not marked: its message and status are its own.
  auto user = addRequiredString(*cmd, "impersonate-user", "Kubernetes user the mediated session impersonates",
                                {.by = CheckedBy::Run});
  auto groups = f.addStringArray("impersonate-group", {}, "Kubernetes group the session asserts (repeatable)");
  auto outputFile = f.addString("output-file", "", "write the kubeconfig to this path (mode 600) instead of stdout",
                                Kind::OutputFile);
  return runs(std::move(cmd), [s, user, groups, outputFile](VerbRun& r) -> Result<void> {
    const codec::Uuid project = r.uuid(s.projectId);
    const codec::Uuid resource = r.uuid(s.resourceId);
    TRY(requireNonEmpty({user}));
    TRY_ASSIGN(session, kubeconfigIssueSession(r, project, resource, *user, *groups, *s.ttlSeconds));
    TRY_ASSIGN(endpoint, requireListenerEndpoint("kubeconfig", session));

    // YAML whatever --output says: the run's Writer plays no part.
    auto doc = codec::encodeYaml(newKubeconfigDoc(endpoint, session.Token), 4);
    if (!doc.has_value()) return fail(wrap(doc.error(), "kubeconfig: render"));
    if (!outputFile->empty()) {
      TRY_CTX(writeKubeconfigFile(r.ctx(), *outputFile, *doc), "--output-file");
      return ok();
    }
    return writeRaw(r, *doc);  // "kubeconfig: write: <cause>"
  });
}

}  // namespace ondrik::commands
