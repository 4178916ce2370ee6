// The one rule by which every response body is read, and the readers that
// apply it: a command family's (brought into the frame, which the families
// write against), the device-code poll's and the support bundle's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::output {

// The statuses a reader accepts: one (200), several ({201, 202}), or every
// success status (anySuccess(): 200 to 299). Held inline: every verb's
// declaration holds one, built as the command tree is at each start-up.
class Statuses {
 public:
  static constexpr std::size_t kMaxListed = 4;

  constexpr Statuses(int one) : list_{one}, count_(1) {}  // NOLINT(google-explicit-constructor)
  template <class... More>
    requires(std::is_same_v<More, int> && ...)
  constexpr Statuses(int first, int second, More... more) : list_{first, second, more...}, count_(2 + sizeof...(more)) {
    static_assert(2 + sizeof...(More) <= kMaxListed, "more statuses listed than Statuses holds");
  }
  static constexpr Statuses anySuccess() {
    Statuses s;
    s.anySuccess_ = true;
    return s;
  }
  bool accepts(int status) const;
  // The first status accepted: the one a success of the exchange answers.
  constexpr int first() const { return anySuccess_ || count_ == 0 ? 200 : list_[0]; }
  // The statuses listed (none for anySuccess()).
  constexpr std::span<const int> listed() const { return {list_.data(), count_}; }

 private:
  constexpr Statuses() = default;
  std::array<int, kMaxListed> list_ = {};
  std::size_t count_ = 0;
  bool anySuccess_ = false;
};

// ---------------------------------------------------------------------------
// Readers. Each family declares its reader once, with the choices it reads
// by:
//
//   constexpr BodyReader readDomainBody{"domain"};
//   constexpr BodyReader readActionBody{"action", {.emptyBody = EmptyBody::Error}};
//   constexpr BodyReader readAlertBody{"alert", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
//
// and every verb declares it in its exchange (Exchange{.reader = readDomainBody}).
// The body is cut at 1 MiB; a body the transport could not read to its end
// fails with "<word>: read body: <cause>" (a reader without a word, a step
// that its caller names: "read body: <cause>"), whatever the status; a
// status that is not accepted gives the server's problem (APIError)
// unwrapped. The body of an answer the reader does not accept is masked by
// the run's mask, whole, before any of it is read into the error (quoted,
// cut, decoded); a reader given no mask takes it as it is. Read for a record
// whose fields carry secrets, the answer's members of those names are the
// run's secrets first, whatever the status: a refusal may repeat what the
// record would have carried.

// An accepted answer without a body (an accepted 204, or an empty body):
// no record, or a parse failure ("unexpected end of JSON input").
enum class EmptyBody { NoRecord, Error };

// Whose word starts a message: the family's ("domain: parse response: ...")
// or the command path of the verb reading ("alert get: parse response: ...").
enum class Names { Family, Verb };

// A body that is no problem document, in the problem of an unexpected
// status: quoted as its detail, or withheld, for answers that may carry a
// secret (an issued token, a secret reference).
enum class BodyQuote { Quoted, Withheld };

// What an answer of a status the reader does not accept becomes:
//  - Problem: the server's problem, as DecodeProblem reads it (what a
//    command reports, and its exit status);
//  - Refusal: the problem's code and detail as DecodeRefusal reads them,
//    whatever the media type, for a flow that acts on the code (the
//    device-code poll); a body that holds none gives neither;
//  - StatusText: no problem but the plain error "HTTP <status>: <body>", the
//    body cut at detailMaxLen bytes and marked "…", for answers collected
//    rather than acted on (the support bundle), whose status is not the
//    run's.
enum class OtherStatus { Problem, Refusal, StatusText };

// How a reader turns an answer into its record; the defaults are the
// common case.
struct Reading {
  EmptyBody emptyBody = EmptyBody::NoRecord;
  Names parseError = Names::Family;
  Names readError = Names::Family;
  BodyQuote body = BodyQuote::Quoted;
  // What the body holds, in a parse failure: "<word>: parse <holds>: <cause>".
  std::string_view holds = "response";
  OtherStatus otherStatus = OtherStatus::Problem;
  // Where the body is cut; a reader past kBodyLimit asks the transport for
  // as much (httpx::withBodyLimit).
  std::size_t limit = kBodyLimit;
};

