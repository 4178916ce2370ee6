// artifact: the read-only index of node agent releases: list them, get one
// by version, and pass a release's Sigstore bundle through unchanged.
#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_artifacts.gen.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader readArtifactBody{"artifact"};

// The operations take an Authorization parameter of their own. The client's
// bearer editor runs after the request builder and sets the same header, so
// exactly one Authorization header goes out, with the editor's value.
std::string artifactBearer(const Deps& deps) { return "Bearer " + deps.Profile.Token; }

std::string artifactTime(const std::optional<codec::Time>& t) { return cellTime(t, kAbsent); }

output::Row artifactRefRow(const client::NodruneArtifactRef& a) {
  return {a.Version, a.SupportStatus.str(), a.Verdict.str(), artifactTime(a.CreatedAt), artifactTime(a.UpdatedAt)};
}

struct artifactRefTable {
  static std::vector<std::string> Headers() { return {"VERSION", "SUPPORT_STATUS", "VERDICT", "CREATED_AT", "UPDATED_AT"}; }
  static constexpr auto Row = artifactRefRow;
};

using artifactRefPayload = recordPayload<client::NodruneArtifactRef, artifactRefTable>;
using artifactRefListPayload = listPayload<client::NodruneArtifactRefList, artifactRefTable>;

std::unique_ptr<cli::Command> newArtifactListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List indexed nodrune release artifacts",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readArtifactBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [paging](VerbRun& r) -> Result<void> {
    return renderList<artifactRefListPayload>(r, paging, [&r, &paging](const std::string& cursor) {
      client::ListNodruneArtifactsParams params;
      params.Authorization = artifactBearer(r.deps());
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ArtifactsApi::ListNodruneArtifacts, &params).page<client::NodruneArtifactRefList>();
    });
  });
}

std::unique_ptr<cli::Command> newArtifactGetCmd() {
  auto cmd = newVerb({.use = "get <version>",
                      .help = "Get an indexed nodrune release artifact by version",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readArtifactBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // The version goes out as typed, escaped as one path segment.
    client::GetNodruneArtifactParams params;
    params.Authorization = artifactBearer(r.deps());
    return r.exchange(&client::ArtifactsApi::GetNodruneArtifact, r.arg(0), &params).render<artifactRefPayload>();
  });
}

std::unique_ptr<cli::Command> newArtifactGetSignatureCmd() {
  auto cmd = newVerb({.use = "get-signature <version>",
                      .help = "Download the Sigstore bundle for a nodrune release artifact",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readArtifactBody, .reads = Reads::Response}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    client::GetNodruneArtifactSignatureParams params;
    params.Authorization = artifactBearer(r.deps());
    // The bundle is opaque: read whole, then written as it came, so a
    // failure before that leaves standard output untouched. A bundle longer
    // than the read limit is refused: a cut one would not verify.
    TRY_ASSIGN(resp, r.exchange(&client::ArtifactsApi::GetNodruneArtifactSignature, r.arg(0), &params).response());
    TRY_ASSIGN(bundle, readArtifactBody.bytes(r.path(), resp, 200, r.mask()));
    if (resp.body.size() > output::kBodyLimit)
      return failf("{}: the bundle exceeds the {}-byte limit; nothing written", r.path(), output::kBodyLimit);
    return writeRaw(r, bundle);
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewArtifactCmd() {
  return withVerbs(newFamilyGroup("artifact", "Inspect indexed nodrune release artifacts (read-only)",
                                  "Read the control plane's index of nodrune agent releases.\n\n"
                                  "  list            page the indexed releases\n"
                                  "  get             fetch one release record by version\n"
                                  "  get-signature   download the Sigstore bundle of a release, to verify it\n"
                                  "                  independently of the control plane\n\n"
                                  "A release's support status is supported, deprecated or withdrawn; its\n"
                                  "supply-chain verdict is verified or unverified."),
                   newArtifactListCmd(), newArtifactGetCmd(), newArtifactGetSignatureCmd());
}

}  // namespace ondrik::commands
