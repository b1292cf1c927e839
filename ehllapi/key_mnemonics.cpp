/*
 * Holds the table that links each key mnemonic to its bracketed key name, with an AID flag per
 * row, and looks rows up three ways. By mnemonic, the first row whose Length bytes match the probe
 * wins. By name, the first row whose whole name begins the caller's text wins. By row, a number is
 * turned back into its entry. Compile-time checks refuse to build a table whose rows are malformed
 * or whose count changes. Callers pass around row numbers, so rows may only be added before the
 * end row and never reordered.
 */
#include "ehllapi/key_mnemonics.h"

#include <cstring>
#include <string>

// Columns: mnemonic, key name, mnemonic length, AID flag. Rows sharing a
// mnemonic are alternative names of one key; by mnemonic only the first is
// ever produced. A four-character mnemonic stays ahead of a two-character one
// with the same first pair ("@X@1" before "@X"), since the first match wins.
// The row number is part of the interface: see the header.
constexpr KeyMnemonic KeyMnemonicTable[kKeyMnemonicRows] = {
    {"@E",   "[enter]",         2, 1},  // 0
    {"@T",   "[tab]",           2, 0},  // 1
    {"@B",   "[backtab]",       2, 0},  // 2
    {"@C",   "[clear]",         2, 0},  // 3
    {"@D",   "[delete]",        2, 0},  // 4
    {"@D",   "[delete char]",   2, 0},  // 5
    {"@F",   "[eraseeof]",      2, 0},  // 6
    {"@F",   "[erase eof]",     2, 0},  // 7
    {"@<",   "[backspace]",     2, 0},  // 8
    {"@N",   "[newline]",       2, 0},  // 9
    {"@R",   "[reset]",         2, 0},  // 10
    {"@U",   "[up]",            2, 0},  // 11
    {"@V",   "[down]",          2, 0},  // 12
    {"@Z",   "[right]",         2, 0},  // 13
    {"@L",   "[left]",          2, 0},  // 14
    {"@0",   "[home]",          2, 0},  // 15
    {"@1",   "[pf1]",           2, 1},  // 16
    {"@2",   "[pf2]",           2, 1},  // 17
    {"@3",   "[pf3]",           2, 1},  // 18
    {"@4",   "[pf4]",           2, 1},  // 19
    {"@5",   "[pf5]",           2, 1},  // 20
    {"@6",   "[pf6]",           2, 1},  // 21
    {"@7",   "[pf7]",           2, 1},  // 22
    {"@8",   "[pf8]",           2, 1},  // 23
    {"@9",   "[pf9]",           2, 1},  // 24
    {"@a",   "[pf10]",          2, 1},  // 25
    {"@b",   "[pf11]",          2, 1},  // 26
    {"@c",   "[pf12]",          2, 1},  // 27
    {"@q",   "[eof]",           2, 0},  // 28
    {"@q",   "[end field]",     2, 0},  // 29
    {"@u",   "[pageup]",        2, 1},  // 30
    {"@u",   "[page up]",       2, 1},  // 31
    {"@v",   "[pagedn]",        2, 1},  // 32
    {"@v",   "[page down]",     2, 1},  // 33
    {"@x",   "[pa1]",           2, 1},  // 34
    {"@y",   "[pa2]",           2, 1},  // 35
    {"@z",   "[pa3]",           2, 1},  // 36
    {"@A@E", "[fldext]",        4, 0},  // 37
    {"@A@H", "[sysreq]",        4, 1},  // 38
    {"@A@H", "[sys req]",       4, 1},  // 39
    {"@A@I", "[insert]",        4, 0},  // 40
    {"@A@I", "[instog]",        4, 0},  // 41
    {"@A@J", "[cursel]",        4, 0},  // 42
    {"@A@J", "[crsel]",         4, 0},  // 43
    {"@A@J", "[cursor select]", 4, 0},  // 44
    {"@A@O", "[enterreset]",    4, 1},  // 45
    {"@A@Q", "[attn]",          4, 1},  // 46
    {"@A@Q", "[sys attn]",      4, 1},  // 47
    {"@A@-", "[field-]",        4, 0},  // 48
    {"@A@+", "[field+]",        4, 0},  // 49
    {"@A@<", "[rcdbacksp]",     4, 0},  // 50
    {"@S@x", "[dup]",           4, 0},  // 51
    {"@S@y", "[fieldmark]",     4, 0},  // 52
    {"@S@y", "[field mark]",    4, 0},  // 53
    {"@I",   "[insert]",        2, 0},  // 54
    {"@d",   "[pf13]",          2, 1},  // 55
    {"@e",   "[pf14]",          2, 1},  // 56
    {"@f",   "[pf15]",          2, 1},  // 57
    {"@g",   "[pf16]",          2, 1},  // 58
    {"@h",   "[pf17]",          2, 1},  // 59
    {"@i",   "[pf18]",          2, 1},  // 60
    {"@j",   "[pf19]",          2, 1},  // 61
    {"@k",   "[pf20]",          2, 1},  // 62
    {"@l",   "[pf21]",          2, 1},  // 63
    {"@m",   "[pf22]",          2, 1},  // 64
    {"@n",   "[pf23]",          2, 1},  // 65
    {"@o",   "[pf24]",          2, 1},  // 66
    {"@A@u", "[pagedn]",        4, 1},  // 67
    {"@A@v", "[pageup]",        4, 1},  // 68
    {"@A@y", "[wordright]",     4, 0},  // 69
    {"@A@y", "[tab word]",      4, 0},  // 70
    {"@A@z", "[wordleft]",      4, 0},  // 71
    {"@A@z", "[backtab word]",  4, 0},  // 72
    {"@A@D", "[deleteword]",    4, 0},  // 73
    {"@A@D", "[worddel]",       4, 0},  // 74
    {"@A@D", "[delete word]",   4, 0},  // 75
    {"@A@L", "[left][left]",    4, 0},  // 76
    {"@A@L", "[fastleft]",      4, 0},  // 77
    {"@A@L", "[fast left]",     4, 0},  // 78
    {"@A@Z", "[right][right]",  4, 0},  // 79
    {"@A@Z", "[fastright]",     4, 0},  // 80
    {"@A@Z", "[fast right]",    4, 0},  // 81
    {"@A@U", "[up][up]",        4, 0},  // 82
    {"@A@U", "[fastup]",        4, 0},  // 83
    {"@A@U", "[fast up]",       4, 0},  // 84
    {"@A@V", "[down][down]",    4, 0},  // 85
    {"@A@V", "[fastdown]",      4, 0},  // 86
    {"@A@V", "[fast down]",     4, 0},  // 87
    {"@X@1", "[dispsosi]",      4, 0},  // 88
    {"@X@5", "[gensosi]",       4, 0},  // 89
    {"@X@6", "[dispattr]",      4, 0},  // 90
    {"@X@7", "[fwdchar]",       4, 0},  // 91
    {"@X@c", "[splitbar]",      4, 0},  // 92
    {"@X",   "[dbcs]",          2, 0},  // 93
    {"@A@F", "[erinp]",         4, 0},  // 94
    {"@A@F", "[erase input]",   4, 0},  // 95
    {"@H",   "[help]",          2, 0},  // 96
    {"@J",   "[jump]",          2, 0},  // 97
    {"@A@R", "[devcancel]",     4, 0},  // 98
    {"@A@R", "[device cancel]", 4, 0},  // 99
    {"@A@T", "[printps]",       4, 0},  // 100
    {"@A@t", "[printpc]",       4, 0},  // 101
    {"@S@E", "[printhost]",     4, 0},  // 102
    {"@P",   "[print]",         2, 0},  // 103
    {"@O",   " ",               2, 0},  // 104
    {"@O",   "[space]",         2, 0},  // 105
    {"@A@X", "[hex]",           4, 0},  // 106
    {"@M@ ", "[NUL]",           4, 1},  // 107
    {"@M@A", "[SOH]",           4, 1},  // 108
    {"@M@B", "[STX]",           4, 1},  // 109
    {"@M@C", "[ETX]",           4, 1},  // 110
    {"@M@D", "[EOT]",           4, 1},  // 111
    {"@M@E", "[ENQ]",           4, 1},  // 112
    {"@M@F", "[ACK]",           4, 1},  // 113
    {"@M@G", "[BEL]",           4, 1},  // 114
    {"@M@H", "[BS]",            4, 1},  // 115
    {"@M@I", "[HT]",            4, 1},  // 116
    {"@M@J", "[LF]",            4, 1},  // 117
    {"@M@K", "[VT]",            4, 1},  // 118
    {"@M@L", "[FF]",            4, 1},  // 119
    {"@M@M", "[CR]",            4, 1},  // 120
    {"@M@N", "[SO]",            4, 1},  // 121
    {"@M@O", "[SI]",            4, 1},  // 122
    {"@M@P", "[DLE]",           4, 1},  // 123
    {"@M@Q", "[DC1]",           4, 1},  // 124
    {"@M@R", "[DC2]",           4, 1},  // 125
    {"@M@S", "[DC3]",           4, 1},  // 126
    {"@M@T", "[DC4]",           4, 1},  // 127
    {"@M@U", "[NAK]",           4, 1},  // 128
    {"@M@V", "[SYN]",           4, 1},  // 129
    {"@M@W", "[ETB]",           4, 1},  // 130
    {"@M@X", "[CAN]",           4, 1},  // 131
    {"@M@Y", "[EM]",            4, 1},  // 132
    {"@M@Z", "[SUB]",           4, 1},  // 133
    {"@M@u", "[ESC]",           4, 1},  // 134
    {"@M@v", "[FS]",            4, 1},  // 135
    {"@M@w", "[GS]",            4, 1},  // 136
    {"@M@x", "[RS]",            4, 1},  // 137
    {"@M@y", "[US]",            4, 1},  // 138
    {"@M@z", "[DEL]",           4, 1},  // 139
    {"@M@0", "[keypad0]",       4, 1},  // 140
    {"@M@1", "[keypad1]",       4, 1},  // 141
    {"@M@2", "[keypad2]",       4, 1},  // 142
    {"@M@3", "[keypad3]",       4, 1},  // 143
    {"@M@4", "[keypad4]",       4, 1},  // 144
    {"@M@5", "[keypad5]",       4, 1},  // 145
    {"@M@6", "[keypad6]",       4, 1},  // 146
    {"@M@7", "[keypad7]",       4, 1},  // 147
    {"@M@8", "[keypad8]",       4, 1},  // 148
    {"@M@9", "[keypad9]",       4, 1},  // 149
    {"@M@-", "[keypad-]",       4, 1},  // 150
    {"@M@,", "[keypad,]",       4, 1},  // 151
    {"@M@.", "[keypad.]",       4, 1},  // 152
    {"@M@e", "[keypadenter]",   4, 1},  // 153
    {"@M@f", "[vt find]",       4, 1},  // 154
    {"@M@i", "[vt insert]",     4, 1},  // 155
    {"@M@r", "[vt remove]",     4, 1},  // 156
    {"@M@s", "[vt select]",     4, 1},  // 157
    {"@M@p", "[vt prev]",       4, 1},  // 158
    {"@M@n", "[vt next]",       4, 1},  // 159
    {"@M@a", "[vt-pf1]",        4, 1},  // 160
    {"@M@b", "[vt-pf2]",        4, 1},  // 161
    {"@M@c", "[vt-pf3]",        4, 1},  // 162
    {"@M@d", "[vt-pf4]",        4, 1},  // 163
    {"@M@h", "[vt hold]",       4, 1},  // 164
    {"@Q@A", "[vt user f6]",    4, 1},  // 165
    {"@Q@B", "[vt user f7]",    4, 1},  // 166
    {"@Q@C", "[vt user f8]",    4, 1},  // 167
    {"@Q@D", "[vt user f9]",    4, 1},  // 168
    {"@Q@E", "[vt user f10]",   4, 1},  // 169
    {"@Q@F", "[vt user f11]",   4, 1},  // 170
    {"@Q@G", "[vt user f12]",   4, 1},  // 171
    {"@Q@H", "[vt user f13]",   4, 1},  // 172
    {"@Q@I", "[vt user f14]",   4, 1},  // 173
    {"@Q@J", "[vt user f15]",   4, 1},  // 174
    {"@Q@K", "[vt user f16]",   4, 1},  // 175
    {"@Q@L", "[vt user f17]",   4, 1},  // 176
    {"@Q@M", "[vt user f18]",   4, 1},  // 177
    {"@Q@N", "[vt user f19]",   4, 1},  // 178
    {"@Q@O", "[vt user f20]",   4, 1},  // 179
    {"@A@9", "[revvideo]",      4, 0},  // 180
    {"@A@b", "[underscr]",      4, 0},  // 181
    {"@A@c", "[rstvideo]",      4, 0},  // 182
    {"@A@l", "[rstcolor]",      4, 0},  // 183
    {"@A@d", "[red]",           4, 0},  // 184
    {"@A@e", "[pink]",          4, 0},  // 185
    {"@A@f", "[green]",         4, 0},  // 186
    {"@A@g", "[yellow]",        4, 0},  // 187
    {"@A@h", "[blue]",          4, 0},  // 188
    {"@A@i", "[turq]",          4, 0},  // 189
    {"@A@j", "[white]",         4, 0},  // 190
    {"@Y",   "[capslock]",      2, 0},  // 191
    {"@Y",   "[caps lock]",     2, 0},  // 192
    {"@s",   "[scrlock]",       2, 0},  // 193
    {"@s",   "[scroll lock]",   2, 0},  // 194
    {"@t",   "[numlock]",       2, 0},  // 195
    {"@t",   "[num lock]",      2, 0},  // 196
    {"@$",   "[altcsr]",        2, 0},  // 197
    {"@$",   "[alt cursor]",    2, 0},  // 198
    {"@A@C", "[test]",          4, 1},  // 199
    {"@A@C", "[test request]",  4, 1},  // 200
    {"@@",   "@",               2, 0},  // 201
    {"@:@s", "[screenrev]",     4, 0},  // 202
    {"@:@n", "[bidilayer]",     4, 0},  // 203
    {"@:@l", "[latinlayer]",    4, 0},  // 204
    {"@:@F", "[fldrev]",        4, 0},  // 205
    {"@:@p", "[push]",          4, 0},  // 206
    {"@:@e", "[endpush]",       4, 0},  // 207
    {"@:@a", "[autopush]",      4, 0},  // 208
    {"@:@r", "[autorev]",       4, 0},  // 209
    {"@:@d", "[csd]",           4, 0},  // 210
    {"@:@f", "[final]",         4, 0},  // 211
    {"@:@i", "[isolated]",      4, 0},  // 212
    {"@:@m", "[middle]",        4, 0},  // 213
    {"@:@t", "[initial]",       4, 0},  // 214
    {"@:@h", "[fieldshape]",    4, 0},  // 215
    {"@:@u", "[fieldbase]",     4, 0},  // 216
    {"@:@b", "[base]",          4, 0},  // 217
    {"@:@o", "[close]",         4, 0},  // 218
    {"@S@S", "[screenrev]",     4, 0},  // 219
    {"@S@R", "[fldrev]",        4, 0},  // 220
    {"@S@A", "[autorev]",       4, 0},  // 221
    {"@S@<", "[screenrtl]",     4, 0},  // 222
    {"@S@>", "[screenltr]",     4, 0},  // 223
    {"",     "[null]",          0, 0},  // 224: end row
};

