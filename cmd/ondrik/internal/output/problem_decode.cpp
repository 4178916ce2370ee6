// Problem-document decoding through the record decoder, so that a problem
// document is read by the same rules as every other record (keys matched
// without regard to letter case, undeclared keys ignored, a wrong JSON type
// failing the whole document).
#include <cstdint>

#include "internal/platform/core/trim.h"
#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::output::detail {
namespace {

// The members of APIError as the document carries them; the status is a
// 64-bit integer like any integer member, though the HTTP status replaces it.
struct problemDocument {
  std::int64_t Status = 0;
  std::string Type;
  std::string Title;
  std::string Detail;
  std::string Instance;
  std::string Code;
  std::string Reason;
  std::vector<std::string> RelationPath;
  std::string RequestID;
  std::string TruncationWarning;
  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& problemDocument::Desc() {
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
  static const codec::RecordDesc kDesc = codec::record<P>("APIError", kFields);
  return kDesc;
}


}  // namespace


std::shared_ptr<APIError> decodeProblemDocument(std::string_view body) {
  problemDocument doc;
  if (!codec::decodeJson(body, doc).has_value()) return nullptr;
  auto e = std::make_shared<APIError>();
  e->Status = static_cast<int>(doc.Status);
  e->Type = std::move(doc.Type);
  e->Title = std::move(doc.Title);
  e->Detail = std::move(doc.Detail);
  e->Instance = std::move(doc.Instance);
  e->Code = std::move(doc.Code);
  e->Reason = std::move(doc.Reason);
  e->RelationPath = std::move(doc.RelationPath);
  e->RequestID = std::move(doc.RequestID);
  e->TruncationWarning = std::move(doc.TruncationWarning);
  return e;
}

}  // namespace ondrik::output::detail
