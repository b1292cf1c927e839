/*
 * Parses a Set Session Parameters string and applies it to the caller's block.
 * SetSessionParameters checks and copies the caller's data and splits it at blanks and commas.
 * FindSessionParmRow picks each token's row, and ApplyRow sets or clears that row's mask in
 * ParmFlags, storing a mode or character for some rows. A token that matches no row makes the
 * answer 2, but the other tokens still take effect.
 */
#include "ehllapi/session_parms.h"

#include <cstring>
#include <string>

#include "ehllapi/caller_access.h"
#include "ehllapi/request_road.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

// CompareLength is counted from the literal itself, so it always agrees with the keyword's text.
#define PARM_ROW(keyword, mask, set) \
  {keyword, static_cast<int32_t>(std::char_traits<char>::length(keyword)), mask, set}

// These are positions in SessionParmTable; moving a row in the table means changing its number
// here too.
enum Row : int {
  kRowNoAttrb = 6,
  kRowAttrb = 7,
  kRowNullAttrb = 8,
  kRowTwait = 17,
  kRowLwait = 18,
  kRowNwait = 19,
  kRowEot = 39,
  kRowTimeout = 40,
  kRowEsc = 41,
};

bool IsDelimiter(char c) { return c == ' ' || c == ','; }

// The character after the token's first '=', or none when it has no '='.
const char* ValueAfterEquals(const char* token) { return std::strchr(token, '='); }

// Every row changes the flags first. Because rows with Set zero clear their mask, the value rows
// also clear their own mask bits from ParmFlags.
void ApplyRow(ApplicationBlock& block, int row, const char* token) {
  const SessionParmKeyword& keyword = SessionParmTable[row];
  if (keyword.Set != 0) {
    block.ParmFlags |= keyword.Mask;
  } else {
    block.ParmFlags &= ~keyword.Mask;
  }
  const char* equals = ValueAfterEquals(token);
  switch (row) {
    case kRowNullAttrb: block.AttrMode = 2; break;
    case kRowAttrb: block.AttrMode = 1; break;
    case kRowNoAttrb: block.AttrMode = 0; break;
    case kRowTwait: block.WaitTimeout = kWaitTwaitMs; break;
    case kRowLwait: block.WaitTimeout = kWaitForever; break;
    case kRowNwait: block.WaitTimeout = kWaitNone; break;
    case kRowEot:
      // equals points at the '=' itself, so equals[1] is the one character after it: "EOT=;"
      // stores ';'. Without an '=', the old character stays.
      if (equals != nullptr) block.EotChar = equals[1];
      break;
    case kRowEsc:
      if (equals != nullptr) block.EscapeChar = equals[1];
      break;
    case kRowTimeout:
      // Only the first character after '=' counts. A digit gives 30 times its value (0 to 270),
      // and 'J' to 'N' give 300 to 420. So "TIMEOUT=3" stores 90 and "TIMEOUT=K" stores 330. Any
      // other character leaves TimeoutValue as it was.
      if (equals != nullptr) {
        const char c = equals[1];
        if (c >= '0' && c <= '9') block.TimeoutValue = static_cast<uint32_t>(c - '0') * 30;
        if (c >= 'J' && c <= 'N') block.TimeoutValue = static_cast<uint32_t>(c - 0x40) * 30;
      }
      break;
    default:
      break;
  }
}

int Refuse(ApplicationBlock& block, int* length) {
  *length = 0;
  return AnswerCaller(block, kRcParameterError);
}

}  // namespace

