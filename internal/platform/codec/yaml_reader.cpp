#include "internal/platform/codec/yaml_reader.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/codec/yaml_scalar.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
namespace {

// How deep aliases may nest the document: far past any real revision, and
// within what the recursive walks below take on a thread's stack.
constexpr std::size_t kMaxAliasedDepth = 1000;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

// One YAML value with its plain scalars typed. A finished node is shared,
// never copied: an anchor and each of its aliases hold the same one.
struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
  enum class Kind { Null, Bool, Int, Uint, Float, Str, Time, Seq, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  Time time;
  std::string text;  // Str: the string; other scalars: the text as written
  int line = 0;
  bool merge = false;       // the plain key "<<"
  std::vector<NodePtr> items;  // Seq: the elements; Map: key, value, key, value...
  // The subtree as the document would spell it out, its aliases expanded:
  // each node's text and one byte more (the alias budget's measure).
  std::size_t bytes = 1;
  std::size_t depth = 1;  // levels, this one included, its aliases expanded

  bool scalar() const { return kind != Kind::Seq && kind != Kind::Map; }
};

// Raised inside the event handler to stop the parser; never leaves this file.
struct Abort {
  Error err;
};

template <class... A>
[[noreturn]] void abortf(fmt::format_string<A...> f, A&&... args) {
  throw Abort{newError(fmt::format(f, std::forward<A>(args)...))};
}

// ---------------------------------------------------------------------------
// Typing of plain scalars: YAML 1.2's core schema with the 1.1 forms that
// stayed in common use (leading-zero octals, "_" digit separators, dates).

// The magnitude of an integer in base-prefix notation: 0x, 0o, 0b, or a
// leading 0 for octal.
bool parseMagnitude(std::string_view s, std::uint64_t& out) {
  int base = 10;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') base = 16, s.remove_prefix(2);
    else if (p == 'o') base = 8, s.remove_prefix(2);
    else if (p == 'b') base = 2, s.remove_prefix(2);
    else base = 8, s.remove_prefix(1);
  }
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && ptr == s.data() + s.size();
}

bool parseSigned(std::string_view s, std::int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t m = 0;
  if (!parseMagnitude(s, m)) return false;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (neg) {
    if (m > kMax + 1) return false;
    out = m == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(m);
  } else {
    if (m > kMax) return false;
    out = static_cast<std::int64_t>(m);
  }
  return true;
}