namespace {

// Compile-time string equality for the table check. It walks while the characters agree and a has
// not ended, then compares the two characters where it stopped, so "[null]" against "[null]" stops
// on both terminators and gives true.
constexpr bool TextEquals(const char* a, const char* b) {
  // The index stays within b as well: if b ends first, its terminator differs from a's character
  // and stops the loop.
  size_t i = 0;
  while (a[i] != '\0' && a[i] == b[i]) ++i;
  // True only when both strings ended at the same index. A shorter b gives false because a[i] is
  // not '\0' there.
  return a[i] == b[i];
}

// Every row filled (a missing initializer would leave null texts), lengths
// matching, the escape in place, and the end row last.
constexpr bool TableWellFormed() {
  // Only the rows before the end row are checked here; the end row has its own test below.
  for (int i = 0; i < kKeyMnemonicEndRow; ++i) {
    const KeyMnemonic& k = KeyMnemonicTable[i];
    if (k.Mnemonic == nullptr || k.KeyName == nullptr) return false;
    // Length must equal the real text length, because the mnemonic lookup compares exactly Length
    // bytes of the probe.
    if (k.Length != std::char_traits<char>::length(k.Mnemonic)) return false;
    // Only 2- and 4-character mnemonics fit the 4-byte probe of FindKeyByMnemonic.
    if (k.Length != 2 && k.Length != 4) return false;
    // Each mnemonic is one or two '@' escape pairs: '@' at index 0, and for 4 characters also at
    // index 2, as in "@A@E".
    if (k.Mnemonic[0] != '@' || (k.Length == 4 && k.Mnemonic[2] != '@')) return false;
    // An empty key name would match every text in FindKeyByName, so names must be non-empty. The
    // AID flag is limited to 0 or 1.
    if (std::char_traits<char>::length(k.KeyName) == 0 || k.Aid > 1) return false;
  }
  // The end row must be the sentinel: an empty mnemonic, name "[null]", length 0 and AID 0. Every
  // row before it has a non-empty mnemonic, so this test passes only when kKeyMnemonicEndRow is
  // 224.
  const KeyMnemonic& end = KeyMnemonicTable[kKeyMnemonicEndRow];
  return end.Mnemonic != nullptr && end.Mnemonic[0] == '\0' && end.KeyName != nullptr &&
         TextEquals(end.KeyName, "[null]") && end.Length == 0 && end.Aid == 0;
}
// Runs the check at compile time, so an edit that breaks any rule above stops the build instead of
// misbehaving at run time.
static_assert(TableWellFormed(), "key mnemonic table rows are malformed");
// The array is declared with kKeyMnemonicRows entries, so this also pins that constant to 225.
static_assert(sizeof(KeyMnemonicTable) / sizeof(KeyMnemonicTable[0]) == 225,
              "the row count is shared between processes and builds");

}  // namespace

