// The one-mailbox parser: which texts are one mailbox, the addr-spec it
// finds in them, and the reason given for everything else.
#include "cmd/ondrik/internal/mail/address.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrik::mail {
namespace {

TEST(ParseMailbox, OneMailboxGivesItsAddrSpec) {
  struct Case {
    const char* name;
    std::string text;
    std::string spec;
  };
  // Display names and comments are parsed but do not appear in the result, so for them a case
  // proves only that the text is accepted. An encoded word with an unknown encoding letter, such
  // as "x", passes as plain text, whereas an unknown charset is an error in the next test.
  const Case cases[] = {
      {"bare addr-spec", "jane@example.com", "jane@example.com"},
      {"dots and a tag in the local part", "first.last+tag@mail.example.com", "first.last+tag@mail.example.com"},
      {"surrounding blanks and tabs", " \tjane@example.com \t", "jane@example.com"},
      {"display name", "Jane Doe <jane@example.com>", "jane@example.com"},
      {"quoted display name with a comma", "\"Doe, Jane\" <jane@example.com>", "jane@example.com"},
      {"angle-addr alone", "<jane@example.com>", "jane@example.com"},
      {"quoted local part", "\"jane doe\"@example.com", "jane doe@example.com"},
      {"escaped quote in a quoted local part", "\"jane\\\"doe\"@example.com", "jane\"doe@example.com"},
      {"comment as the display name", "jane@example.com (Jane Doe)", "jane@example.com"},
      {"comment inside the display name", "Jane (work) Doe <jane@example.com>", "jane@example.com"},
      {"comment after the angle-addr", "Jane <jane@example.com> (work)", "jane@example.com"},
      {"periods in a display-name atom", "J. Doe <jane@example.com>", "jane@example.com"},
      {"IPv4 domain literal", "jane@[192.0.2.1]", "jane@[192.0.2.1]"},
      {"IPv6 domain literal", "jane@[IPv6:2001:db8::1]", "jane@[IPv6:2001:db8::1]"},
      {"IPv4-mapped literal without the IPv6 tag", "jane@[::ffff:192.0.2.1]", "jane@[::ffff:192.0.2.1]"},
      {"encoded display name", "=?utf-8?q?J=C3=B6rg?= <jorg@example.com>", "jorg@example.com"},
      {"base64 encoded display name", "=?UTF-8?B?SsO2cmc=?= <jorg@example.com>", "jorg@example.com"},
      {"malformed encoded word is plain text", "=?utf-8?x?abc?= <jorg@example.com>", "jorg@example.com"},
      {"international address", "Jörg <jörg@exämple.de>", "jörg@exämple.de"},
  };
  for (const auto& c : cases) {
    auto spec = parseMailbox(c.text);
    // This has to stop the test, since the next line reads the value. The case name is added
    // because the loop sets no trace.
    ASSERT_TRUE(spec.has_value()) << c.name << ": " << spec.error().text();
    EXPECT_EQ(*spec, c.spec) << c.name;
  }
}

// The exact reason matters here, not just the refusal: similar texts fail at different points.
// "Jane <jane@" ends before any domain, while "Jane <jane@>" has a closing bracket where the
// domain should start, and each has its own message.
TEST(ParseMailbox, AnythingElseIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    // A hexadecimal escape in a literal takes in all the hex digits that follow it. "\x01ne" works
    // because n is not one; a letter from a to f in that place would change the character.
    std::string text;
    std::string err;
  };
  // Text left over after the first address is quoted from the point where parsing stopped. Blanks
  // before it are skipped, so the second address without a comma is shown from its "j", but a line
  // break is not skipped and appears escaped, which keeps a following header line from being
  // accepted. A group is refused even with a single member. An unknown charset is named in lower
  // case, and its message gains the "missing word in phrase" part only in a display name, not in a
  // comment.
  const Case cases[] = {
      {"empty", "", "mail: no address"},
      {"blanks only", "  ", "mail: no address"},
      {"two addr-specs", "jane@example.com, joe@example.com",
       "mail: expected single address, got \", joe@example.com\""},
      {"two name-addrs", "Jane <jane@example.com>, Joe <joe@example.com>",
       "mail: expected single address, got \", Joe <joe@example.com>\""},
      {"two addresses without a comma", "jane@example.com joe@example.com",
       "mail: expected single address, got \"joe@example.com\""},
      {"a line break after the address", "jane@example.com\nBcc: x@example.com",
       "mail: expected single address, got \"\\nBcc: x@example.com\""},
      {"stray closing bracket", "jane@example.com>", "mail: expected single address, got \">\""},
      {"group of one", "Team: jane@example.com;", "mail: a group is not a single mailbox"},
      {"group of two", "Team: jane@example.com, joe@example.com;", "mail: group with multiple addresses"},
      {"empty group", "Team:;", "mail: empty group"},
      {"group without its semicolon", "Team: jane@example.com", "mail: expected comma"},
      {"no at sign", "jane", "mail: missing '@' or angle-addr"},
      {"no domain", "jane@", "mail: missing '@' or angle-addr"},
      {"a name without an address", "Jane Doe", "mail: no angle-addr"},
      {"no local part", "@example.com", "mail: missing word in phrase: mail: invalid string"},
      {"unclosed angle-addr", "<jane@example.com", "mail: unclosed angle-addr"},
      {"angle-addr without an at sign", "Jane <jane>", "mail: missing @ in addr-spec"},
      {"angle-addr without a domain", "Jane <jane@", "mail: no domain in addr-spec"},
      {"angle-addr with an empty domain", "Jane <jane@>", "mail: invalid string"},
      {"leading dot", "<.jane@example.com>", "mail: leading dot in atom"},
      {"double dot", "<jane..doe@example.com>", "mail: double dot in atom"},
      {"trailing dot in the domain", "<jane@example.com.>", "mail: trailing dot in atom"},
      {"empty quoted local part", "<\"\"@example.com>", "mail: empty quoted string in addr-spec"},
      {"unclosed quoted display name", "\"Jane <jane@example.com>",
       "mail: missing word in phrase: mail: unclosed quoted-string"},
      {"control character in a quoted display name", "\"Ja\x01ne\" <jane@example.com>",
       "mail: missing word in phrase: mail: bad character in quoted-string: '\\x01'"},
      {"invalid UTF-8", "\xff@example.com", "mail: missing word in phrase: mail: invalid utf-8 in address: \"\\xff@example.com\""},
      {"short IPv4 literal", "<jane@[192.0.2]>", "mail: invalid IP address in domain-literal: \"192.0.2\""},
      {"untagged IPv6 literal", "<jane@[2001:db8::1]>", "mail: invalid IP address in domain-literal: \"2001:db8::1\""},
      {"bad IPv6 literal", "<jane@[IPv6:2001:zz::1]>",
       "mail: invalid IPv6 address in domain-literal: \"IPv6:2001:zz::1\""},
      {"unclosed domain literal", "<jane@[192.0.2.1>", "mail: unclosed domain-literal"},
      {"blank in a domain literal", "<jane@[192.0 .2.1]>", "mail: bad character in domain-literal: ' '"},
      {"unknown charset in the display name", "=?koi8-r?q?abc?= <jane@example.com>",
       "mail: missing word in phrase: charset not supported: \"koi8-r\""},
      {"unknown charset in the comment", "jane@example.com (=?KOI8-R?q?abc?=)", "charset not supported: \"koi8-r\""},
      {"unclosed comment", "jane@example.com (Jane", "mail: misformatted parenthetical comment"},
      {"unclosed comment after the angle-addr", "Jane <jane@example.com> (work",
       "mail: misformatted parenthetical comment"},
  };
  for (const auto& c : cases) {
    auto spec = parseMailbox(c.text);
    // The message is built only when the assertion fails, which is when a value exists, so reading
    // *spec here is valid.
    ASSERT_FALSE(spec.has_value()) << c.name << ": accepted as " << *spec;
    // The whole text is compared, including the nested "mail: " prefixes, so rewording any reason
    // in the parser means changing this table too.
    EXPECT_EQ(spec.error().text(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace ondrik::mail