bool parseFloat(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// 1 or 2 digits at s[pos].
bool shortNumber(std::string_view s, std::size_t& pos, int& out) {
  if (pos >= s.size() || !ascii::isDigit(s[pos])) return false;
  out = s[pos++] - '0';
  if (pos < s.size() && ascii::isDigit(s[pos])) out = out * 10 + (s[pos++] - '0');
  return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A date (2024-1-31) or a date-time: "T" or "t" with a zone ("Z" or
// +hh:mm), or a blank without one; seconds may carry a fraction. Without a
// zone the time is UTC. Anything else, or a field out of range, is no time.
std::optional<Time> parseTimestamp(std::string_view s) {
  if (s.size() < 5) return std::nullopt;
  for (std::size_t k = 0; k < 4; ++k)
    if (!ascii::isDigit(s[k])) return std::nullopt;
  if (s[4] != '-') return std::nullopt;
  const std::int64_t year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t pos = 5;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanos = 0, offset = 0;
  if (!shortNumber(s, pos, month) || pos >= s.size() || s[pos++] != '-' || !shortNumber(s, pos, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, year)) return std::nullopt;
  if (pos < s.size()) {
    const char sep = s[pos++];
    if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
    if (!shortNumber(s, pos, hour) || pos >= s.size() || s[pos++] != ':' || !shortNumber(s, pos, minute) ||
        pos >= s.size() || s[pos++] != ':' || !shortNumber(s, pos, second))
      return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (pos + 1 < s.size() && (s[pos] == '.' || s[pos] == ',') && ascii::isDigit(s[pos + 1])) {
      ++pos;
      int digits = 0;
      while (pos < s.size() && ascii::isDigit(s[pos])) {
        if (digits < 9) nanos = nanos * 10 + (s[pos] - '0'), ++digits;
        ++pos;
      }
      for (; digits < 9; ++digits) nanos *= 10;
    }
    if (sep == ' ') {
      if (pos != s.size()) return std::nullopt;
    } else if (pos < s.size() && s[pos] == 'Z') {
      if (++pos != s.size()) return std::nullopt;
    } else {
      if (s.size() - pos != 6 || (s[pos] != '+' && s[pos] != '-') || s[pos + 3] != ':' || !ascii::isDigit(s[pos + 1]) ||
          !ascii::isDigit(s[pos + 2]) || !ascii::isDigit(s[pos + 4]) || !ascii::isDigit(s[pos + 5]))
        return std::nullopt;
      const int hh = (s[pos + 1] - '0') * 10 + (s[pos + 2] - '0');
      const int mm = (s[pos + 4] - '0') * 10 + (s[pos + 5] - '0');
      if (hh > 24 || mm > 60) return std::nullopt;
      offset = (hh * 3600 + mm * 60) * (s[pos] == '-' ? -1 : 1);
    }
  } else if (pos != s.size()) {
    return std::nullopt;
  }
  const std::int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Time(local - offset, nanos, offset);
}

void typeAsString(Node& n) { n.kind = Node::Kind::Str; }

// Types a plain, untagged scalar.
void resolvePlain(Node& n) {
  const std::string& s = n.text;
  using K = Node::Kind;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    n.kind = K::Bool;
    n.boolean = s[0] == 't' || s[0] == 'T';
    return;
  }
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    n.kind = K::Null;
    return;
  }
  static const std::map<std::string, double, std::less<>> kSpecial = {
      {".nan", NAN},      {".NaN", NAN},      {".NAN", NAN},      {".inf", INFINITY},   {".Inf", INFINITY},
      {".INF", INFINITY}, {"+.inf", INFINITY}, {"+.Inf", INFINITY}, {"+.INF", INFINITY}, {"-.inf", -INFINITY},
      {"-.Inf", -INFINITY}, {"-.INF", -INFINITY},
  };
  if (auto it = kSpecial.find(s); it != kSpecial.end()) {
    n.kind = K::Float;
    n.f = it->second;
    return;
  }
  if (s == "<<") {
    n.kind = K::Str;
    n.merge = true;
    return;
  }
  const char c = s[0];
  if (c == '.') {
    if (parseFloat(s, n.f)) n.kind = K::Float;
    else typeAsString(n);
    return;
  }
  if (!ascii::isDigit(c) && c != '+' && c != '-') {
    typeAsString(n);
    return;
  }
  if (auto t = parseTimestamp(s)) {
    n.kind = K::Time;
    n.time = *t;
    return;
  }
  std::string plain = s;
  std::erase(plain, '_');
  if (parseSigned(plain, n.i)) {
    n.kind = K::Int;
    return;
  }
  if (ascii::isDigit(plain.empty() ? ' ' : plain[0]) && parseMagnitude(plain, n.u)) {
    n.kind = K::Uint;
    return;
  }
  if (yamlFloatShaped(plain) && parseFloat(plain, n.f)) {
    n.kind = K::Float;
    return;
  }
  typeAsString(n);
}

std::string_view kindName(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "a null";
    case Node::Kind::Bool: return "a boolean";
    case Node::Kind::Int:
    case Node::Kind::Uint: return "an integer";
    case Node::Kind::Float: return "a float";
    case Node::Kind::Str: return "a string";
    case Node::Kind::Time: return "a timestamp";
    case Node::Kind::Seq: return "a sequence";
    case Node::Kind::Map: return "a mapping";
  }
  return "a value";
}

// Types a scalar by its tag: "?" plain and untagged, "!" quoted or block
// (always a string), or an explicit tag.
Node scalarNode(int line, const std::string& tag, const std::string& value) {
  Node n;
  n.line = line;
  n.text = value;
  if (tag == "?") {
    resolvePlain(n);
    return n;
  }
  if (!tag.starts_with(kCoreTag)) {  // "!" and local tags
    typeAsString(n);
    return n;
  }
  const std::string_view want = std::string_view(tag).substr(kCoreTag.size());
  if (want == "merge" && value == "<<") {
    n.kind = Node::Kind::Str;
    n.merge = true;
    return n;
  }
  Node typed = n;
  resolvePlain(typed);
  typed.merge = false;
  using K = Node::Kind;
  bool fits = false;
  if (want == "null") fits = typed.kind == K::Null;
  else if (want == "bool") fits = typed.kind == K::Bool;
  else if (want == "int") fits = typed.kind == K::Int || typed.kind == K::Uint;
  else if (want == "timestamp") fits = typed.kind == K::Time;
  else if (want == "float") {
    if (typed.kind == K::Int) typed.f = static_cast<double>(typed.i), typed.kind = K::Float;
    if (typed.kind == K::Uint) typed.f = static_cast<double>(typed.u), typed.kind = K::Float;
    fits = typed.kind == K::Float;
  } else {
    typeAsString(n);  // !!str and every other tag: the text as written
    return n;
  }
  if (!fits) abortf("line {}: cannot decode {} as !!{}", line, quote(value), want);
  return typed;
}

