/*
 * Turns a key request buffer into the key text the session's Java side types. Short forms after
 * the escape character are first widened into full mnemonics, the input length is found, square
 * brackets are doubled, and each escape sequence is replaced by its key name from the mnemonic
 * table. TranslateKeyRequest runs these steps in that order and fills a KeyTranslation with the
 * return code, the translated keys and whether to send a reset, the keys and a retry. Return code
 * 2 marks a request over its capacity or one that reaches kKeyMnemonicEndRow.
 */
#include "emulator/key_translation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ehllapi/key_mnemonics.h"
#include "emulator/ps_serving.h"

namespace {

// The short forms after the escape character and the mnemonic each becomes,
// 'e' standing for the escape character.
struct ShortForm {
  // The two characters that follow the escape character.
  char from[2];
  // The four bytes that replace the escape and those two characters.
  char to[4];
};
// With escape '@', for example, "@Sr" becomes "@S@<" and "@Se" becomes "@:@l".
constexpr ShortForm kShortForms[] = {
    {{'S', 'r'}, {'e', 'S', 'e', '<'}},
    {{'S', 'l'}, {'e', 'S', 'e', '>'}},
    {{'S', 'e'}, {'e', ':', 'e', 'l'}},
    {{'S', 'h'}, {'e', ':', 'e', 'n'}},
};

// The first offset of escape + form within text[0, end), or end.
size_t FindShortForm(const std::vector<uint8_t>& text, size_t end, char escape, const ShortForm& form) {
  // p + 3 <= end keeps all three compared bytes before end, which stops at the first NUL.
  for (size_t p = 0; p + 3 <= end; ++p) {
    if (text[p] == static_cast<uint8_t>(escape) && text[p + 1] == static_cast<uint8_t>(form.from[0]) &&
        text[p + 2] == static_cast<uint8_t>(form.from[1]))
      return p;
  }
  return end;
}

size_t NulOrEnd(const std::vector<uint8_t>& text) {
  // The length up to the first zero byte, or the whole size when there is none.
  const auto nul = std::find(text.begin(), text.end(), uint8_t{0});
  return static_cast<size_t>(nul - text.begin());
}

bool BeginsWith(const uint8_t* text, size_t length, const char* mnemonic, char escape) {
  const size_t n = std::strlen(mnemonic);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // A '@' in the table's mnemonic stands for the escape character: with escape '&', "@A@H"
    // matches "&A&H".
    const char want = mnemonic[i] == '@' ? escape : mnemonic[i];
    if (text[i] != static_cast<uint8_t>(want)) return false;
  }
  return true;
}

}  // namespace

int RewriteShortMnemonics(uint8_t* buffer, size_t capacity, uint32_t* length, char escape) {
  // A length over capacity is rejected with 2 before anything is read; with no escape character
  // there is nothing to rewrite.
  if (*length > capacity) return 2;
  if (escape == '\0') return 0;
  // Worked on a copy, so a request whose rewrites would not fit stays as the
  // caller sent it.
  std::vector<uint8_t> text(buffer, buffer + *length);
  bool changed = false;
  // Only the first occurrence of each form is rewritten. end is recomputed on each pass because an
  // insertion moves the NUL one byte on.
  for (const ShortForm& form : kShortForms) {
    const size_t end = NulOrEnd(text);
    const size_t p = FindShortForm(text, end, escape, form);
    if (p == end) continue;
    // Inserting one byte at p makes room for the four replacement bytes over what was three,
    // shifting everything after by one.
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(p), uint8_t{0});
    for (size_t i = 0; i < 4; ++i)
      text[p + i] = static_cast<uint8_t>(form.to[i] == 'e' ? escape : form.to[i]);
    changed = true;
  }
  if (!changed) return 0;
  // A grown request that no longer fits answers 2 and leaves the caller's buffer as it was.
  if (text.size() > capacity) return 2;
  std::memcpy(buffer, text.data(), text.size());
  *length = static_cast<uint32_t>(text.size());
  return 0;
}

