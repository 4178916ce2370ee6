// Problem-document decoding through the record decoder, so that a problem
// document is read by the same rules as every other record (keys matched
// without regard to letter case, undeclared keys ignored, a wrong JSON type
// failing the whole document).
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/platform/core/trim.h"
#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::output::detail {
namespace {

// Which members of a problem document are read: all of them (DecodeProblem),
// or the code and detail alone (DecodeRefusal), as optional texts, so that a
// null member clears what an earlier one of the same key gave.
enum class Members { All, CodeAndDetail };

// The members of APIError as the document carries them; the status is a
// 64-bit integer like any integer member, though the HTTP status replaces it.
template <Members M>
struct problemDocument {
  using Text = std::conditional_t<M == Members::All, std::string, std::optional<std::string>>;
  std::int64_t Status = 0;
  std::string Type;
  std::string Title;
  Text Detail;
  std::string Instance;
  Text Code;
  std::string Reason;
  std::vector<std::string> RelationPath;
  std::string RequestID;
  std::string TruncationWarning;
  static const codec::RecordDesc& Desc();
};

template <Members M>
const codec::RecordDesc& problemDocument<M>::Desc() {
  using codec::Presence;
  using P = problemDocument;
  static const codec::FieldDesc kFields[] = {
      codec::field<&P::Status>("status", "Status", Presence::Required),
      codec::field<&P::Type>("type", "Type", Presence::Required).omitEmpty(),
      codec::field<&P::Title>("title", "Title", Presence::Required).omitEmpty(),
      codec::field<&P::Detail>("detail", "Detail", Presence::Required).omitEmpty(),
      codec::field<&P::Instance>("instance", "Instance", Presence::Required).omitEmpty(),
      codec::field<&P::Code>("code", "Code", Presence::Required).omitEmpty(),
      codec::field<&P::Reason>("reason", "Reason", Presence::Required).omitEmpty(),
      codec::field<&P::RelationPath>("relation_path", "RelationPath", Presence::Required).omitEmpty(),
      codec::field<&P::RequestID>("request_id", "RequestID", Presence::Required).omitEmpty(),
      codec::field<&P::TruncationWarning>("truncation_warning", "TruncationWarning", Presence::Required)
          .omitEmpty(),
  };
  static const codec::FieldDesc kCodeAndDetail[] = {kFields[3], kFields[5]};
  static const codec::RecordDesc kDesc = M == Members::All ? codec::record<P>("APIError", kFields)
                                                           : codec::record<P>("APIError", kCodeAndDetail);
  return kDesc;
}

std::string textOf(std::string s) { return s; }
std::string textOf(std::optional<std::string> s) { return std::move(s).value_or(""); }

template <Members M>
std::shared_ptr<APIError> decodeMembers(std::string_view body) {
  problemDocument<M> doc;
  if (!codec::decodeJson(body, doc).has_value()) return nullptr;
  auto e = std::make_shared<APIError>();
  e->Status = static_cast<int>(doc.Status);
  e->Type = std::move(doc.Type);
  e->Title = std::move(doc.Title);
  e->Detail = textOf(std::move(doc.Detail));
  e->Instance = std::move(doc.Instance);
  e->Code = textOf(std::move(doc.Code));
  e->Reason = std::move(doc.Reason);
  e->RelationPath = std::move(doc.RelationPath);
  e->RequestID = std::move(doc.RequestID);
  e->TruncationWarning = std::move(doc.TruncationWarning);
  return e;
}

}  // namespace

std::shared_ptr<APIError> decodeProblemDocument(std::string_view body) { return decodeMembers<Members::All>(body); }

std::shared_ptr<APIError> decodeRefusalMembers(std::string_view body) {
  return decodeMembers<Members::CodeAndDetail>(body);
}

}  // namespace ondrik::output::detail
