// audit: read and check the tamper-evident audit chains, a Domain's
// (--domain) or the platform's (--platform): list rows, read one row with
// its proof, verify a range, and erase an identity's personal-data mapping.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"
#include "pkg/openapi/v1/client/area_platform.gen.h"

namespace ondrik::commands {
namespace {

// Decoded under the verb ("<path>: parse response: ..."), so an empty body
// with the accepted status is a parse failure.
constexpr BodyReader readAuditBody{"audit", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};

// The seven cells follow the order of auditEntryTable's headers. The two lists are written apart,
// so a column added, dropped or moved in one must change in the other too, or values land under
// the wrong heading.
output::Row auditEntryRow(const client::AuditEntry& e) {
  return {cellInt(e.Seq),     cellTime(e.OccurredAt), e.Reason.str(),   e.Relation,
          e.Object.Type, e.Object.Id,            e.CorrelationId};
}

// Supplies the static Headers and Row that listPayload takes as its table. Row is called once for
// an entry of AuditEntryList::Entries, so one audit row becomes one text line.
struct auditEntryTable {
  static std::vector<std::string> Headers() {
    return {"SEQ", "OCCURRED_AT", "REASON", "RELATION", "OBJECT_TYPE", "OBJECT_ID", "CORRELATION_ID"};
  }
  static constexpr auto Row = auditEntryRow;
};

// Joins the row's Seq with its proof in one line. The canonical bytes themselves are left out of
// the table, which gives only their count.
struct auditEntryProofTable {
  static std::vector<std::string> Headers() { return {"SEQ", "ENTRY_HASH", "PREV_HASH", "CANONICAL_BYTES_LEN"}; }
  static output::Row Row(const client::AuditEntryProof& p) {
    // Absent canonical bytes and present but empty ones both count as 0, so the column alone does
    // not tell them apart. The has_value test must come first, as reading through an empty
    // optional is undefined.
    const std::size_t len = p.Proof.CanonicalBytes.has_value() ? p.Proof.CanonicalBytes->data.size() : 0;
    return {cellInt(p.Entry.Seq), p.Proof.EntryHash, p.Proof.PrevHash, cellInt(static_cast<std::int64_t>(len))};
  }
};

// Shared by the verify table and by the error that newAuditVerifyCmd returns, so both name the
// divergence the same way. A DivergentSeq of 42 gives 42; an absent one gives <unknown>.
std::string divergentSeq(const client::AuditChainVerifyResult& v) {
  return v.DivergentSeq.has_value() ? cellInt(*v.DivergentSeq) : "<unknown>";
}

// Renders the outcome of a check, not audit rows: one line for the whole segment, with the two
// hashes side by side for comparison.
struct auditVerifyTable {
  static std::vector<std::string> Headers() {
    return {"VALID", "SEGMENT_FROM", "SEGMENT_TO", "DIVERGENT_SEQ", "EXPECTED_HASH", "OBSERVED_HASH"};
  }
  static output::Row Row(const client::AuditChainVerifyResult& v) {
    // The first cell carries its own "valid=" prefix, so it can be recognised without the header;
    // a script that matches on it depends on that exact text. The hash cells pass an empty string
    // as their fallback text.
    return {std::string("valid=") + cellBool(v.Ok), cellInt(v.SegmentFrom), cellInt(v.SegmentTo), divergentSeq(v),
            cellText(v.ExpectedHash, ""),          cellText(v.ObservedHash, "")};
  }
};

// Shows the pseudonym from the response, not the identity UUID that was sent.
struct auditEraseIdentityTable {
  static std::vector<std::string> Headers() { return {"SUBJECT_PSEUDONYM", "ERASED_AT"}; }
  static output::Row Row(const client::AuditEraseIdentityResponse& e) {
    return {e.SubjectPseudonym, cellTime(e.ErasedAt)};
  }
};

using auditEntryListPayload = listPayload<client::AuditEntryList, auditEntryTable, &client::AuditEntryList::Entries>;
using auditEntryProofPayload = recordPayload<client::AuditEntryProof, auditEntryProofTable>;
using auditVerifyPayload = recordPayload<client::AuditChainVerifyResult, auditVerifyTable>;
using auditEraseIdentityPayload = recordPayload<client::AuditEraseIdentityResponse, auditEraseIdentityTable>;

// The chain selection every leaf declares first.
struct ChainFlags {
  // Still raw text after flag parsing; chainDomain turns it into a UUID.
  cli::StringFlag domain;
  cli::BoolFlag platform;
};

// Returns flag handles rather than values: they are read with * inside the run, once the command
// line has been parsed. Reading them here would give only the defaults.
ChainFlags addChainFlags(cli::Command& cmd) {
  auto& f = cmd.flags();
  // The choice is settled before --domain is parsed.
  ChainFlags chain{
      parsedByRun(f.addString("domain", "", "owning Domain UUID (exactly one of --domain/--platform)", Kind::Uuid)),
                   f.addBool("platform", false, "target the platform-residency chain instead of a Domain")};
  // This pairs the two flags but does not settle the choice. Three of the leaves leave that to
  // requireExactlyOneChain at run time, while erase-identity adds parser marks of its own.
  cmd.declareAlternatives({chain.domain, chain.platform});
  return chain;
}

// A Domain counts as chosen once --domain is on the command line, whatever
// its value; the platform only when --platform is true.
Result<void> requireExactlyOneChain(const VerbRun& r, const ChainFlags& chain) {
  // By these rules "--platform=false" alone chooses nothing and is refused, while an empty
  // --domain together with --platform counts as two choices and is refused as well.
  return r.requireExactlyOne(chain.domain, {chain.platform, *chain.platform});
}

// The chosen Domain, or none for the platform chain ("--domain: <cause>").
Result<std::optional<codec::Uuid>> chainDomain(const VerbRun& r, const ChainFlags& chain) {
  // A true --platform returns before --domain is looked at. Callers must therefore have ruled out
  // both being given; otherwise the Domain would be dropped silently and the platform chain used.
  if (*chain.platform) return std::optional<codec::Uuid>();
  TRY_ASSIGN(id, r.parseUuid(chain.domain));
  return std::optional<codec::Uuid>(id);
}

// Counting comes before parsing, so giving both flags is reported as a wrong choice even when the
// UUID is malformed too. In the result a value means that Domain's chain and an empty optional
// means the platform chain; callers branch on has_value and must not mix this up with an error.
Result<std::optional<codec::Uuid>> selectChain(const VerbRun& r, const ChainFlags& chain) {
  TRY(requireExactlyOneChain(r, chain));
  return chainDomain(r, chain);
}

// The two list operations have separate generated parameter types, so P is named by the caller. It
// needs only to be default-constructible and accepted by setPaging, which keeps paging the same
// for both chains.
template <class P>
P entriesParams(std::optional<int> limit, const std::string& cursor) {
  P params;  // the row filters are never set
  setPaging(params, limit, cursor);
  return params;
}

// The request gets the address of the local params. The page is taken in the same statement, so
// the pointer is not needed after this function returns.
Result<Page<client::AuditEntryList>> fetchAuditEntriesPage(const VerbRun& r, const codec::Uuid& domainId,
                                                           std::optional<int> limit, const std::string& cursor) {
  const auto params = entriesParams<client::ListAuditEntriesParams>(limit, cursor);
  return r.exchange(&client::DomainsApi::ListAuditEntries, domainId, &params).page<client::AuditEntryList>();
}

// Twin of fetchAuditEntriesPage without a Domain argument. Both must keep the same return type,
// because the list verb picks between them in one conditional expression.
Result<Page<client::AuditEntryList>> fetchPlatformAuditEntriesPage(const VerbRun& r, std::optional<int> limit,
                                                                   const std::string& cursor) {
  const auto params = entriesParams<client::ListPlatformAuditEntriesParams>(limit, cursor);
  return r.exchange(&client::PlatformApi::ListPlatformAuditEntries, &params).page<client::AuditEntryList>();
}

std::unique_ptr<cli::Command> newAuditEntriesListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List audit chain rows for a Domain or the platform chain",
                      .exchange = Exchange{.step = Step::Get, .reader = readAuditBody, .reads = Reads::Page}});
  ChainFlags chain = addChainFlags(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  // The handles are captured by value because chain and paging are locals of this builder, which
  // has returned by the time the run takes place.
  return runs(std::move(cmd), [chain, paging](VerbRun& r) -> Result<void> {
    // The chain is settled once, before the first page is fetched. Only the cursor changes between
    // calls of the callback below, so a listing cannot switch chains halfway.
    TRY_ASSIGN(domainId, selectChain(r, chain));
    return renderList<auditEntryListPayload>(r, paging, [&r, &domainId, &paging](const std::string& cursor) {
      return domainId.has_value() ? fetchAuditEntriesPage(r, *domainId, paging.sentLimit(), cursor)
                                  : fetchPlatformAuditEntriesPage(r, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newAuditEntriesGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Get a single audit row + hash-chain proof",
                      .exchange = Exchange{.reader = readAuditBody}});
  ChainFlags chain = addChainFlags(*cmd);
  // The default of 0 lies below the accepted range, so it can never pass for a real sequence
  // number.
  auto seq = requiredFlag(*cmd, cmd->flags().addInt64("seq", 0, "monotonic sequence number, >= 1"));
  return runs(std::move(cmd), [chain, seq](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(domainId, selectChain(r, chain));
    // Checked after the chain and before the request: "--seq 0" with a valid chain ends here with
    // "--seq: must be >= 1 (got 0)", and nothing is sent.
    if (*seq < 1) return failf("--seq: must be >= 1 (got {})", *seq);
    // A lambda stands in for the member pointer used by the list verb, because the two chains are
    // served by different API classes with different arguments. Both calls must yield a common
    // type for the conditional to compile; verify and erase-identity use the same shape.
    return r
        .exchange([&domainId, &seq](Api& c, const Context& ctx) {
          return domainId.has_value() ? client::DomainsApi::of(c).GetAuditEntry(ctx, *domainId, *seq)
                                      : client::PlatformApi::of(c).GetPlatformAuditEntry(ctx, *seq);
        })
        .render<auditEntryProofPayload>();
  });
}

std::unique_ptr<cli::Command> newAuditVerifyCmd() {
  auto cmd = newVerb({.use = "verify",
                      .help = "Verify a hash chain (exits 1 on divergence)",
                      .exchange = Exchange{.step = Step::Post, .reader = readAuditBody}});
  ChainFlags chain = addChainFlags(*cmd);
  auto& f = cmd->flags();
  // The 0 defaults of both bounds are not sent as bounds. "--from-seq 5" alone sets FromSeq to 5
  // and leaves ToSeq unset.
  auto fromSeq = f.addInt64("from-seq", 0, "inclusive lower bound on seq (defaults to 1)");
  auto toSeq = f.addInt64("to-seq", 0, "inclusive upper bound on seq (defaults to chain head)");
  return runs(std::move(cmd), [chain, fromSeq, toSeq](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(domainId, selectChain(r, chain));
    // The server checks the range; a bound left out is left out of the body.
    client::AuditChainVerifyRequest body;
    setIfGiven(fromSeq, body.FromSeq);
    setIfGiven(toSeq, body.ToSeq);
    // Takes the decoded record instead of rendering straight away, since Ok and the segment bounds
    // are still needed after the output is written.
    TRY_ASSIGN(result, r.exchange([&domainId, &body](Api& c, const Context& ctx) {
                            return domainId.has_value()
                                       ? client::DomainsApi::of(c).VerifyAuditChain(ctx, *domainId, body)
                                       : client::PlatformApi::of(c).VerifyPlatformAuditChain(ctx, body);
                          })
                           .record<client::AuditChainVerifyResult>());
    // The result is shown either way; a divergence then fails the run, so a
    // script can tell a tampered chain without reading standard output.
    TRY(r.render(auditVerifyPayload(result)));
    // Reached only when rendering succeeded; a render error has already returned in place of the
    // verdict. With Ok false, DivergentSeq 42 and segment 1 to 50, the run fails with "audit chain
    // divergence at seq 42 (segment 1..50)".
    if (result.Ok) return ok();
    return failf("audit chain divergence at seq {} (segment {}..{})", divergentSeq(result), result.SegmentFrom,
                 result.SegmentTo);
  });
}

std::unique_ptr<cli::Command> newAuditEraseIdentityCmd() {
  // The only verb here that sets an accepted status, 202; the others keep the default of Exchange.
  auto cmd = newVerb({.use = "erase-identity",
                      .help = "Purge an identity's PII mapping from the audit chain (irreversible; requires --confirm)",
                      .exchange = Exchange{.step = Step::Post, .reader = readAuditBody, .accepted = 202}});
  ChainFlags chain = addChainFlags(*cmd);
  // Parsing is left to the run so that a missing --confirm is reported before a malformed
  // identity.
  auto identity = parsedByRun(
      addRequiredString(*cmd, "identity", "Identity UUID whose audit_subject_pii mapping is purged", Kind::Uuid));
  // The run makes this check itself, and by value: "--confirm=false" is refused just like a
  // missing flag.
  auto confirm = requiredFlag(*cmd, cmd->flags().addBool("confirm", false, "explicit confirmation"),
                              {.after = "; --yes does not substitute", .by = CheckedBy::Run});
  // Exactly one of the two is the parser's check here (written, whatever
  // its value: exit 1); a --platform written false then selects no chain.
  cmd->markOneRequired({chain.domain, chain.platform});
  cmd->markMutuallyExclusive({chain.domain, chain.platform});
  return runs(std::move(cmd), [chain, identity, confirm](VerbRun& r) -> Result<void> {
    // The parser marks look only at which flags were written, so "--platform=false" passes them.
    // This second check reads the value and stops that case before chainDomain would go on to
    // parse a --domain that was never given.
    TRY(r.requireChosen(chain.domain, {chain.platform, *chain.platform}));
    // Only --confirm counts: the root's --yes is not read.
    if (!*confirm) return fail(NewInputValidationError("{}: --confirm required for irreversible operation", r.path()));
    // Calls chainDomain directly, not selectChain, as the choice was checked above. Both UUIDs are
    // parsed before the body is built, so a bad one stops the irreversible request from being
    // sent.
    TRY_ASSIGN(domainId, chainDomain(r, chain));
    TRY_ASSIGN(identityId, r.parseUuid(identity));
    client::AuditEraseIdentityRequest body;
    body.IdentityId = identityId;
    return r
        .exchange([&domainId, &body](Api& c, const Context& ctx) {
          return domainId.has_value() ? client::DomainsApi::of(c).EraseIdentityFromAudit(ctx, *domainId, body)
                                      : client::PlatformApi::of(c).EraseIdentityFromPlatformAudit(ctx, body);
        })
        .render<auditEraseIdentityPayload>();
  });
}

// Groups the two row readers one level down, as "audit entries list" and "audit entries get";
// verify and erase-identity sit directly under audit.
std::unique_ptr<cli::Command> newAuditEntriesCmd() {
  return withVerbs(newFamilyGroup("entries", "Read audit chain rows"), newAuditEntriesListCmd(),
                   newAuditEntriesGetCmd());
}

}  // namespace

// The file's one entry point outside the unnamed namespace. A new verb must be passed to withVerbs
// here or in newAuditEntriesCmd to be reachable, and the help text lists the verbs by hand.
std::unique_ptr<cli::Command> NewAuditCmd() {
  return withVerbs(
      newFamilyGroup("audit", "Inspect and verify the per-Domain and platform audit chains",
                     "Read and check the tamper-evident audit chains. There is one chain per Domain\n"
                     "(--domain <UUID>) and the platform-residency chain for actions no single Domain\n"
                     "owns (--platform); every command selects exactly one of them.\n\n"
                     "  entries list     GET /v1/domains/{id}/audit/entries, GET /v1/platform/audit/entries\n"
                     "  entries get      GET /v1/domains/{id}/audit/entries/{seq},\n"
                     "                   GET /v1/platform/audit/entries/{seq}\n"
                     "  verify           POST /v1/domains/{id}/audit/verify, POST /v1/platform/audit/verify\n"
                     "  erase-identity   POST /v1/domains/{id}/audit/erase-identity,\n"
                     "                   POST /v1/platform/audit/erase-identity\n\n"
                     "verify exits 0 on a clean run and 1 on divergence, so a script can tell a\n"
                     "tampered chain from a clean one without reading standard output."),
      newAuditEntriesCmd(), newAuditVerifyCmd(), newAuditEraseIdentityCmd());
}

}  // namespace ondrik::commands