// ---------------------------------------------------------------------------
// The document as a tree, built from the parser's events.

class TreeBuilder final : public YAML::EventHandler {
 public:
  // Aliases may add at most `aliasBudget` bytes (Node::bytes) to the document.
  explicit TreeBuilder(std::size_t aliasBudget) : aliasBudget_(aliasBudget) {}

  NodePtr root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    nameAnchor(anchor);
    Node n;
    n.line = lineOf(mark);
    deliver(finished(std::move(n)), anchor);
  }

  // What an alias repeats is charged as the bytes it spells out, so a few
  // lines that would expand to gigabytes stop at the budget; the node itself
  // is shared, not copied.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) abortf("line {}: alias *{} refers to the node that holds it", lineOf(mark), names_[anchor]);
    aliased_ += it->second->bytes;
    if (aliased_ > aliasBudget_) abortf("line {}: aliases expand past the {}-byte limit", lineOf(mark), aliasBudget_);
    if (stack_.size() + it->second->depth > kMaxAliasedDepth)
      abortf("line {}: aliases nest the document deeper than {} levels", lineOf(mark), kMaxAliasedDepth);
    deliver(it->second, 0);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    nameAnchor(anchor);
    deliver(finished(scalarNode(lineOf(mark), tag, value)), anchor);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Node::Kind::Seq, mark, anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(Node::Kind::Map, mark, anchor);
  }
  void OnMapEnd() override { close(); }

  void OnAnchor(const YAML::Mark&, const std::string& name) override { pendingName_ = name; }

 private:
  struct Frame {
    Node node;
    YAML::anchor_t anchor = 0;
    bool wantKey = true;
    std::map<std::string, int, std::less<>> keyLines;  // scalar keys seen, with their lines
  };

  static int lineOf(const YAML::Mark& m) { return m.line + 1; }

  static NodePtr finished(Node n) {
    if (n.scalar()) n.bytes = n.text.size() + 1;
    return std::make_shared<const Node>(std::move(n));
  }

  void nameAnchor(YAML::anchor_t anchor) {
    if (anchor != 0) names_[anchor] = pendingName_;
  }

  void open(Node::Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
    nameAnchor(anchor);
    Frame f;
    f.node.kind = kind;
    f.node.line = lineOf(mark);
    f.anchor = anchor;
    stack_.push_back(std::move(f));
  }

  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.node.kind == Node::Kind::Map) applyMerges(f.node);
    deliver(finished(std::move(f.node)), f.anchor);
  }

  void deliver(NodePtr n, YAML::anchor_t anchor) {
    if (anchor != 0) anchors_[anchor] = n;
    if (stack_.empty()) {
      if (!root) root = std::move(n);
      return;
    }
    Frame& f = stack_.back();
    f.node.bytes += n->bytes;
    f.node.depth = std::max(f.node.depth, n->depth + 1);
    if (f.node.kind == Node::Kind::Map) {
      if (f.wantKey && n->scalar()) {
        auto [it, fresh] = f.keyLines.emplace(n->text, n->line);
        if (!fresh) abortf("line {}: mapping key {} already defined at line {}", n->line, quote(n->text), it->second);
      }
      f.wantKey = !f.wantKey;
    }
    f.node.items.push_back(std::move(n));
  }

  // "<<" keys: the mappings they name supply the keys this mapping lacks,
  // the earlier of several first.
  static void applyMerges(Node& map) {
    const bool any = std::any_of(map.items.begin(), map.items.end(), [](const NodePtr& k) { return k->merge; });
    if (!any) return;
    std::vector<NodePtr> kept;
    std::vector<const Node*> sources;
    for (std::size_t k = 0; k + 1 < map.items.size(); k += 2) {
      const NodePtr& key = map.items[k];
      const NodePtr& value = map.items[k + 1];
      if (!key->merge) {
        kept.push_back(key);
        kept.push_back(value);
        continue;
      }
      if (value->kind == Node::Kind::Map) {
        sources.push_back(value.get());
      } else if (value->kind == Node::Kind::Seq &&
                 std::all_of(value->items.begin(), value->items.end(),
                             [](const NodePtr& e) { return e->kind == Node::Kind::Map; })) {
        for (const NodePtr& e : value->items) sources.push_back(e.get());
      } else {
        abortf("line {}: map merge requires a mapping or a sequence of mappings as its value", key->line);
      }
    }
    std::set<std::string, std::less<>> present;
    for (std::size_t k = 0; k < kept.size(); k += 2)
      if (kept[k]->scalar()) present.insert(kept[k]->text);
    for (const Node* src : sources) {
      for (std::size_t k = 0; k + 1 < src->items.size(); k += 2) {
        const NodePtr& key = src->items[k];
        if (key->scalar() && !present.insert(key->text).second) continue;
        kept.push_back(key);
        kept.push_back(src->items[k + 1]);
      }
    }
    map.items = std::move(kept);
    map.bytes = 1;
    map.depth = 1;
    for (const NodePtr& e : map.items) {
      map.bytes += e->bytes;
      map.depth = std::max(map.depth, e->depth + 1);
    }
  }

  std::size_t aliasBudget_;
  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, NodePtr> anchors_;
  std::map<YAML::anchor_t, std::string> names_;
  std::string pendingName_;
  std::size_t aliased_ = 0;
};

