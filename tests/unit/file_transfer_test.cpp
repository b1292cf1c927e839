// Send File and Receive File text handling on both sides of the road: the
// transfer string split in the caller's process, the host file name and the
// bridge's own options taken off in the emulator's. Every field sits between
// guard bytes, so a write past it (or a read that wanders past its NUL) shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ehllapi/file_transfer.h"
#include "emulator/file_transfer_serving.h"
#include "shared/application_list.h"
#include "tests/support/zeroed_block.h"

namespace {

// Fills every guard byte; a guard holding any other value means a write landed outside the field.
constexpr char kGuard = 0x5A;

// A field of N bytes sits between two 16-byte guard arrays. Since all three are char arrays, they
// lie back to back in the struct, so the first byte past the field is the first guard byte. The
// field starts zeroed, so any text shorter than N is NUL-terminated.
template <size_t N>
struct Guarded {
  char before[16];
  char field[N];
  char after[16];

  Guarded() {
    std::memset(before, kGuard, sizeof before);
    std::memset(field, 0, sizeof field);
    std::memset(after, kGuard, sizeof after);
  }
  // Copies the text without its NUL and relies on the zero fill for termination. The text must be
  // shorter than N for it to stay terminated.
  explicit Guarded(const std::string& text) : Guarded() { std::memcpy(field, text.data(), text.size()); }
  // before and after have the same size, so one index walks both guards.
  bool GuardsOk() const {
    for (size_t i = 0; i < sizeof before; ++i)
      if (before[i] != kGuard || after[i] != kGuard) return false;
    return true;
  }
  // The text up to its NUL, which must lie inside the field.
  std::string Text() const { return std::string(field, strnlen(field, N)); }
  // True when a NUL lies within the N bytes, meaning the code under test left the field
  // terminated.
  bool Terminated() const { return strnlen(field, N) < N; }
  // Checks every byte of the field, not just the first. This shows that emptied options were
  // cleared in full rather than merely cut short.
  bool AllZero() const {
    for (char c : field)
      if (c != 0) return false;
    return true;
  }
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The text is split into an upper-cased PC file name, an optional "x:" session prefix and the
// upper-cased rest, with one blank added after the rest. Without a prefix, session A is taken only
// when sessionA is true; otherwise the split fails. The PC name may hold 255 characters and the
// rest 511 including the added blank. When a NUL ends the text, the rest ends there with no blank
// added ("X Y Z TIME").
TEST(SplitTransferText, SplitsIntoPcFileNameSessionAndRest) {
  struct Case {
    const char* name;
    std::string text;
    bool sessionA;
    bool wantOk;
    std::string wantPc;
    std::string wantRest;
    char wantLetter;  // 0: none taken
  };
  // A 255-character name is accepted and one more character is refused, whether the name is quoted
  // or not.
  const std::string name255 = Repeat('n', 255);
  // After "a ", the rest is these 510 characters plus the added blank, making 511, which fits. The
  // "rest of 512" case adds one 'o' and fails, yet 'A' is already recorded.
  const std::string rest510 = "H T M " + Repeat('o', 504);  // with the added blank 511
  // A prefix letter is recorded even when the split then fails, as in "a.txt b:   ". A text that
  // fails before any session is chosen leaves no letter.
  const Case kCases[] = {
      {"quoted name with a blank, prefix b:", "\"c:\\my files\\a.txt\" b: myfile text a ascii crlf", true, true,
       "C:\\MY FILES\\A.TXT", "MYFILE TEXT A ASCII CRLF ", 'B'},
      {"no prefix: session A", "a.txt myfile text a", true, true, "A.TXT", "MYFILE TEXT A ", 'A'},
      {"no prefix, session A not established", "a.txt myfile text a", false, false, "", "", 0},
      {"blanks after the prefix skipped", "a.txt c:   x y z", false, true, "A.TXT", "X Y Z ", 'C'},
      {"several blanks between the fields", "a.txt    x  y z", true, true, "A.TXT", "X  Y Z ", 'A'},
      {"leading blank: empty name, first host word", " x y z w", true, true, "", "X Y Z W ", 'A'},
      {"prefix right after the closing quote", "\"a b\"c:x y z", false, true, "A B", "X Y Z ", 'C'},
      {"empty quoted name", "\"\" x y z", true, true, "", "X Y Z ", 'A'},
      {"prefix that is no letter is still taken", "a.txt 1: x y z", false, true, "A.TXT", "X Y Z ", '1'},
      {"only a-z upper-cased, ANSI bytes kept", "caf\xe9.txt x y z", true, true, "CAF\xe9.TXT", "X Y Z ", 'A'},
      {"a NUL ends the text", std::string("a.txt x y z time\0junk", 21), true, true, "A.TXT", "X Y Z TIME", 'A'},
      {"no closing quote", "\"a.txt x y z", true, false, "", "", 0},
      {"PC file name alone", "a.txt", true, false, "", "", 0},
      {"PC file name and blanks", "a.txt    ", true, false, "", "", 0},
      {"prefix and only blanks: letter taken, still malformed", "a.txt b:   ", true, false, "", "", 'B'},
      {"a NUL before the first blank", std::string("a.txt\0 x y z", 12), true, false, "", "", 0},
      {"only blanks", "   ", true, false, "", "", 0},
      {"empty", "", true, false, "", "", 0},
      {"PC file name of 255", name255 + " x y z", true, true, Repeat('N', 255), "X Y Z ", 'A'},
      {"PC file name of 256", name255 + "n x y z", true, false, "", "", 0},
      {"quoted PC file name of 255", "\"" + name255 + "\" x y z", true, true, Repeat('N', 255), "X Y Z ", 'A'},
      {"quoted PC file name of 256", "\"" + name255 + "n\" x y z", true, false, "", "", 0},
      {"rest of 511 with the added blank", "a " + rest510, true, true, "A", "H T M " + Repeat('O', 504) + " ",
       'A'},
      // The session is chosen before the rest is measured.
      {"rest of 512", "a " + rest510 + "o", true, false, "", "", 'A'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Guarded<kPCFileNameSize> pc;
    Guarded<kTransferOptionsSize> rest;
    // The letter fields start with non-zero presets. Because wantLetter 0 is checked against both
    // fields, each case proves the split overwrites them, clearing them when no letter is taken.
    TransferPieces pieces{pc.field, rest.field, 'X', true};
    EXPECT_EQ(SplitTransferText(c.text.data(), c.text.size(), c.sessionA, &pieces), c.wantOk);
    EXPECT_EQ(pieces.HaveLetter, c.wantLetter != 0);
    EXPECT_EQ(pieces.Letter, c.wantLetter);
    // Guards and termination are checked on failure too, because a refused split must still leave
    // both fields bounded. Texts are compared only on success.
    EXPECT_TRUE(pc.GuardsOk() && rest.GuardsOk()) << "written outside a field";
    EXPECT_TRUE(pc.Terminated() && rest.Terminated());
    if (c.wantOk) {
      EXPECT_EQ(pc.Text(), c.wantPc);
      EXPECT_EQ(rest.Text(), c.wantRest);
    }
  }
}

// A block as a new caller has it, with the caller's data and length.
class TransferCaller {
 public:
  // The block starts zeroed, so ParmFlags is 0 and the caller's length is used unless a case sets
  // kParmStrEot.
  TransferCaller() : block_(ZeroedApplicationBlock()) {
    block_->ConnectedIndex = -1;
    block_->FunctionNumber = 90;
  }
  ApplicationBlock& Block() { return *block_; }
  // data: the caller's buffer (null: a null pointer).
  bool Parse(std::vector<uint8_t>* data, int length) {
    // Stores pointers to the vector's bytes and to length_, then clears letter_ so a letter left
    // from an earlier call cannot pass as this call's letter.
    length_ = length;
    block_->CallerData.Store(data != nullptr ? data->data() : nullptr);
    block_->CallerLength.Store(&length_);
    letter_ = 0;
    return ParseFileTransferString(*block_, &letter_, &haveLetter_, &textLength_);
  }
  // Returns 0 whenever the parse reported no letter, whatever letter_ holds.
  char Letter() const { return haveLetter_ ? letter_ : 0; }
  size_t TextLength() const { return textLength_; }

 private:
  std::unique_ptr<ApplicationBlock> block_;
  int length_ = 0;
  char letter_ = 0;
  bool haveLetter_ = false;
  size_t textLength_ = 0;
};

// Copies the text without a NUL into a buffer of size bytes filled with 0xCC. The parse must
// therefore find the text's end from the length or the end character, not from a terminator. The
// text must fit in size.
std::vector<uint8_t> Buffer(const std::string& text, size_t size, uint8_t fill = 0xCC) {
  std::vector<uint8_t> bytes(size, fill);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Without STREOT, the caller's length bounds the text and is refused when negative or above
// kDataBufferSize. With STREOT, the length is ignored (-7, 3 and 0x7FFFFFFF all succeed) and the
// end character is searched for. The search covers only the first kDataBufferSize bytes: an end
// character at kDataBufferSize - 1 is found, one byte later it is not, and textLength then stays
// 0.
TEST(ParseFileTransferString, TheCallersLengthOrTheEndCharacter) {
  struct Case {
    const char* name;
    bool streot;
    char eot;
    std::string text;
    // Position 0 cannot mark an end character here, because every text starts with the PC file
    // name.
    size_t eotAt;  // where an end character is placed; 0: none placed
    size_t bufferSize;
    int length;
    bool nullData;
    bool wantOk;
    size_t wantTextLength;
    std::string wantRest;
  };
  // This text yields the PC name "X.TXT", letter 'B' and the rest "H T M " with its added blank.
  const std::string text = "x.txt b: h t m";
  const size_t n = text.size();
  // In the first case, the appended "junk" lies past the caller's length, so the rest shows it was
  // never read.
  const Case kCases[] = {
      {"the caller's length", false, 0, text + "junk", 0, 64, static_cast<int>(n), false, true, n, "H T M "},
      {"a negative length", false, 0, text, 0, 64, -1, false, false, 0, ""},
      {"a length past one request", false, 0, text, 0, kDataBufferSize + 8, kDataBufferSize + 1, false, false, 0, ""},
      {"a null data pointer", false, 0, text, 0, 64, static_cast<int>(n), true, false, 0, ""},
      {"STREOT: the end character, whatever the length", true, '#', text, n, 64, -7, false, true, n, "H T M "},
      {"STREOT: a length far too large is not used", true, '#', text, n, 64, 0x7FFFFFFF, false, true, n, "H T M "},
      {"STREOT with the NUL end character", true, 0, text, n, 64, 3, false, true, n, "H T M "},
      // The string is read only as far as one request reaches.
      {"STREOT: end character at the last byte a request holds", true, '#', text, kDataBufferSize - 1,
       kDataBufferSize + 2048, 0, false, false, kDataBufferSize - 1, ""},
      {"STREOT: end character one byte further: none found", true, '#', text, kDataBufferSize,
       kDataBufferSize + 2048, 0, false, false, 0, ""},
      {"STREOT: no end character at all", true, '#', text, 0, kDataBufferSize + 2048, 5, false, false, 0, ""},
      {"STREOT: a null data pointer", true, '#', text, 0, 64, 5, true, false, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TransferCaller caller;
    ApplicationBlock& block = caller.Block();
    block.ParmFlags = c.streot ? kParmStrEot : 0;
    block.EotChar = c.eot;
    std::memset(block.HostFileName, 'J', sizeof block.HostFileName);  // left from an earlier request
    std::vector<uint8_t> data = Buffer(c.text, c.bufferSize);
    // With a NUL end character this writes 0, so the "NUL end character" case ends the text at n.
    if (c.eotAt != 0) data[c.eotAt] = static_cast<uint8_t>(c.eot);
    EXPECT_EQ(caller.Parse(c.nullData ? nullptr : &data, c.length), c.wantOk);
    EXPECT_EQ(caller.TextLength(), c.wantTextLength);
    EXPECT_EQ(block.HostFileName[0], 0) << "the host file name is cleared at every parse";
    if (c.wantOk) {
      EXPECT_EQ(std::string(block.PCFileName), "X.TXT");
      EXPECT_EQ(std::string(block.TransferOptions), c.wantRest);
      EXPECT_EQ(caller.Letter(), 'B');
    }
  }
}

// The first three blank-separated words are joined by single blanks into the host name, and what
// remains of the options is moved to the front. On failure the host name is left empty and the
// options unchanged. The host name may be 255 characters: 100 + 1 + 100 + 1 + 53 fits, and 54 in
// the last word makes 256 and fails. A first word of 255 fails too, because its blank no longer
// fits.
TEST(SplitHostWords, TakesThreeWordsOffTheFront) {
  struct Case {
    const char* name;
    std::string options;
    bool wantOk;
    std::string wantHost;
    std::string wantOptions;  // after the call; unchanged when it fails
  };
  const std::string w100 = Repeat('W', 100);
  const Case kCases[] = {
      {"three words and options", "MYFILE TEXT A ASCII CRLF ", true, "MYFILE TEXT A", "ASCII CRLF "},
      {"three words only: options all zero", "MYFILE TEXT A ", true, "MYFILE TEXT A", ""},
      {"the third word ends the text", "MYFILE TEXT A", true, "MYFILE TEXT A", ""},
      {"runs of blanks", "A   B    C   X", true, "A B C", "X"},
      {"two words", "MYFILE TEXT ", false, "", "MYFILE TEXT "},
      {"one word without a blank", "MYFILE", false, "", "MYFILE"},
      {"name of 255", w100 + " " + w100 + " " + Repeat('C', 53) + " X", true,
       w100 + " " + w100 + " " + Repeat('C', 53), "X"},
      {"name of 256", w100 + " " + w100 + " " + Repeat('C', 54) + " X", false, "",
       w100 + " " + w100 + " " + Repeat('C', 54) + " X"},
      {"first word of 255: its blank no longer fits", Repeat('A', 255) + " B C", false, "",
       Repeat('A', 255) + " B C"},
      {"first word of 300", Repeat('A', 300) + " B C", false, "", Repeat('A', 300) + " B C"},
      {"third word of 300", "A B " + Repeat('C', 300), false, "", "A B " + Repeat('C', 300)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Guarded<kTransferOptionsSize> options(c.options);
    Guarded<kHostFileNameSize> host;
    // The host field is filled with 'J', so a successful split must write a NUL after the name and
    // a failed one must clear at least the first byte.
    std::memset(host.field, 'J', sizeof host.field);
    EXPECT_EQ(SplitHostWords(options.field, host.field), c.wantOk);
    EXPECT_TRUE(options.GuardsOk() && host.GuardsOk()) << "written outside a field";
    EXPECT_EQ(host.Text(), c.wantHost);
    EXPECT_EQ(options.Text(), c.wantOptions);
    // When nothing follows the third word, the whole options field must be zero, not just its
    // first byte.
    if (c.wantOk && c.wantOptions.empty()) {
      EXPECT_TRUE(options.AllZero());
    }
  }
}

TEST(SplitHostFileName, BoundsTextThatFillsItsField) {
  // Another process left TransferOptions without a NUL: the text ends at
  // the field's end; what follows the field in the block is never read as text.
  std::unique_ptr<ApplicationBlock> block = ZeroedApplicationBlock();
  // The field holds no NUL at all, with "A B C " in its first six bytes followed only by 'X'.
  std::memset(block->TransferOptions, 'X', sizeof block->TransferOptions);
  std::memcpy(block->TransferOptions, "A B C ", 6);
  ASSERT_TRUE(SplitHostFileName(*block));
  EXPECT_STREQ(block->HostFileName, "A B C");
  // With a field of S bytes, S - 6 'X' characters move to the front, and the last of them gives
  // way to a terminating NUL. That leaves S - 7.
  EXPECT_EQ(std::string(block->TransferOptions), Repeat('X', kTransferOptionsSize - 7));
}

// The first "TIME" is found, a value is read after '(', '=' or a blank, and the clause is removed
// from the options. The value is -1 when no characters follow. Only nine characters are read, so
// 1234567890 gives 123456789; a sign is kept, and letters read as 0. Inside "TIMEOUT(5)" the match
// is found but yields 0. How much is removed depends on the form: "TIME (30) X " leaves " X ", and
// "TIME( 45 ) X " leaves ") X ".
TEST(TakeTimeOption, ReadsAndRemovesTheFirstClause) {
  struct Case {
    const char* name;
    std::string options;
    bool wantFound;
    int wantTimeout;
    std::string wantOptions;
  };
  const Case kCases[] = {
      {"TIME(30)", "TIME(30) CLEAR ", true, 30, "CLEAR "},
      {"TIME=30", "TIME=30 X ", true, 30, "X "},
      {"TIME 30", "TIME 30 X ", true, 30, "X "},
      {"TIME (30): the clause ends at the parenthesis", "TIME (30) X ", true, 30, " X "},
      {"TIME( 45 ): the parenthesis is passed over", "TIME( 45 ) X ", true, 45, ") X "},
      {"no closing parenthesis: the next blank", "TIME ( 30 X ", true, 30, "X "},
      {"the value runs to the end", "A TIME(7)", true, 7, "A "},
      {"no TIME", "ASCII CRLF ", false, -1, "ASCII CRLF "},
      {"TIME and a blank", "X TIME ", true, -1, "X "},
      {"TIME at the very end", "X TIME", true, -1, "X "},
      {"TIME= at the end", "X TIME=", true, -1, "X "},
      {"inside TIMEOUT: no digits", "TIMEOUT(5) X ", true, 0, "X "},
      {"only 9 characters count", "TIME(1234567890) X ", true, 123456789, "X "},
      {"a sign", "TIME(-12) X ", true, -12, "X "},
      {"letters read as 0", "TIME(ABC) X ", true, 0, "X "},
      {"only the first clause", "TIME(5) TIME(6) ", true, 5, "TIME(6) "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Guarded<kTransferOptionsSize> options(c.options);
    // The preset 99 shows the timeout is written on every path, with -1 even when no TIME is
    // found.
    int timeout = 99;
    EXPECT_EQ(TakeTimeOption(options.field, &timeout), c.wantFound);
    EXPECT_EQ(timeout, c.wantTimeout);
    EXPECT_EQ(options.Text(), c.wantOptions);
    EXPECT_TRUE(options.GuardsOk());
  }
}

TEST(TakeTimeOption, ReadsNothingPastAFullField) {
  // "TIME" in the last four characters of a full field: a read past its NUL
  // would find the 42 that follows the field.
  struct Case {
    const char* name;
    std::string tail;
  };
  const Case kCases[] = {{"TIME", "TIME"}, {"TIME=", "TIME="}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both members are char arrays, so beyond follows options directly, and a read past the
    // field's NUL would reach "42".
    struct {
      char options[kTransferOptionsSize];
      char beyond[8];
    } field;
    // The tail ends just before the field's final NUL. For "TIME" that leaves S - 5 'X' characters
    // ahead of it.
    const size_t head = kTransferOptionsSize - 1 - c.tail.size();
    std::memset(field.options, 'X', head);
    std::memcpy(field.options + head, c.tail.data(), c.tail.size());
    field.options[kTransferOptionsSize - 1] = '\0';
    std::memcpy(field.beyond, "42     ", 8);
    int timeout = 99;
    EXPECT_TRUE(TakeTimeOption(field.options, &timeout));
    // No digits lie inside the field, so the value is -1 rather than 42 from the bytes beyond.
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(std::string(field.options), Repeat('X', head));
    EXPECT_EQ(std::string(field.beyond, 8), std::string("42     ", 8));
  }
}

// The first CLEAR is removed and makes the call return true. NOCLEAR is also removed but does not
// count as CLEAR. A word followed by a comma takes the comma with it, while one followed by a
// blank leaves the blank. PROGRESS is removed only when stripProgress is true; QUIET is removed
// either way.
TEST(TakeBridgeOptions, RemovesTheBridgesOwnOptions) {
  struct Case {
    const char* name;
    std::string options;
    bool stripProgress;
    bool wantClear;
    std::string wantOptions;
  };
  const Case kCases[] = {
      {"CLEAR", "CLEAR ASCII ", true, true, " ASCII "},
      {"CLEAR,", "CLEAR,ASCII ", true, true, "ASCII "},
      {"NOCLEAR is not CLEAR", "NOCLEAR ASCII ", true, false, " ASCII "},
      {"NOCLEAR, then CLEAR", "NOCLEAR,CLEAR X", true, true, " X"},
      {"only the first CLEAR goes", "CLEAR CLEAR ", true, true, " CLEAR "},
      {"QUIET and PROGRESS while stripped", "QUIET,PROGRESS X", true, false, " X"},
      {"PROGRESS kept after the version was asked", "QUIET,PROGRESS X", false, false, "PROGRESS X"},
      {"PROGRESS, kept too", "PROGRESS,X", false, false, "PROGRESS,X"},
      {"nothing of the bridge's", "ASCII CRLF ", true, false, "ASCII CRLF "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Guarded<kTransferOptionsSize> options(c.options);
    EXPECT_EQ(TakeBridgeOptions(options.field, c.stripProgress), c.wantClear);
    EXPECT_EQ(options.Text(), c.wantOptions);
    EXPECT_TRUE(options.GuardsOk());
  }
}

// A TIME clause wins even when it carried no value and gives -1. Without a clause, the session
// parameter is used, and a parameter of 0 gives -1.
TEST(TransferTimeout, TheClauseThenTheSessionParameter) {
  struct Case {
    const char* name;
    bool timeClause;
    int clauseTimeout;
    uint32_t parameter;
    int want;
  };
  const Case kCases[] = {
      {"neither", false, -1, 0, -1},
      {"TIMEOUT=5", false, -1, 150, 150},
      {"TIMEOUT=N", false, -1, 420, 420},
      {"the clause wins", true, 30, 150, 30},
      {"a clause without a value still wins", true, -1, 150, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransferTimeout(c.timeClause, c.clauseTimeout, c.parameter), c.want);
  }
}

}  // namespace
