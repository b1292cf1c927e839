// The keys of a Send Key request as the emulator's Java method SendKeys takes
// them: key mnemonics (the escape character and one or three more
// characters) become bracketed key names, literal brackets are doubled.
// Pure: no Java, no kernel; SendKeys (send_keys.cpp) applies the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sent before the keys unless NORESET is set: 7 bytes, no NUL.
constexpr char kResetKeys[] = "[reset]";
constexpr size_t kResetKeysLength = sizeof(kResetKeys) - 1;

// What one Send Key request sends, in order: "[reset]" (retry false) when
// sendReset, then `keys` (without a NUL) with `retry` when sendKeys.
struct KeyTranslation {
  int rc = 0;              // 0, or 2: unknown mnemonic or a request that cannot be taken
  bool sendReset = false;
  bool sendKeys = false;
  std::string keys;        // on an unknown mnemonic: the text up to it and "[null]", not sent
  bool retry = false;
  uint32_t dataLength = 0;  // the request's length after the rewrites
};

// Rewrites, in `buffer` and in this order, the first occurrence of each
// three-character short form into its four-character mnemonic (with the
// escape character e: eSr -> eSe<, eSl -> eSe>, eSe -> e:el, eSh -> e:en).
// Only the request's `*length` bytes before its first NUL are searched; each
// rewrite grows the request by one byte. When the grown request would not
// fit `capacity`, nothing is changed and the answer is 2; else 0.
int RewriteShortMnemonics(uint8_t* buffer, size_t capacity, uint32_t* length, char escape);

// `length` bytes of text up to its first NUL, every '[' and ']' written twice
// (the emulator reads a doubled bracket as a literal one).
std::string DoubleBrackets(const uint8_t* text, size_t length);

// Mnemonics of `text` (bracket-doubled, no NUL inside) to key names, into
// *out. 0, or 2 when a mnemonic is unknown; *out then ends in "[null]".
int TranslateMnemonics(const std::string& text, char escape, std::string* out);

// The keys go out with retry unless NORETRY is set or they begin with the
// mnemonics of [reset], [sysreq] or [attn] (which act on a locked keyboard).
bool RetryWanted(const uint8_t* text, size_t length, char escape, uint32_t parmFlags);

// The whole request: `buffer` is the block's DataBuffer (capacity bytes,
// rewritten in place), `dataLength` the caller's length, the escape and end
// characters and the session options those of the caller's block.
// A length that cannot be a byte count, or rewrites that would not fit,
// answer 2 and send nothing; an unknown mnemonic answers 2 and sends only
// the "[reset]".
KeyTranslation TranslateKeyRequest(uint8_t* buffer, size_t capacity, uint32_t dataLength, char escape,
                                   char eotChar, uint32_t parmFlags);
