// The key mnemonic table: each EHLLAPI key mnemonic ('@' followed by one
// character, or two such pairs) with the emulator's bracketed key name and
// whether the key is an attention (AID) key.
//
// Row numbers cross processes and builds: a keystroke queue entry in shared
// memory stores the row number, written by the emulator process and read by
// an application of either bitness. Rows are never reordered, inserted or
// removed.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeyMnemonic {
  const char* Mnemonic;  // 2 or 4 chars with '@' as the escape; "" in the end row
  const char* KeyName;   // "[enter]" ...; "[null]" in the end row
  uint16_t Length;       // characters in Mnemonic: 2 or 4; 0 in the end row
  uint8_t Aid;           // 1 for an attention key, else 0
};

constexpr int kKeyMnemonicRows = 225;
constexpr int kKeyMnemonicEndRow = 224;
static_assert(kKeyMnemonicEndRow == kKeyMnemonicRows - 1, "the end row is the last row");

extern const KeyMnemonic KeyMnemonicTable[kKeyMnemonicRows];

// probe: the 4 bytes at an escape character, bytes 0 and 2 already '@'. The
// first row whose mnemonic equals the probe's first Length bytes; the end row
// (Length 0) matches anything, so it means "no key has this mnemonic"; a null
// probe gives it too.
int FindKeyByMnemonic(const char probe[4]);

// The first row whose whole key name is a prefix of keyText, the end row
// included ("[null]..." finds it); -1 when no row's name is. Reads at most
// keyTextLength bytes; keyText need not be NUL-terminated. A null keyText
// finds nothing.
int FindKeyByName(const char* keyText, size_t keyTextLength);

// The row itself for 0..kKeyMnemonicEndRow; any other number (a queue entry
// read from shared memory may hold anything) gives the end row.
const KeyMnemonic& KeyByRow(int row);
