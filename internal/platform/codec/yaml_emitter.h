// Block-style YAML emitter for one document: mappings and sequences in block
// style (empty ones as {} and []), indentation of two blanks unless told
// otherwise, lists indented under their key, and the scalar styles (plain, single- and double-quoted,
// literal block) chosen the way the usual YAML encoders of Go choose them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/codec/text_sink.h"
#include "internal/platform/core/errors.h"

namespace ondrik::codec {

class YamlEmitter {
 public:
  enum class Style { Plain, SingleQuoted, DoubleQuoted, Literal };

  // `indent`: blanks per nesting level, 2 to 9 (others give 2); the keys of
  // a mapping inside a list item line up behind the "- " either way.
  explicit YamlEmitter(int indent = 2);

  // A text value: plain when it reads back as the same text, otherwise
  // quoted; a literal block when it has a line break; !!binary for text that
  // is not valid UTF-8.
  void string(std::string_view s);
  // A scalar whose plain form is its meaning (numbers, booleans, null, times).
  void plain(std::string_view s) { scalar(s, {}, Style::Plain); }
  void null() { plain("null"); }
  void scalar(std::string_view value, std::string_view tagSuffix, Style requested);

  // Mappings: beginMapping(), then key() before each value, endMapping().
  // An empty mapping is written with emptyMapping() instead.
  void beginMapping();
  void key(std::string_view k);
  void endMapping();
  void emptyMapping();

  void beginSequence();
  void endSequence();
  void emptySequence();

  // Ends the document; the text with its final line break.
  std::string finish();
  // The text written so far. A document assembled in parts may take it
  // away between nodes: nothing written is looked at again.
  std::string& out() { return out_; }

  // Hands the text on to `sink` whenever kSpillBytes of it are waiting (at
  // the start of a line); finish() then returns the rest. A failed sink
  // fails the emitter.
  void spillTo(TextSink* sink) { sink_ = sink; }

  // An error of a value's own YAML form; kept, checked by the caller.
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  const std::optional<Error>& error() const { return error_; }

  // Order of mapping keys: runs of digits compare by value, letters after
  // other characters except right after a digit.
  static bool naturalLess(std::string_view a, std::string_view b);

 private:
  // What the enclosing node is doing when a node starts (decides indentation).
  enum class Parent { Document, SequenceItem, MappingValue, SimpleKey, ComplexKey };
  enum class Frame { Document, Sequence, Mapping };
  struct Open {
    Frame frame;
    bool expectValue = false;
    bool simpleKey = false;
  };
  struct Analysis {
    bool multiline = false;
    bool flowPlain = false;
    bool blockPlain = false;
    bool singleQuoted = false;
    bool block = false;
  };

  Parent startNode();
  void increaseIndent(bool flow, Parent parent);
  void popIndent();
  void emitScalar(std::string_view value, std::string_view tagSuffix, Style style, Parent parent,
                  bool simpleKeyContext, const Analysis* known = nullptr);
  static Analysis analyze(std::string_view v);

  void put(char c);
  void putBreak();
  void writeChar(std::string_view v, std::size_t& i);
  void writeBreak(std::string_view v, std::size_t& i);
  void writeIndent();
  void writeIndicator(std::string_view ind, bool needWhitespace, bool isWhitespace, bool isIndention);
  void writeTag(std::string_view suffix);
  void writePlain(std::string_view v);
  void writeSingleQuoted(std::string_view v);
  void writeDoubleQuoted(std::string_view v);
  void writeLiteral(std::string_view v);

  std::string out_;
  int step_;
  int column_ = 0;
  bool whitespace_ = true;
  bool indention_ = true;
  int indent_ = -1;
  std::vector<int> indents_;
  std::vector<Open> open_;
  std::optional<Error> error_;
  TextSink* sink_ = nullptr;
};

// How a text would be written: true when `s` needs quotes to read back as
// the same text (it would read as null, a boolean, a number or a timestamp).
bool yamlNeedsQuotes(std::string_view s);

}  // namespace ondrik::codec
