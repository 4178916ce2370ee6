// The code generated from fixture.yaml: record shapes and field tables,
// enumerations, builders and the client, in the namespace ondrik::gentest.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/platform/httpx/transport.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/tools/openapi-gen/gen/client.gen.h"

namespace ondrik::gentest {
namespace {

using codec::Presence;

// The C++ type of each value word and presence.
static_assert(std::is_same_v<decltype(Widget::Blob), std::optional<codec::Bytes>>);
static_assert(std::is_same_v<decltype(Widget::Count), std::optional<std::int64_t>>);
// Held bare, without an optional, so a default-built Widget always has some value here; the
// encoding test sees the year 1 time for it.
static_assert(std::is_same_v<decltype(Widget::CreatedAt), codec::Time>);
static_assert(std::is_same_v<decltype(Widget::Id), codec::Uuid>);
static_assert(std::is_same_v<decltype(Widget::Kind), WidgetState>);
// Labels is marked Required in the field table below and is still an optional map: without a value
// it is written as null, not left out.
static_assert(std::is_same_v<decltype(Widget::Labels), std::optional<std::map<std::string, std::string>>>);
static_assert(std::is_same_v<decltype(Widget::Metadata), std::optional<codec::JsonObject>>);
static_assert(std::is_same_v<decltype(Widget::Name), std::string>);
// A field whose presence is Nullable is held as a plain optional, and its empty state is written
// as null. Only the two-state case fits here; telling null from unset takes codec::Nullable, as in
// WidgetPatch.
static_assert(std::is_same_v<decltype(Widget::OwnerId), std::optional<codec::Uuid>>);
static_assert(std::is_same_v<decltype(Widget::Parent), std::optional<Sample>>);
static_assert(std::is_same_v<decltype(Widget::Port), std::optional<std::int32_t>>);
static_assert(std::is_same_v<decltype(Widget::Ratio), std::optional<double>>);
static_assert(std::is_same_v<decltype(Widget::SHA256Hex), std::optional<std::string>>);
static_assert(std::is_same_v<decltype(Widget::Tags), std::optional<std::vector<std::string>>>);
static_assert(std::is_same_v<decltype(Widget::Value), std::optional<codec::JsonValue>>);
static_assert(std::is_same_v<decltype(Widget::Proof), std::optional<Widget_Proof>>);
static_assert(std::is_same_v<decltype(WidgetPatch::Description), codec::Nullable<std::string>>);
static_assert(std::is_same_v<decltype(WidgetPatch::Tags), codec::Nullable<std::vector<std::string>>>);
// Sample's number is a float where Widget::Ratio is a double, so the two widths of the document's
// numbers stay distinct types.
static_assert(std::is_same_v<decltype(Sample::Value), float>);
// Sample contains itself through a vector, which may be declared with a type that is still
// incomplete; a direct optional<Sample> member could not be.
static_assert(std::is_same_v<decltype(Sample::Children), std::optional<std::vector<Sample>>>);
static_assert(std::is_same_v<decltype(WidgetList::Items), std::optional<std::vector<Widget>>>);
static_assert(std::is_same_v<decltype(ListWidgetsParams::DomainId), codec::Uuid>);
static_assert(std::is_same_v<decltype(ListWidgetsParams::State), std::optional<WidgetState>>);
static_assert(std::is_same_v<decltype(ListWidgetsParams::LastEventID), std::optional<std::string>>);
static_assert(std::is_same_v<decltype(PostNodeLogsParams::XKorvaneSentAt), std::optional<codec::Time>>);
static_assert(std::is_base_of_v<codec::StringEnum, WidgetState>);

using FieldRow = std::tuple<std::string, std::string, Presence>;

// Flattens a descriptor's fields into tuples, in table order, so that one comparison of vectors
// checks keys, member names, presences and their order, and a missing or extra field fails it too.
std::vector<FieldRow> rows(const codec::RecordDesc& d) {
  std::vector<FieldRow> out;
  for (const auto& f : d.fields) out.emplace_back(f.jsonKey(), f.name(), f.presence());
  return out;
}

TEST(GeneratedRecords, FieldTablesFollowTheDocument) {
  EXPECT_EQ(Widget::Desc().typeName, "Widget");
  // The order is part of the expectation: proof stands after value, so the table is not simply
  // sorted by key. A field inserted into the fixture needs its row at the same place here.
  EXPECT_EQ(rows(Widget::Desc()), (std::vector<FieldRow>{
                                      {"blob", "Blob", Presence::Optional},
                                      {"count", "Count", Presence::Optional},
                                      {"created_at", "CreatedAt", Presence::Required},
                                      {"enabled", "Enabled", Presence::Optional},
                                      {"id", "Id", Presence::Required},
                                      {"kind", "Kind", Presence::Required},
                                      {"labels", "Labels", Presence::Required},
                                      {"metadata", "Metadata", Presence::Optional},
                                      {"name", "Name", Presence::Required},
                                      {"owner_id", "OwnerId", Presence::Nullable},
                                      {"parent", "Parent", Presence::Nullable},
                                      {"port", "Port", Presence::Optional},
                                      {"ratio", "Ratio", Presence::Optional},
                                      {"sample", "Sample", Presence::Optional},
                                      {"sha256_hex", "SHA256Hex", Presence::Optional},
                                      {"tags", "Tags", Presence::Optional},
                                      {"value", "Value", Presence::Optional},
                                      {"proof", "Proof", Presence::Optional},
                                  }));
  // Three-state fields are optional ones whose member tells null from unset.
  EXPECT_EQ(rows(WidgetPatch::Desc()), (std::vector<FieldRow>{{"description", "Description", Presence::Optional},
                                                              {"tags", "Tags", Presence::Optional}}));
  // The positions matter beyond this check: the secrets test below takes hash as fields[0] and
  // token as fields[1].
  EXPECT_EQ(rows(Widget_Proof::Desc()), (std::vector<FieldRow>{{"hash", "Hash", Presence::Required},
                                                               {"token", "Token", Presence::Optional}}));
  EXPECT_TRUE(Empty::Desc().fields.empty());
}

// What a decoding tells of the secrets it met.
class RecordingSink final : public codec::SecretSink {
 public:
  // The method is const in the base, hence the mutable list. The view is copied into a string, so
  // what was told can be compared after the decoding is over.
  void receives(std::string_view secret) const override { told.emplace_back(secret); }
  mutable std::vector<std::string> told;
};

// `format: password` makes the field a secret: decoding a record tells the
// sink of its text wherever the record stands, before any member is read
// into the record, so an error quoting another member can be masked too.
TEST(GeneratedRecords, APasswordFieldIsToldToTheSinkAsTheRecordIsDecoded) {
  EXPECT_TRUE(Widget_Proof::Desc().fields[1].isSecret());
  EXPECT_FALSE(Widget_Proof::Desc().fields[0].isSecret());
  // `told` lists the secrets in the order they are met, and `decodes` says whether the decoding as
  // a whole succeeds. The two are independent: a failed decoding may still have told a secret.
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> told;
    bool decodes;
  };
  // Two well-formed members to put ahead of the proof in the first case. The other records leave
  // them out and still decode, so a missing required member is not an error here.
  const std::string w = R"("created_at":"2026-06-19T12:00:00Z","id":"0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11")";
  const std::vector<Case> cases = {
      {"in a list", R"({"items":[{)" + w + R"(,"proof":{"hash":"h","token":"t-one"}},{"proof":{"token":"t-\u0032"}}]})",
       {"t-one", "t-2"}, true},
      {"behind a member that stops the decoding",
       R"({"items":[{"created_at":"t-late","proof":{"token":"t-late"}}]})", {"t-late"}, false},
      {"a key in another case", R"({"items":[{"Proof":{"TOKEN":"t-upper"}}]})", {"t-upper"}, true},
      {"beside records of their own kind", R"({"items":[{"parent":{"value":1,"children":[{"value":2}]},)"
                                           R"("proof":{"token":"t-tree"}}]})", {"t-tree"}, true},
      {"no text", R"({"items":[{"proof":{"token":5}}]})", {}, false},
      {"another member's key", R"({"items":[{"name":"t-name","proof":{"hash":"t-hash"}}]})", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sink and list for each case, so that nothing told or decoded earlier leaks into the
    // comparison.
    RecordingSink sink;
    WidgetList list;
    EXPECT_EQ(codec::decodeJson(c.json, list, &sink).has_value(), c.decodes);
    EXPECT_EQ(sink.told, c.told);
  }
  // A record that holds no secret is not looked into.
  RecordingSink sink;
  Sample sample;
  // The token key is unknown to Sample: it is skipped without an error and, as no field of Sample
  // is a secret, its text does not reach the sink.
  ASSERT_TRUE(codec::decodeJson(R"({"value":1,"token":"t","children":[{"value":2}]})", sample, &sink).has_value());
  EXPECT_TRUE(sink.told.empty());
  EXPECT_FALSE(codec::holdsSecrets<Sample>());
  // The answer follows nested types: from the vector to WidgetList, its Items, Widget, its Proof
  // and there the token.
  EXPECT_TRUE(codec::holdsSecrets<std::vector<WidgetList>>());
}

TEST(GeneratedRecords, EncodeByTheirTables) {
  // Required and nullable fields are written even when nothing was set, with the zero time, the
  // zero id, empty text or null; unset optional ones such as blob and proof are left out.
  EXPECT_EQ(codec::encodeJson(Widget{}).value(),
            R"({"created_at":"0001-01-01T00:00:00Z","id":"00000000-0000-0000-0000-000000000000","kind":"",)"
            R"("labels":null,"name":"","owner_id":null,"parent":null})");
  WidgetPatch patch;
  // An explicit null is written, while the untouched Tags of the same patch is left out, which is
  // how a patch tells clearing a value from leaving it alone.
  patch.Description = codec::Nullable<std::string>::null();
  EXPECT_EQ(codec::encodeJson(patch).value(), R"({"description":null})");
  EXPECT_EQ(codec::encodeJson(Empty{}).value(), "{}");
}

TEST(GeneratedEnums, ValidIsExactAndCaseSensitive) {
  // The near misses differ from a member by one thing each: case, a space before or after, an
  // underscore for a hyphen, or a missing last part. Valid() must not trim, fold case or accept a
  // prefix.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pending-approval", true},
      {"Ready", true},
      {"P0", true},
      {"urn:ietf:params:oauth:grant-type:jwt-bearer", true},
      {"", false},
      {"ready", false},
      {"READY", false},
      {" Ready", false},
      {"Ready ", false},
      {"p0", false},
      {"pending_approval", false},
      {"urn:ietf:params:oauth:grant-type", false},
  };
  // An enumeration can be built from any text, a non-member included; building it does not fail,
  // and Valid() is what tells the two apart.
  for (const auto& [text, member] : cases) EXPECT_EQ(WidgetState(text).Valid(), member) << text;
  EXPECT_EQ(WidgetStatePendingApproval.value, "pending-approval");
  EXPECT_EQ(WidgetStateUrnIetfParamsOauthGrantTypeJwtBearer.value, "urn:ietf:params:oauth:grant-type:jwt-bearer");
}

// Every member's wire text, in the document's order, as a constant.
static_assert(std::size(WidgetState::Members) == 4);
// Checked while compiling, so both the array and the named constants must be usable in constant
// expressions. The first and the last member are compared, and the test below covers the whole
// order.
static_assert(WidgetState::Members[0] == WidgetStatePendingApproval.value);
static_assert(WidgetState::Members[3] == WidgetStateUrnIetfParamsOauthGrantTypeJwtBearer.value);

TEST(GeneratedEnums, MembersListsTheDocumentsOrder) {
  EXPECT_EQ(std::vector<std::string_view>(std::begin(WidgetState::Members), std::end(WidgetState::Members)),
            (std::vector<std::string_view>{"pending-approval", "Ready", "P0",
                                           "urn:ietf:params:oauth:grant-type:jwt-bearer"}));
  for (std::string_view m : WidgetState::Members) EXPECT_TRUE(WidgetState(std::string(m)).Valid()) << m;
}

// Shared by the builder and client tests. Its text is spelled out in their expected URLs and in
// the fake server's routes, so a new value has to be changed there as well.
const codec::Uuid kId = codec::Uuid::parse("0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11").value();

TEST(GeneratedBuilders, CarryTheOperationsData) {
  // The trailing slash is deliberate: the expected URLs have one slash between api and v1. The
  // client test below gives a server without one and gets the same joining.
  const std::string server = "https://cp.example/api/";

  ListWidgetsParams p;
  p.State = WidgetStateReady;
  p.DomainId = kId;
  p.Cursor = "a b&c";
  p.Limit = 50;
  // 1700000000 is 2023-11-14T22:13:20Z. The offset of two hours moves the written time to 00:13:20
  // on the 15th, and 500000000 nanoseconds become .5; the colons and the plus are then escaped.
  p.Since = codec::Time(1700000000, 500000000, 2 * 3600);
  // Set to false, which differs from unset: the query carries deep=false.
  p.Deep = false;
  p.Tag = std::vector<std::string>{"z", "a"};
  p.LastEventID = "17";
  auto list = NewListWidgetsRequest(server, &p);
  ASSERT_TRUE(list.has_value()) << list.error().text();
  EXPECT_EQ(list->method, "GET");
  // Keys sorted, a list exploded in its own order, values escaped.
  EXPECT_EQ(list->url,
            "https://cp.example/api/v1/widgets?cursor=a+b%26c&deep=false&domain_id=0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11"
            "&limit=50&since=2023-11-15T00%3A13%3A20.5%2B02%3A00&state=Ready&tag=z&tag=a");
  // LastEventID travels as a header and not in the query, and its name comes out in the canonical
  // spelling Last-Event-Id.
  EXPECT_EQ(list->header.all(), (std::vector<std::pair<std::string, std::string>>{{"Last-Event-Id", "17"}}));
  EXPECT_FALSE(list->body.has_value());

  // Path parameters come in path order, whatever the document's order.
  auto put = NewPutWidgetPartRevisionRequest(server, kId, "a/b c", -7);
  ASSERT_TRUE(put.has_value()) << put.error().text();
  EXPECT_EQ(put->method, "PUT");
  // In a path a space becomes %20, where the query above writes it as a plus, and the slash inside
  // the value becomes %2F so that it does not split the segment. The negative revision is written
  // as it is.
  EXPECT_EQ(put->url, "https://cp.example/api/v1/widgets/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11/parts/a%2Fb%20c/revisions/-7");

  auto spin = NewSpinWidgetRequest(server, kId);
  ASSERT_TRUE(spin.has_value());
  // The :spin suffix belongs to the path's template, so its colon stays unescaped right behind the
  // id.
  EXPECT_EQ(spin->url, "https://cp.example/api/v1/widgets/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11:spin");
  EXPECT_FALSE(spin->body.has_value());
  EXPECT_TRUE(spin->header.empty());

  // A raw-only upload: header parameters after the content type.
  PostNodeLogsParams lp{"Bearer t", codec::Time(1700000000, 0, 0)};
  // The length is given because the text begins with a zero byte; built from the literal alone the
  // string would be empty. The body check below needs the same form.
  auto logs = NewPostNodeLogsRequestWithBody(server, kId, &lp, "application/octet-stream", std::string("\x00\x01", 2));
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(logs->method, "POST");
  EXPECT_EQ(logs->header.all(), (std::vector<std::pair<std::string, std::string>>{
                                    {"Content-Type", "application/octet-stream"},
                                    {"Authorization", "Bearer t"},
                                    {"X-Korvane-Sent-At", "2023-11-14T22:13:20Z"}}));
  EXPECT_EQ(logs->body, std::string("\x00\x01", 2));

  // A bare JSON array body.
  Sample s;
  // 0.5 is exact in binary, so the float is written as 0.5 with no rounding digits.
  s.Value = 0.5f;
  auto samples = NewPostNodeSamplesRequest(server, kId, std::vector<Sample>{s});
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->body, R"([{"value":0.5}])");
  EXPECT_EQ(samples->header.get("Content-Type"), "application/json");