// Within each group of one mask the first keyword clears it, the others set it.
const SessionParmKeyword SessionParmTable[kSessionParmRows] = {
    PARM_ROW("STRLEN", kParmStrEot, 0),
    PARM_ROW("STREOT", kParmStrEot, 1),
    PARM_ROW("SRCHALL", kParmSrchFrom, 0),
    PARM_ROW("SRCHFROM", kParmSrchFrom, 1),
    PARM_ROW("SRCHFRWD", kParmSrchBkwd, 0),
    PARM_ROW("SRCHBKWD", kParmSrchBkwd, 1),
    PARM_ROW("NOATTRB", kParmAttrb, 0),
    PARM_ROW("ATTRB", kParmAttrb, 1),
    PARM_ROW("NULLATTRB", kParmAttrb, 1),
    PARM_ROW("FPAUSE", kParmIPause, 0),
    PARM_ROW("IPAUSE", kParmIPause, 1),
    PARM_ROW("NOQUIET", kParmQuiet, 0),
    PARM_ROW("QUIET", kParmQuiet, 1),
    PARM_ROW("AUTORESET", kParmNoReset, 0),
    PARM_ROW("NORESET", kParmNoReset, 1),
    PARM_ROW("CONLOG", kParmConPhys, 0),
    PARM_ROW("CONPHYS", kParmConPhys, 1),
    PARM_ROW("TWAIT", kParmLwait, 0),
    PARM_ROW("LWAIT", kParmLwait, 1),
    PARM_ROW("NWAIT", kParmLwait, 1),
    PARM_ROW("NOEAB", kParmEab, 0),
    PARM_ROW("EAB", kParmEab, 1),
    PARM_ROW("NOXLATE", kParmXlate, 0),
    PARM_ROW("YesLATE", kParmXlate, 1),
    PARM_ROW("XLATE", kParmXlate, 1),
    PARM_ROW("BLANK", kParmNoBlank, 0),
    PARM_ROW("NOBLANK", kParmNoBlank, 1),
    PARM_ROW("CFGSIZE", kParmNoCfgSize, 0),
    PARM_ROW("NOCFGSIZE", kParmNoCfgSize, 1),
    PARM_ROW("DISPLAY", kParmNoDisplay, 0),
    PARM_ROW("NODISPLAY", kParmNoDisplay, 1),
    PARM_ROW("NOPUTEAB", kParmPutEab, 0),
    PARM_ROW("PUTEAB", kParmPutEab, 1),
    PARM_ROW("RETRY", kParmNoRetry, 0),
    PARM_ROW("NORETRY", kParmNoRetry, 1),
    PARM_ROW("NOEXTEND_PS", kParmExtendPs, 0),
    PARM_ROW("EXTEND_PS", kParmExtendPs, 1),
    PARM_ROW("NOKEY", kParmKey, 0),
    PARM_ROW("KEY", kParmKey, 1),
    // These carry values or are accepted and counted; none sets a flag.
    PARM_ROW("EOT", 0x10000000, 0),
    PARM_ROW("TIMEOUT", 0x20000000, 0),
    PARM_ROW("ESC", 0x30000000, 0),
    PARM_ROW("WRITE_SUPER", 0x50000000, 0),
    PARM_ROW("SUPER_WRITE", 0x40000000, 0),
    PARM_ROW("WRITE_WRITE", 0x60000000, 0),
    PARM_ROW("WRITE_READ", 0x70000000, 0),
    PARM_ROW("WRITE_NONE", 0x80000000, 0),
    PARM_ROW("READ_WRITE", 0x90000000, 0),
};

#undef PARM_ROW

// The first row in table order wins, and a row matches any token that begins with its keyword, so
// "KEYS" selects KEY.
int FindSessionParmRow(const char* token) {
  const size_t tokenLength = std::strlen(token);
  for (int row = 0; row < kSessionParmRows; ++row) {
    const SessionParmKeyword& keyword = SessionParmTable[row];
    // Skipping keywords longer than the token keeps the comparison from reading past the token's
    // NUL.
    if (tokenLength < static_cast<size_t>(keyword.CompareLength)) continue;
    bool same = true;
    for (int32_t i = 0; same && i < keyword.CompareLength; ++i)
      same = UpperSessionLetter(token[i]) == UpperSessionLetter(keyword.Keyword[i]);
    if (same) return row;
  }
  return -1;
}

int SetSessionParameters(ApplicationBlock& block) {
  int* length = CallerLengthPtr(block);
  const uint8_t* data = CallerDataPtr(block);
  const int32_t count = *length;
  // A zero length passes with any data pointer: the string is empty, and the answer is 0 with
  // *length 0.
  if (count < 0 || count > kMaxSessionParmsLength || (count > 0 && data == nullptr)) {
    WriteTraceLine("EHLLAPIParser HA_SET_SESSION_PARMS parms: %s", "");
    return Refuse(block, length);
  }
  // The extra byte holds the terminator even for a full 10240-byte string.
  char copy[kMaxSessionParmsLength + 1];
  if (count > 0) std::memcpy(copy, data, static_cast<size_t>(count));
  copy[count] = '\0';
  WriteTraceLine("EHLLAPIParser HA_SET_SESSION_PARMS parms: %s", copy);

  *CallerRcPtr(block) = kRcOk;
  int answer = kRcOk;
  int matched = 0;
  // Tokens end at blanks and commas; the copy ends at its first NUL.
  char* next = copy;
  for (;;) {
    while (*next != '\0' && IsDelimiter(*next)) ++next;
    if (*next == '\0') break;
    char* token = next;
    while (*next != '\0' && !IsDelimiter(*next)) ++next;
    // The delimiter is overwritten to end the token and then stepped past. At the buffer's end,
    // next stays on the NUL, so the following pass stops.
    if (*next != '\0') *next++ = '\0';

    const int row = FindSessionParmRow(token);
    // "FOO QUIET" answers 2 with *length 1, and QUIET is still applied.
    if (row < 0) {
      *CallerRcPtr(block) = kRcParameterError;
      answer = kRcParameterError;
      continue;
    }
    ++matched;
    ApplyRow(block, row, token);
    WriteTraceLine("EHLLAPIParser HA_SET_SESSION_PARMS - break1");
  }
  *length = matched;
  WriteTraceLine("EHLLAPIParser HA_SET_SESSION_PARMS - break2");
  return answer;
}