// ---------------------------------------------------------------------------
// The tree as JSON.

std::string keyShown(const Node& k) {
  if (k.kind == Node::Kind::Seq) return "[...]";
  if (k.kind == Node::Kind::Map) return "{...}";
  if (k.kind == Node::Kind::Null && k.text.empty()) return "null";
  return k.text;
}

void writeJson(const Node& n, JsonWriter& w, std::optional<Error>& err) {
  using K = Node::Kind;
  switch (n.kind) {
    case K::Null: w.null(); return;
    case K::Bool: w.boolean(n.boolean); return;
    case K::Int: w.int64(n.i); return;
    case K::Uint: w.uint64(n.u); return;
    case K::Float: w.float64(n.f); return;
    case K::Str: w.string(n.text); return;
    case K::Time: {
      auto s = n.time.strictStr();
      if (!s.has_value() && !err) err = wrap(s.error(), fmt::format("line {}: timestamp {}", n.line, n.text));
      w.string(s.has_value() ? *s : n.text);
      return;
    }
    case K::Seq:
      w.beginArray();
      for (const NodePtr& e : n.items) writeJson(*e, w, err);
      w.endArray();
      return;
    case K::Map: {
      std::vector<std::pair<std::string_view, const Node*>> members;
      for (std::size_t k = 0; k + 1 < n.items.size(); k += 2) {
        const Node& key = *n.items[k];
        if (key.kind != K::Str) {
          if (!err)
            err = newError(
                fmt::format("line {}: mapping key {} is {}, not a string", key.line, keyShown(key), kindName(key)));
          continue;
        }
        members.emplace_back(key.text, n.items[k + 1].get());
      }
      // The order a JSON encoder gives a map; it also puts an exact
      // lower-case key after its capitalised spellings, so it is the one
      // that lands in the record.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      w.beginObject();
      for (const auto& [key, value] : members) {
        w.key(key);
        writeJson(*value, w, err);
      }
      w.endObject();
      return;
    }
  }
}

std::string describe(const YAML::Exception& e) {
  if (e.mark.is_null()) return e.msg;
  return fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg);
}

// YAML streams hold printable characters only; the parser would read a raw
// NUL as the start of an escape, and other control bytes as text.
std::optional<Error> controlCharacter(std::string_view yaml) {
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    const auto c = static_cast<unsigned char>(yaml[i]);
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
    } else if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
      return newError(fmt::format("line {}, column {}: control character {:#04x} is not allowed", line,
                                  i - lineStart + 1, c));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> yamlDocumentToJson(std::string_view yaml, std::size_t aliasBudget) {
  if (auto bad = controlCharacter(yaml)) return fail(wrap(*bad, "parse"));
  std::istringstream in{std::string(yaml)};
  TreeBuilder tree(aliasBudget);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(tree);
  } catch (const Abort& a) {
    return fail(wrap(a.err, "parse"));
  } catch (const YAML::DeepRecursion& e) {
    // The parser's own depth limit, which it reports as a bare "bad file":
    // it stops on entering the level that reaches it, so one level less is
    // what a document may nest. Its column is not the node's in flow style.
    return fail(wrap(newError(fmt::format("line {}: the document nests {} levels deep, past the {}-level limit",
                                          e.mark.line + 1, e.depth(), e.depth() - 1)),
                     "parse"));
  } catch (const YAML::Exception& e) {
    return fail(wrap(newError(describe(e)), "parse"));
  }
  if (!tree.root) return std::string("null");
  JsonWriter w;
  std::optional<Error> err;
  writeJson(*tree.root, w, err);
  if (err.has_value()) return fail(wrap(*err, "normalise"));
  if (w.error().has_value()) return fail(wrap(*w.error(), "normalise"));
  return std::move(w.out());
}

}  // namespace ondrik::codec