// Scans in table order and compares only each row's Length bytes, so the probe must hold at least
// 4 readable bytes. For example, "@X@1" returns row 88, "@X@9" fails rows 88 to 92 and returns row
// 93 ("@X"), and "@D" returns row 4, never row 5.
int FindKeyByMnemonic(const char probe[4]) {
  // A null probe gets the end row, the same answer as an unknown mnemonic.
  if (probe == nullptr) return kKeyMnemonicEndRow;
  // The end row has length 0 and so ends every scan.
  for (int i = 0; i < kKeyMnemonicRows; ++i) {
    // Rows 0 to 223 are tried first; the end row's memcmp of 0 bytes always compares equal, so an
    // unmatched probe returns 224.
    const KeyMnemonic& k = KeyMnemonicTable[i];
    if (std::memcmp(k.Mnemonic, probe, k.Length) == 0) return i;
  }
  // Reached only for a probe that no row matches before the loop ends; the end row normally
  // catches this case first.
  return kKeyMnemonicEndRow;
}

// Returns the first row whose entire name is a prefix of keyText, so the caller can take that
// name's length and continue after it. For example, "[insert]..." returns row 40 ("@A@I"), not row
// 54. A length of 0 matches nothing, since every name is non-empty.
int FindKeyByName(const char* keyText, size_t keyTextLength) {
  // Unlike the mnemonic lookup, a miss or a null text gives -1, not the end row.
  if (keyText == nullptr) return -1;
  for (int i = 0; i < kKeyMnemonicRows; ++i) {
    const KeyMnemonic& k = KeyMnemonicTable[i];
    // Every name is non-null, which the compile-time check guarantees, so strlen is always given a
    // string.
    const size_t nameLength = std::strlen(k.KeyName);
    // The length test comes first, so memcmp never reads past keyTextLength. Text starting with a
    // space matches row 104 unless an earlier row already matched, and "[null]" matches the end
    // row.
    if (nameLength <= keyTextLength && std::memcmp(k.KeyName, keyText, nameLength) == 0) return i;
  }
  // No name, the end row's "[null]" included, begins the text.
  return -1;
}

// Turns a row number from either lookup back into its entry.
const KeyMnemonic& KeyByRow(int row) {
  // Any number outside 0 to 224, including -1 from FindKeyByName, gives the end row, so the caller
  // always receives a valid reference.
  if (row < 0 || row >= kKeyMnemonicRows) return KeyMnemonicTable[kKeyMnemonicEndRow];
  // Only in-range row numbers reach this indexing, so the returned reference always points into
  // the table.
  return KeyMnemonicTable[row];
}
