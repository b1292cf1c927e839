// Send Key's request as the emulator's Java side receives it: what is sent,
// in which order, with which retry flag, and what the caller's request
// becomes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/key_translation.h"
#include "emulator/ps_serving.h"
#include "shared/application_list.h"

namespace {

// The block's DataBuffer: zero past the request, as the road leaves it.
struct Request {
  // The whole area is zero-filled, so the bytes past the request are NUL. Several cases rely on
  // that NUL to end the text.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kDataBufferSize, 0);
  uint32_t length = 0;

  explicit Request(const std::string& keys) {
    std::memcpy(buffer.data(), keys.data(), keys.size());
    // The length counts every byte of keys, embedded NULs included, so a NUL inside the request
    // stays within it.
    length = static_cast<uint32_t>(keys.size());
  }
  // Reads back only the first length bytes. Tests set length to the translator's returned length
  // to see the request it rewrote.
  std::string Text() const { return std::string(buffer.begin(), buffer.begin() + length); }
};

// With the caller's length given apart from the request's bytes.
KeyTranslation TranslateWithLength(Request& r, uint32_t length, char escape = '@', uint32_t flags = 0, char eot = 0) {
  // Passes the area's size apart from the caller's length, so lengths outside the area can be
  // refused. Note that the translator takes eot before flags.
  return TranslateKeyRequest(r.buffer.data(), r.buffer.size(), length, escape, eot, flags);
}

KeyTranslation Translate(Request& r, char escape = '@', uint32_t flags = 0) {
  return TranslateWithLength(r, r.length, escape, flags);
}

// Return code 2 marks a refused request: an unknown, cut-off or unfitting mnemonic, or a bad
// length. The reset goes out unless kParmNoReset is given. A leading reset, sysreq or attn, or
// kParmNoRetry, turns the retry off. For example, "@A@H" starts with [sysreq], so there is no
// retry.
TEST(KeyTranslation, WhatTheJavaSideReceives) {
  struct Case {
    const char* name;
    std::string keys;
    char escape;
    uint32_t flags;
    int wantRc;
    bool wantReset;
    bool wantKeys;
    std::string wantText;  // the key text sent, when it is sent
    bool wantRetry;
  } cases[] = {
      {"plain text", "abc", '@', 0, 0, true, true, "abc", true},
      {"brackets doubled, enter", "a[b]@E", '@', 0, 0, true, true, "a[[b]][enter]", true},
      {"rewritten short form", "@Srx", '@', 0, 0, true, true, "[screenrtl]x", true},
      {"the other three short forms", "@Sl@Se@Sh", '@', 0, 0, true, true, "[screenltr][latinlayer][bidilayer]", true},
      {"unknown mnemonic: only the reset", "ab@K", '@', 0, 2, true, false, "", false},
      {"unknown mnemonic with NORESET: nothing", "@K", '@', kParmNoReset, 2, false, false, "", false},
      {"NORESET", "abc", '@', kParmNoReset, 0, false, true, "abc", true},
      {"escape '#': enter and sysreq", "#E#A#H", '#', 0, 0, true, true, "[enter][sysreq]", true},
      {"escape '#': '@' is plain text", "@E#E", '#', 0, 0, true, true, "@E[enter]", true},
      {"escape '#': short forms use the escape", "#Srx", '#', 0, 0, true, true, "[screenrtl]x", true},
      {"reset first: no retry", "@Rabc", '@', 0, 0, true, true, "[reset]abc", false},
      {"sysreq first: no retry", "@A@H", '@', 0, 0, true, true, "[sysreq]", false},
      {"attn first: no retry", "@A@Qx", '@', 0, 0, true, true, "[attn]x", false},
      {"reset not first: retry", "x@R", '@', 0, 0, true, true, "x[reset]", true},
      {"escape '#': '@R' first is text, retry", "@R", '#', 0, 0, true, true, "@R", true},
      {"escape '#': '#R' first, no retry", "#R", '#', 0, 0, true, true, "[reset]", false},
      {"NORETRY", "abc", '@', kParmNoRetry, 0, true, true, "abc", false},
      {"escape at the very end", "abc@", '@', 0, 2, true, false, "", false},
      {"escape and one char of a long form at the end", "@A", '@', 0, 2, true, false, "", false},
      {"two-char key at the end", "x@X", '@', 0, 0, true, true, "x[dbcs]", true},
      {"four-char key ahead of its two-char prefix", "@X@1", '@', 0, 0, true, true, "[dispsosi]", true},
      {"third byte not an escape: no long form", "@Xa1", '@', 0, 0, true, true, "[dbcs]a1", true},
      {"a literal '@'", "a@@b", '@', 0, 0, true, true, "a@b", true},
      {"text ends at its NUL", std::string("ab\0@K", 5), '@', 0, 0, true, true, "ab", true},
      {"empty request", "", '@', 0, 0, true, true, "", true},
  };
  // The text and retry flag are only meaningful when keys are sent, so they are checked only then.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(c.keys);
    const KeyTranslation t = Translate(r, c.escape, c.flags);
    EXPECT_EQ(t.rc, c.wantRc);
    EXPECT_EQ(t.sendReset, c.wantReset);
    EXPECT_EQ(t.sendKeys, c.wantKeys);
    if (c.wantKeys) {
      EXPECT_EQ(t.keys, c.wantText);
      EXPECT_EQ(t.retry, c.wantRetry);
    }
  }
}

