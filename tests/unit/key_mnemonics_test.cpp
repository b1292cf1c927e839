// The key mnemonic table and its three lookups. Row numbers travel between
// processes and builds, so the expectations below are written out by hand,
// not derived from the table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "ehllapi/key_mnemonics.h"

namespace {

// The table's last row, which the lookups answer with when no key row fits.
const KeyMnemonic& EndRow() { return KeyMnemonicTable[kKeyMnemonicEndRow]; }

// The probe SendKeys forms at an escape character: the 4 bytes there, NUL
// past the end of the text, bytes 0 and 2 forced to '@'.
std::string ProbeFor(const char* text) {
  std::string probe(4, '\0');
  for (size_t i = 0; i < 4 && text[i] != '\0'; ++i) probe[i] = text[i];
  // Bytes 0 and 2 are forced to '@' whatever the text holds. "@E" gives "@E@\0", while "@A@H"
  // stays as it is.
  probe[0] = '@';
  probe[2] = '@';
  return probe;
}

TEST(KeyMnemonicTable, HasTwoHundredTwentyFiveRowsEndingInTheEndRow) {
  // The end row is the last of the 225 rows, with an empty mnemonic, length 0 and no attention
  // flag.
  EXPECT_EQ(kKeyMnemonicRows, 225);
  EXPECT_EQ(kKeyMnemonicEndRow, 224);
  EXPECT_EQ(sizeof(KeyMnemonicTable) / sizeof(KeyMnemonicTable[0]), 225u);
  EXPECT_STREQ(EndRow().Mnemonic, "");
  EXPECT_STREQ(EndRow().KeyName, "[null]");
  EXPECT_EQ(EndRow().Length, 0);
  EXPECT_EQ(EndRow().Aid, 0);
}

TEST(KeyMnemonicTable, EveryKeyRowHasAWellFormedMnemonic) {
  for (int i = 0; i < kKeyMnemonicEndRow; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const KeyMnemonic& k = KeyMnemonicTable[i];
    ASSERT_NE(k.Mnemonic, nullptr);
    ASSERT_NE(k.KeyName, nullptr);
    // Length must match the mnemonic text and be 2 or 4. A four-character mnemonic needs '@' at 0
    // and 2, the shape ProbeFor builds.
    EXPECT_EQ(k.Length, std::strlen(k.Mnemonic));
    EXPECT_TRUE(k.Length == 2 || k.Length == 4);
    EXPECT_EQ(k.Mnemonic[0], '@');
    if (k.Length == 4) {
      EXPECT_EQ(k.Mnemonic[2], '@');
    }
    EXPECT_GT(std::strlen(k.KeyName), 0u);
  }
}

TEST(KeyMnemonicTable, AttentionKeysAreExactlyTheListedRows) {
  struct Range {
    int first, last;
  };
  // Inclusive row ranges. Every row outside them, the end row included, must have Aid 0.
  const Range kAidRows[] = {{0, 0},   {16, 27},   {30, 36},   {38, 39},
                            {45, 47}, {55, 68},   {107, 179}, {199, 200}};
  for (int i = 0; i < kKeyMnemonicRows; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    bool want = false;
    for (const Range& r : kAidRows) want = want || (i >= r.first && i <= r.last);
    EXPECT_EQ(KeyMnemonicTable[i].Aid, want ? 1 : 0);
  }
}

// Rows at every group boundary and the irregular ones: a slip in the order
// would shift a row number that the other build or process relies on.
TEST(KeyMnemonicTable, RowsSitAtTheirAgreedNumbers) {
  struct Case {
    int row;
    const char* mnemonic;
    const char* keyName;
  };
  // Some mnemonics and names repeat on purpose: "@D" is on rows 4 and 5, "[insert]" on 40 and 54,
  // "[pagedn]" on 32 and 67.
  const Case kCases[] = {
      {0, "@E", "[enter]"},          {4, "@D", "[delete]"},          {5, "@D", "[delete char]"},
      {15, "@0", "[home]"},          {16, "@1", "[pf1]"},            {25, "@a", "[pf10]"},
      {30, "@u", "[pageup]"},        {32, "@v", "[pagedn]"},         {36, "@z", "[pa3]"},
      {37, "@A@E", "[fldext]"},      {38, "@A@H", "[sysreq]"},       {40, "@A@I", "[insert]"},
      {53, "@S@y", "[field mark]"},  {54, "@I", "[insert]"},         {66, "@o", "[pf24]"},
      {67, "@A@u", "[pagedn]"},      {68, "@A@v", "[pageup]"},       {76, "@A@L", "[left][left]"},
      {79, "@A@Z", "[right][right]"}, {82, "@A@U", "[up][up]"},      {85, "@A@V", "[down][down]"},
      {87, "@A@V", "[fast down]"},   {88, "@X@1", "[dispsosi]"},     {93, "@X", "[dbcs]"},
      {104, "@O", " "},              {105, "@O", "[space]"},         {106, "@A@X", "[hex]"},
      {107, "@M@ ", "[NUL]"},        {139, "@M@z", "[DEL]"},         {140, "@M@0", "[keypad0]"},
      {164, "@M@h", "[vt hold]"},    {165, "@Q@A", "[vt user f6]"},  {179, "@Q@O", "[vt user f20]"},
      {180, "@A@9", "[revvideo]"},   {200, "@A@C", "[test request]"}, {201, "@@", "@"},
      {202, "@:@s", "[screenrev]"},  {205, "@:@F", "[fldrev]"},      {209, "@:@r", "[autorev]"},
      {218, "@:@o", "[close]"},      {219, "@S@S", "[screenrev]"},   {220, "@S@R", "[fldrev]"},
      {221, "@S@A", "[autorev]"},    {223, "@S@>", "[screenltr]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    EXPECT_STREQ(KeyMnemonicTable[c.row].Mnemonic, c.mnemonic);
    EXPECT_STREQ(KeyMnemonicTable[c.row].KeyName, c.keyName);
  }
}

TEST(KeyMnemonicFindByMnemonic, FirstRowMatchingTheProbeWins) {
  struct Case {
    const char* name;
    char probe[4];
    int wantRow;
    const char* wantKeyName;
  };
  // "@X@2" has no four-character row, so it falls to the two-character row 93 "@X". "@X@1" finds
  // row 88, which sits ahead of 93. An unknown probe gives the end row, 224.
  const Case kCases[] = {
      {"four-char mnemonic", {'@', 'A', '@', 'H'}, 38, "[sysreq]"},
      {"two-char row under an unknown four-char probe", {'@', 'X', '@', '2'}, 93, "[dbcs]"},
      {"four-char row ahead of its two-char prefix", {'@', 'X', '@', '1'}, 88, "[dispsosi]"},
      {"literal escape", {'@', '@', '@', '\0'}, 201, "@"},
      {"unknown two-char mnemonic", {'@', 'K', '@', '\0'}, 224, "[null]"},
      {"unknown four-char mnemonic", {'@', 'A', '@', 'K'}, 224, "[null]"},
      {"shared mnemonic gives the first name", {'@', 'D', '@', 'x'}, 4, "[delete]"},
      {"text ends after the mnemonic", {'@', 'E', '@', '\0'}, 0, "[enter]"},
      {"blank as the fourth byte", {'@', 'M', '@', ' '}, 107, "[NUL]"},
      {"case matters", {'@', 'e', '@', '\0'}, 56, "[pf14]"},
      {"last key row", {'@', 'S', '@', '>'}, 223, "[screenltr]"},
      {"NUL after the escape", {'@', '\0', '@', '\0'}, 224, "[null]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int row = FindKeyByMnemonic(c.probe);
    EXPECT_EQ(row, c.wantRow);
    EXPECT_STREQ(KeyByRow(row).KeyName, c.wantKeyName);
  }
  // A null probe is answered with the end row, not a crash.
  EXPECT_EQ(FindKeyByMnemonic(nullptr), kKeyMnemonicEndRow);
}

// What Get Key hands out for a row must come back through SendKeys as the
// same key: no mnemonic may be shadowed by an earlier, shorter one.
TEST(KeyMnemonicFindByMnemonic, EveryMnemonicFindsItsFirstRow) {
  for (int i = 0; i < kKeyMnemonicEndRow; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const std::string probe = ProbeFor(KeyMnemonicTable[i].Mnemonic);
    const int row = FindKeyByMnemonic(probe.data());
    // A lower row may win when it has the same mnemonic (rows 4 and 5 share "@D"). The STREQ then
    // checks that the winner carries the same text, not a shorter prefix.
    EXPECT_LE(row, i);
    EXPECT_STREQ(KeyByRow(row).Mnemonic, KeyMnemonicTable[i].Mnemonic);
  }
}

TEST(KeyMnemonicFindByName, FirstRowWhoseWholeNameIsAPrefix) {
  struct Case {
    const char* name;
    const char* text;
    size_t length;  // SIZE_MAX: strlen(text)
    int wantRow;
  };
  const size_t kAll = SIZE_MAX;
  // A row matches when its whole name is a prefix of the text within the length. "[left][left]"
  // gives 14 because "[left]" comes before row 76. "[pf10]" skips "[pf1]" because ']' differs from
  // '0'. No match gives -1, not the end row.
  const Case kCases[] = {
      {"alternative name", "[delete char]", kAll, 5},
      {"name under two mnemonics gives the first", "[insert]", kAll, 40},
      {"pagedn gives the first of its rows", "[pagedn]", kAll, 32},
      {"pageup gives the first of its rows", "[pageup]", kAll, 30},
      {"pf1", "[pf1]", kAll, 16},
      {"pf10 is not taken for pf1", "[pf10]", kAll, 25},
      {"left", "[left]", kAll, 14},
      {"doubled name finds the single one", "[left][left]", kAll, 14},
      {"screenrev gives the first of its rows", "[screenrev]", kAll, 202},
      {"text longer than the name", "[enter]xyz", kAll, 0},
      {"enterreset is not enter", "[enterreset]", kAll, 45},
      {"blank key", " ", kAll, 104},
      {"literal escape", "@", kAll, 201},
      {"end row by its name", "[null]", kAll, 224},
      {"unknown name", "[nothing]", kAll, -1},
      {"empty text", "", kAll, -1},
      {"length cuts the closing bracket", "[enter]", 6, -1},
      {"length zero", "[enter]", 0, -1},
      {"null text", nullptr, 0, -1},
      {"null text with a length", nullptr, 8, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // SIZE_MAX is replaced by strlen. The null-text cases give explicit lengths, so strlen never
    // sees null.
    const size_t length = c.length == kAll ? std::strlen(c.text) : c.length;
    EXPECT_EQ(FindKeyByName(c.text, length), c.wantRow);
  }
}

TEST(KeyMnemonicFindByName, ReadsNoFurtherThanTheGivenLength) {
  // "[ent" of length 4, with the rest of "[enter]" right behind it.
  const char memory[] = "[enter]";
  // Length 4 sees only "[ent", so no whole name fits even though "[enter]" follows in memory.
  EXPECT_EQ(FindKeyByName(memory, 4), -1);
  EXPECT_EQ(FindKeyByName(memory, 7), 0);
  // Not NUL-terminated at all.
  const char unterminated[5] = {'[', 'p', 'f', '1', ']'};
  // A name filling the given length exactly matches without any NUL after it.
  EXPECT_EQ(FindKeyByName(unterminated, sizeof(unterminated)), 16);
}

TEST(KeyMnemonicByRow, AnyRowNumberGivesARow) {
  struct Case {
    const char* name;
    int row;
    int wantRow;
  };
  // Any number outside 0 to 224, down to INT_MIN and up to INT_MAX, is answered with the end row.
  const Case kCases[] = {
      {"first row", 0, 0},       {"last key row", 223, 223}, {"end row", 224, 224},
      {"negative", -1, 224},     {"one past", 225, 224},     {"far past", 40000, 224},
      {"INT_MIN", INT_MIN, 224}, {"INT_MAX", INT_MAX, 224},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Addresses are compared, so KeyByRow must return a reference into the table itself.
    EXPECT_EQ(&KeyByRow(c.row), &KeyMnemonicTable[c.wantRow]);
  }
  EXPECT_STREQ(KeyByRow(0).Mnemonic, "@E");
  EXPECT_STREQ(KeyByRow(40000).KeyName, "[null]");
}

}  // namespace