  WidgetPatch patch;
  // An empty list is a value: it is sent as [] while the unset description is left out.
  patch.Tags = std::vector<std::string>{};
  auto patched = NewPatchWidgetRequest(server, kId, patch);
  ASSERT_TRUE(patched.has_value());
  EXPECT_EQ(patched->method, "PATCH");
  EXPECT_EQ(patched->body, R"({"tags":[]})");
}

// Stands in for the transport: it keeps a copy of each request and answers 204 without touching
// the network, so a test can look at exactly what the client built.
class RecordingDoer : public httpx::Doer {
 public:
  Result<httpx::Response> Do(const httpx::Request& req) override {
    sent.push_back(req);
    httpx::Response r;
    r.status = 204;
    return r;
  }
  std::vector<httpx::Request> sent;
};

TEST(GeneratedClient, MethodsBuildAndSend) {
  auto doer = std::make_shared<RecordingDoer>();
  // The test keeps its own shared pointer to the doer, and so can read the recorded requests after
  // the client was given it.
  auto c = client::newClient<Client>("http://cp.example", {client::WithHTTPClient(doer)});
  ASSERT_TRUE(c.has_value());
  ClientInterface& api = **c;
  ASSERT_TRUE(api.DeleteWidget(Context::background(), kId).has_value());
  // A null params pointer is allowed and adds no headers, so Content-Type is the only one expected
  // below.
  ASSERT_TRUE(api.PostNodeLogsWithBody(Context::background(), kId, nullptr, "text/plain", "x").has_value());
  ASSERT_EQ(doer->sent.size(), 2u);
  EXPECT_EQ(doer->sent[0].method, "DELETE");
  EXPECT_EQ(doer->sent[0].url, "http://cp.example/v1/widgets/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11");
  EXPECT_EQ(doer->sent[1].header.all(),
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/plain"}}));
}

// The client answers for every area (each area is a virtual base of its
// own): a call through the whole interface and one through an area's part
// of it go out on the wire, and each comes back with its own answer.
TEST(GeneratedClient, AnswersForEveryArea) {
  testkit::FakeControlPlane srv;
  // The two routes answer with different, unusual statuses, so a reply that got to the wrong call
  // would show. 418 also checks that an error status is still a response and not a failed Result.
  srv.on("POST", "/v1/widgets/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11:spin", testkit::empty(418));
  srv.on("POST", "/v1/nodes/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11/samples", testkit::json(202, "{}"));
  auto c = client::newClient<Client>(srv.url(), {client::WithHTTPClient(httpx::NewClient())});
  ASSERT_TRUE(c.has_value()) << c.error().text();
  ClientInterface& api = **c;
  auto r = api.SpinWidget(Context::background(), kId);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->status, 418);
  NodesApi& nodes = NodesApi::of(api);
  // The area reached through the interface must be the very subobject of the client, not a copy or
  // a second base; comparing addresses shows it.
  EXPECT_EQ(&nodes, static_cast<NodesApi*>(c->get()));
  auto n = nodes.PostNodeSamples(Context::background(), kId, std::nullopt);
  ASSERT_TRUE(n.has_value()) << n.error().text();
  EXPECT_EQ(n->status, 202);
  EXPECT_EQ(n->body, "{}");

  const auto sent = srv.requests();
  // Stops the test here if a request is missing, because the lines below index into the list.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/v1/widgets/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11:spin");
  // Spin takes no body at all and sends nothing, unlike the samples call, whose body was passed as
  // nullopt.
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].path, "/v1/nodes/0b7e4a52-7c1e-4f59-9a43-5d0c2f1e8a11/samples");
  // An absent optional body is the JSON null.
  EXPECT_EQ(sent[1].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[1].body, "null");
}

}  // namespace
}  // namespace ondrik::gentest