TEST(KeyTranslation, UnknownMnemonicEndsInNull) {
  Request r("ab@Kcd");
  // Although nothing is sent, keys holds the text translated so far plus the end row's name.
  const KeyTranslation t = Translate(r);
  EXPECT_EQ(t.rc, 2);
  EXPECT_EQ(t.keys, "ab[null]") << "the text up to the mnemonic, then the end row's name";
}

// A short form grows by one byte when rewritten: "@Sr" (3 bytes) becomes "@S@<" (4 bytes), so
// "@Srx" goes from 4 to 5 bytes. Only the first occurrence of each form is rewritten.
TEST(KeyTranslation, RewritesGrowTheRequestTheCallerGetsBack) {
  struct Case {
    const char* name;
    std::string keys;
    char escape;
    std::string wantBuffer;
  } cases[] = {
      {"@Sr", "@Srx", '@', "@S@<x"},
      {"each short form once, in order", "@Sh@Sr@Sl@Se", '@', "@:@n@S@<@S@>@:@l"},
      {"only the first occurrence", "@Sr@Sr", '@', "@S@<@Sr"},
      {"'@' is text with escape '#'", "@Sr#Sr", '#', "@Sr#S#<"},
      {"nothing after the NUL", std::string("a\0@Sr", 5), '@', std::string("a\0@Sr", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(c.keys);
    const KeyTranslation t = Translate(r, c.escape);
    EXPECT_EQ(t.dataLength, c.wantBuffer.size());
    // Taking the returned length lets Text read the grown request as the caller would get it back.
    r.length = t.dataLength;
    EXPECT_EQ(r.Text(), c.wantBuffer);
  }
}

TEST(KeyTranslation, SecondShortFormIsAnUnknownMnemonicNotAnotherKey) {
  // Only the first occurrence is rewritten; the second must not be read as
  // "@S@x" (dup) from the byte after it.
  Request r("@Sr@Srx");
  const KeyTranslation t = Translate(r);
  // The second "@Sr", left as it was, is an unknown mnemonic, so the whole request is refused.
  EXPECT_EQ(t.rc, 2);
  EXPECT_FALSE(t.sendKeys);
}

TEST(KeyTranslation, SearchesOnlyTheRequest) {
  // A short form past the caller's length is not part of the request.
  Request r("ab@Sr");
  const KeyTranslation t = TranslateWithLength(r, 2);
  EXPECT_EQ(t.rc, 0);
  EXPECT_EQ(t.dataLength, 2u);
  EXPECT_EQ(t.keys, "ab");
  // The rewrite scan stops at the caller's length of 2, so "@Sr" at offsets 2..4 is left in place.
  EXPECT_EQ(std::string(r.buffer.begin(), r.buffer.begin() + 5), "ab@Sr") << "the bytes past the request moved";
}

// With kDataBufferSize - 4 a's plus "@Sr", the request is kDataBufferSize - 1 bytes and grows to
// exactly kDataBufferSize. With kDataBufferSize - 3 a's it would need one more byte and is
// refused. In the two-rewrite case, 3 + (kDataBufferSize - 7) + 3 = kDataBufferSize - 1: the first
// rewrite fills the area and the second cannot fit.
TEST(KeyTranslation, LongRequestsNearTheBufferSize) {
  struct Case {
    const char* name;
    std::string keys;
    int wantRc;
    bool wantKeys;
    uint32_t wantLength;
    size_t wantTextSize;
  } cases[] = {
      {"full buffer of text", std::string(kDataBufferSize, 'a'), 0, true, kDataBufferSize, kDataBufferSize},
      {"full buffer of brackets", std::string(kDataBufferSize, '['), 0, true, kDataBufferSize, 2 * kDataBufferSize},
      {"a rewrite that just fits", std::string(kDataBufferSize - 4, 'a') + "@Sr", 0, true, kDataBufferSize,
       kDataBufferSize - 4 + std::strlen("[screenrtl]")},
      {"a rewrite that would not fit", std::string(kDataBufferSize - 3, 'a') + "@Sr", 2, false, kDataBufferSize, 0},
      {"two rewrites, the second would not fit", "@Sr" + std::string(kDataBufferSize - 7, 'a') + "@Sl", 2, false,
       kDataBufferSize - 1, 0},
      {"full buffer of enter keys", [] {
         std::string s;
         while (s.size() < kDataBufferSize) s += "@E";
         return s;
       }(),
       0, true, kDataBufferSize, kDataBufferSize / 2 * std::strlen("[enter]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(c.keys);
    // The copy lets a refused request be compared byte for byte with what the caller sent.
    const std::vector<uint8_t> before = r.buffer;
    const KeyTranslation t = Translate(r);
    EXPECT_EQ(t.rc, c.wantRc);
    EXPECT_EQ(t.sendKeys, c.wantKeys);
    EXPECT_EQ(t.dataLength, c.wantLength);
    if (c.wantKeys) {
      EXPECT_EQ(t.keys.size(), c.wantTextSize);
    } else {
      EXPECT_FALSE(t.sendReset) << "a refused request sends nothing";
      EXPECT_TRUE(r.buffer == before) << "a refused request must stay as the caller sent it";
    }
  }
}

// Lengths that read as negative once signed, or that pass the area, give return code 2, send
// nothing and leave the caller's length as it was.
TEST(KeyTranslation, LengthThatIsNoByteCountIsRefused) {
  struct Case {
    const char* name;
    uint32_t length;
  } cases[] = {
      {"negative", static_cast<uint32_t>(-1)},
      {"most negative", 0x80000000u},
      {"past the buffer", kDataBufferSize + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r("abc");
    const KeyTranslation t = TranslateWithLength(r, c.length);
    EXPECT_EQ(t.rc, 2);
    EXPECT_FALSE(t.sendReset);
    EXPECT_FALSE(t.sendKeys);
    EXPECT_EQ(t.dataLength, c.length) << "the caller's length is left as it was";
  }
}

// With kParmStrEot, the caller's length of 0 is ignored and the text runs up to the EOT character.
// A NUL EOT ends at the zero fill after the text.
TEST(KeyTranslation, EndOfTextCharacter) {
  struct Case {
    const char* name;
    std::string buffer;  // the whole request area; the caller's length is 0
    char eot;
    std::string wantText;
  } cases[] = {
      {"ends at the EOT character", "ab@E;cd", ';', "ab[enter]"},
      {"EOT first: empty keys", ";abc", ';', ""},
      {"EOT NUL ends at the text's end", "abc", '\0', "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(c.buffer);
    const KeyTranslation t = TranslateWithLength(r, 0, '@', kParmStrEot, c.eot);
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.keys, c.wantText);
  }
  // No EOT character in the whole buffer: the scan stops at its end.
  Request full(std::string(kDataBufferSize, 'x'));
  // With no ";" anywhere, all kDataBufferSize x's become key text.
  const KeyTranslation t = TranslateWithLength(full, 0, '@', kParmStrEot, ';');
  EXPECT_EQ(t.keys.size(), kDataBufferSize);
}

TEST(KeyTranslation, NoEscapeCharacterTranslatesNothing) {
  Request r("a@Eb");
  // A NUL escape character starts no mnemonic, so "@E" stays plain text.
  const KeyTranslation t = Translate(r, '\0');
  EXPECT_EQ(t.rc, 0);
  EXPECT_EQ(t.keys, "a@Eb");
}

// The bytes are character/attribute pairs. Only EAB and PUTEAB together keep just the characters
// of whole pairs: length 5 gives "AB" and drops the lone "C", and length 2 gives "A".
TEST(RequestText, PutTextTakesCharactersOfPairsWithinTheRequest) {
  const uint8_t pairs[] = {'A', 0x21, 'B', 0x22, 'C'};
  struct Case {
    const char* name;
    uint32_t flags;
    size_t length;
    std::string want;
  } cases[] = {
      {"plain", 0, 5, std::string("A\x21" "B\x22" "C")},
      {"EAB alone keeps every byte", kParmEab, 3, std::string("A\x21" "B")},
      {"PUTEAB alone keeps every byte", kParmPutEab, 3, std::string("A\x21" "B")},
      {"PUTEAB with EAB: characters of whole pairs", kParmEab | kParmPutEab, 5, "AB"},
      {"PUTEAB with EAB: one pair", kParmEab | kParmPutEab, 2, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PutText(pairs, c.length, c.flags), c.want);
  }
}

// Under kParmStrEot the length is the offset of ";" in "abc;def", which is 3, even when the
// caller's length is invalid. Without it, a length that is negative or past the area gives false.
TEST(RequestText, InputLength) {
  std::vector<uint8_t> buffer(kDataBufferSize, 0);
  std::memcpy(buffer.data(), "abc;def", 7);
  struct Case {
    const char* name;
    uint32_t dataLength;
    uint32_t flags;
    bool wantOk;
    size_t want;
  } cases[] = {
      {"the caller's length", 5, 0, true, 5},
      {"the whole buffer", kDataBufferSize, 0, true, kDataBufferSize},
      {"negative", static_cast<uint32_t>(-5), 0, false, 0},
      {"past the buffer", kDataBufferSize + 1, 0, false, 0},
      {"STREOT: up to the EOT character, whatever the length", static_cast<uint32_t>(-5), kParmStrEot, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t n = 0;
    EXPECT_EQ(InputLength(buffer.data(), buffer.size(), c.dataLength, c.flags, ';', &n), c.wantOk);
    if (c.wantOk) {
      EXPECT_EQ(n, c.want);
    }
  }
}

}  // namespace
