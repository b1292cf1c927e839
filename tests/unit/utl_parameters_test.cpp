// Which Set Session Parameters text each parameter setting sends and what the
// client keeps of it; the mapping of return codes to the interface's results.
#include <gtest/gtest.h>

#include <string>

#include "utlapi/utl_parameters.h"
#include "utlapi/utl_return_codes.h"

namespace {

TEST(UTLParameters, EverySettingChoosesItsKeyword) {
  struct Case {
    uint32_t index;
    uint16_t setting;
    const char* escape;
    bool wantAccepted;
    std::string wantText;  // empty: stored without a request
    uint32_t wantStored;
  };
  const char* kNoEscape = nullptr;
  const Case kCases[] = {
      {1, 1, kNoEscape, true, "ATTRB", 1},
      {1, 2, kNoEscape, true, "NOATTRB", 2},
      {2, 1, kNoEscape, true, "AUTORESET", 1},
      {2, 2, kNoEscape, true, "NORESET", 2},
      {3, 1, kNoEscape, true, "CONLOG", 1},
      {3, 2, kNoEscape, true, "CONPHYS", 2},
      {4, 1, kNoEscape, true, "EAB", 1},
      {4, 2, kNoEscape, true, "NOEAB", 2},
      {6, 1, kNoEscape, true, "SRCHALL", 1},
      {6, 2, kNoEscape, true, "SRCHFROM", 2},
      {7, 1, kNoEscape, true, "SRCHFRWD", 1},
      {7, 2, kNoEscape, true, "SRCHBKWD", 2},
      {9, 1, kNoEscape, true, "", 1},
      {9, 2, kNoEscape, true, "", 2},
      {10, 1, kNoEscape, true, "TWAIT", 1},
      {10, 2, kNoEscape, true, "LWAIT", 2},
      {10, 3, kNoEscape, true, "NWAIT", 3},
      {11, 1, kNoEscape, true, "", 1},
      {11, 2, kNoEscape, true, "", 2},
      // The time-out: digits, then J (10) to N (14), N beyond; the setting kept as given.
      {8, 0, kNoEscape, true, "TIMEOUT=0", 0},
      {8, 7, kNoEscape, true, "TIMEOUT=7", 7},
      {8, 9, kNoEscape, true, "TIMEOUT=9", 9},
      {8, 10, kNoEscape, true, "TIMEOUT=J", 10},
      {8, 14, kNoEscape, true, "TIMEOUT=N", 14},
      {8, 20, kNoEscape, true, "TIMEOUT=N", 20},
      {8, 0xFFFF, kNoEscape, true, "TIMEOUT=N", 0xFFFF},
      // The escape character: the text's first character, whatever the setting; kept unsigned.
      {12, 0, "#", true, "ESC=#", 35},
      {12, 7, "&rest", true, "ESC=&", 38},
      {12, 1, "\x80", true, "ESC=\x80", 0x80},
      {12, 1, "\xFF", true, "ESC=\xFF", 0xFF},
      {12, 1, "", false, "", 0},
      {12, 1, kNoEscape, false, "", 0},
      // Rejected: index 0, 5 and above 12, settings a row does not name.
      {0, 1, kNoEscape, false, "", 0},
      {5, 1, kNoEscape, false, "", 0},
      {5, 2, kNoEscape, false, "", 0},
      {13, 1, kNoEscape, false, "", 0},
      {0xFFFF, 1, kNoEscape, false, "", 0},
      {1, 0, kNoEscape, false, "", 0},
      {1, 3, kNoEscape, false, "", 0},
      {9, 3, kNoEscape, false, "", 0},
      {10, 4, kNoEscape, false, "", 0},
      {11, 0, kNoEscape, false, "", 0},
      {7, 0x101, kNoEscape, false, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " setting " + std::to_string(c.setting));
    const UTLParameterKeyword keyword = UTLChooseParameterKeyword(c.index, c.setting, c.escape);
    EXPECT_EQ(keyword.accepted, c.wantAccepted);
    if (!c.wantAccepted) continue;
    EXPECT_EQ(std::string(keyword.text, keyword.length), c.wantText);
    EXPECT_EQ(keyword.text[keyword.length], '\0');
    EXPECT_EQ(keyword.stored, c.wantStored);
  }
}

TEST(UTLMapReturnCode, ZeroIsSuccessAndEveryOtherWordItsNegative) {
  struct Case {
    uint16_t rc;
    int want;
  };
  const Case kCases[] = {{0, 1}, {1, -1}, {2, -2}, {9, -9}, {200, -200}, {0x7FFF, -32767}, {0x8000, -32768},
                         {0xFFFF, -65535}};
  for (const Case& c : kCases) EXPECT_EQ(UTLMapReturnCode(c.rc), c.want) << "rc " << c.rc;
}

}  // namespace
