// The signer schema as the generated code registers it: what goes on the
// wire must match the signer service, which the round trips against our own
// fake signer cannot show (both sides share the schema).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/proto/signing/v1/signing.grpc.pb.h"

namespace ondrik {
namespace {

using google::protobuf::FieldDescriptor;

struct Field {
  int number;
  std::string name;
  std::string type;  // protobuf's type name, or the message's full name
};

struct Message {
  std::string name;
  std::vector<Field> fields;
};

std::string typeOf(const FieldDescriptor* f) {
  if (f->type() == FieldDescriptor::TYPE_MESSAGE) return f->message_type()->full_name();
  return f->type_name();
}

TEST(SignerSchema, MessagesFieldsAndOperations) {
  const auto* file = korvane::signing::v1::OpenRotationRequest::descriptor()->file();
  EXPECT_EQ(file->name(), "signing/v1/signing.proto");
  EXPECT_EQ(file->package(), "korvane.signing.v1");
  EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->enum_type_count(), 0);

  const Message want[] = {
      {"SignRequest", {{1, "canonical_bytes", "bytes"}, {2, "scope", "string"}, {3, "key_id", "string"}}},
      {"SignResponse", {{1, "signature", "bytes"}, {2, "key_id", "string"}}},
      {"PublicKeyRequest", {{1, "scope", "string"}, {2, "key_id", "string"}}},
      {"PublicKeyResponse",
       {{1, "public_key", "bytes"}, {2, "key_id", "string"}, {3, "state", "string"}, {4, "cached", "bool"}}},
      {"OpenRotationRequest", {{1, "scope", "string"}, {2, "new_key_id", "string"}}},
      {"OpenRotationResponse",
       {{1, "old_key_id", "string"},
        {2, "new_key_id", "string"},
        {3, "opened_at", "google.protobuf.Timestamp"},
        {4, "closes_at", "google.protobuf.Timestamp"}}},
      {"CloseRotationRequest", {{1, "scope", "string"}, {2, "old_key_id", "string"}, {3, "new_key_id", "string"}}},
      {"CloseRotationResponse", {}},
  };
  ASSERT_EQ(file->message_type_count(), static_cast<int>(std::size(want)));
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* m = file->message_type(i);
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(m->name(), want[i].name);
    EXPECT_EQ(m->nested_type_count() + m->enum_type_count() + m->oneof_decl_count(), 0);
    ASSERT_EQ(m->field_count(), static_cast<int>(want[i].fields.size()));
    for (int j = 0; j < m->field_count(); ++j) {
      const auto* f = m->field(j);
      EXPECT_EQ(f->number(), want[i].fields[j].number);
      EXPECT_EQ(f->name(), want[i].fields[j].name);
      EXPECT_EQ(typeOf(f), want[i].fields[j].type);
      EXPECT_FALSE(f->is_repeated());
      // Scalars without presence (defaults are not sent); timestamps are messages.
      EXPECT_EQ(f->has_presence(), f->type() == FieldDescriptor::TYPE_MESSAGE);
    }
  }

  const auto* svc = file->service(0);
  ASSERT_EQ(file->service_count(), 1);
  EXPECT_EQ(svc->full_name(), "korvane.signing.v1.SignerService");
  const std::vector<std::vector<std::string>> ops = {
      {"Sign", "SignRequest", "SignResponse"},
      {"PublicKey", "PublicKeyRequest", "PublicKeyResponse"},
      {"OpenRotation", "OpenRotationRequest", "OpenRotationResponse"},
      {"CloseRotation", "CloseRotationRequest", "CloseRotationResponse"},
  };
  ASSERT_EQ(svc->method_count(), static_cast<int>(ops.size()));
  for (int i = 0; i < svc->method_count(); ++i) {
    const auto* m = svc->method(i);
    EXPECT_EQ(m->name(), ops[i][0]);
    EXPECT_EQ(m->input_type()->name(), ops[i][1]);
    EXPECT_EQ(m->output_type()->name(), ops[i][2]);
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
    EXPECT_EQ("/" + svc->full_name() + "/" + m->name(), "/korvane.signing.v1.SignerService/" + ops[i][0]);
  }
}

}  // namespace
}  // namespace ondrik