std::string DoubleBrackets(const uint8_t* text, size_t length) {
  std::string copy;
  copy.reserve(length * 2);
  // Copying stops at length or at the first NUL; for example "a[b" becomes "a[[b".
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    const char c = static_cast<char>(text[i]);
    copy += c;
    if (c == '[' || c == ']') copy += c;
  }
  return copy;
}

int TranslateMnemonics(const std::string& text, char escape, std::string* out) {
  out->clear();
  // segment marks the start of the text not yet copied to out; each search for the next escape
  // begins there.
  size_t segment = 0;
  if (escape != '\0') {
    for (size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, segment)) {
      // The table writes every mnemonic with '@'. The third byte is a second
      // escape only when it is the escape character: anything else there
      // must not complete a four-character mnemonic.
      char probe[4] = {'@', 0, 0, 0};
      // With escape '&', "&A&H" probes as "@A@H", while "&Ax" probes as "@A" with a zero third
      // byte.
      if (at + 1 < text.size()) probe[1] = text[at + 1];
      if (at + 2 < text.size() && text[at + 2] == escape) {
        probe[2] = '@';
        if (at + 3 < text.size()) probe[3] = text[at + 3];
      }
      const int row = FindKeyByMnemonic(probe);
      // The plain text before this escape is copied, then the key name of the row found.
      out->append(text, segment, at - segment);
      const KeyMnemonic& key = KeyByRow(row);
      out->append(key.KeyName);
      // At kKeyMnemonicEndRow the translation stops with 2; out then holds the text up to and
      // including that key's name.
      if (row == kKeyMnemonicEndRow) return 2;
      // The input moves on by the row's Length bytes, clamped to the text's size.
      segment = std::min(text.size(), at + key.Length);
    }
  }
  // Text after the last mnemonic, or all of it when there is no escape character, is copied
  // unchanged.
  out->append(text, segment, std::string::npos);
  return 0;
}

bool RetryWanted(const uint8_t* text, size_t length, char escape, uint32_t parmFlags) {
  // kParmNoRetry always wins. Otherwise retry is wanted unless the request begins with the escape
  // forms of "@R", "@A@H" or "@A@Q".
  if ((parmFlags & kParmNoRetry) != 0) return false;
  if (escape == '\0') return true;
  return !(BeginsWith(text, length, "@R", escape) || BeginsWith(text, length, "@A@H", escape) ||
           BeginsWith(text, length, "@A@Q", escape));
}

KeyTranslation TranslateKeyRequest(uint8_t* buffer, size_t capacity, uint32_t dataLength, char escape,
                                   char eotChar, uint32_t parmFlags) {
  KeyTranslation t;
  t.dataLength = dataLength;
  size_t requestBytes = 0;
  // When RequestBytes refuses the length, rc 2 is returned with dataLength as given and nothing is
  // sent.
  if (!RequestBytes(dataLength, capacity, &requestBytes)) {
    t.rc = 2;
    return t;
  }
  uint32_t length = static_cast<uint32_t>(requestBytes);
  if (RewriteShortMnemonics(buffer, capacity, &length, escape) != 0) {
    t.rc = 2;
    return t;
  }
  // The reported length includes any bytes added by the short-form rewrites.
  t.dataLength = length;

  size_t n = 0;
  // n is the number of input bytes InputLength counts from the flags and the end-of-text
  // character; only those are translated.
  InputLength(buffer, capacity, length, parmFlags, eotChar, &n);
  const std::string copy = DoubleBrackets(buffer, n);
  // sendReset is decided before translation, so it is reported even when rc is 2.
  t.sendReset = (parmFlags & kParmNoReset) == 0;
  t.rc = TranslateMnemonics(copy, escape, &t.keys);
  if (t.rc != 0) return t;
  // The keys are sent, and retry decided, only when translation returned 0.
  t.sendKeys = true;
  t.retry = RetryWanted(buffer, n, escape, parmFlags);
  return t;
}