namespace detail {

// The first step of every reader: "<word>: read body: <cause>" when the
// body could not be read to its end or to the limit.
Result<void> checkBodyRead(std::string_view word, const httpx::Response& resp);

// The body cut at the reading's limit when the status is accepted (and
// `matched` set to it); the reading's error for another status, from the
// body as `mask` shows it once the secrets `answer` finds in it are the
// mask's; "<word>: read body: <cause>" when the body could not be read.
Result<std::string_view> acceptedBody(std::string_view word, const httpx::Response& resp, const Statuses& accepted,
                                      const Reading& reading, int& matched, const TextMask* mask,
                                      codec::SecretFinder answer = nullptr);

// `err` with a fallback problem's detail, when it quotes `resp`'s body (as
// `mask` shows it), replaced by a line saying the body was withheld; any
// other error as is.
Error withholdQuotedBody(Error err, const httpx::Response& resp, const TextMask* mask = nullptr);

// The run's mask is its record of secrets too (SentSecrets): the secret
// fields of an answer are recorded there as it is decoded, so that no
// later text, the decoding's own error included, shows them. Null for a
// mask that records nothing.
inline const codec::SecretSink* secretsOf(const TextMask* mask) {
  return dynamic_cast<const codec::SecretSink*>(mask);
}

}  // namespace detail

class BodyReader {
 public:
  // `family` is the word of the messages that name the family.
  constexpr explicit BodyReader(std::string_view family, Reading reading = {}) : family_(family), reading_(reading) {}

  // The family's word and the reader's choices.
  constexpr std::string_view family() const { return family_; }
  constexpr const Reading& reading() const { return reading_; }

  // The same reader withholding foreign bodies: for a family's answers that
  // carry a secret when its others do not.
  constexpr BodyReader withholding() const {
    BodyReader r = *this;
    r.reading_.body = BodyQuote::Withheld;
    return r;
  }

  // The record of an accepted answer to the verb at `path` (its command
  // words: "alert get"), read by the reader's choices: nothing only for an
  // answer without a body when that is no record. `mask` is the run's.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> read(std::string_view path, const httpx::Response& resp,
                                              const Statuses& accepted, const TextMask* mask = nullptr) const {
    int matched = 0;
    auto body = detail::acceptedBody(word(reading_.readError, path), resp, accepted, reading_, matched, mask,
                                     codec::secretFinder<T>());
    if (!body.has_value()) return fail(withheld(body.error(), resp, mask));
    if (reading_.emptyBody == EmptyBody::NoRecord && (matched == 204 || body->empty())) return std::optional<T>();
    std::optional<T> rec(std::in_place);
    if (auto d = codec::decodeJson(*body, *rec, detail::secretsOf(mask)); !d.has_value())
      return fail(parseError(path, d.error()));
    return rec;
  }
  // The bytes, possibly none, for a verb that passes the body through as it
  // came: the document is the verb's, so a read failure names the verb.
  [[nodiscard]] Result<std::string> bytes(std::string_view path, const httpx::Response& resp,
                                          const Statuses& accepted, const TextMask* mask = nullptr) const;
  // The status check alone, the bytes ignored (deletes answering 204).
  [[nodiscard]] Result<void> discard(std::string_view path, const httpx::Response& resp, const Statuses& accepted,
                                     const TextMask* mask = nullptr) const;

 private:
  std::string_view word(Names names, std::string_view path) const { return names == Names::Verb ? path : family_; }
  Error parseError(std::string_view path, const Error& cause) const;
  // The failure with a quoted body withheld when the reader withholds
  // bodies; as is otherwise.
  Error withheld(Error err, const httpx::Response& resp, const TextMask* mask) const;

  std::string_view family_;
  Reading reading_;
};

}  // namespace ondrik::output
