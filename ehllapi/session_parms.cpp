#include "ehllapi/session_parms.h"

#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/request_road.h"
#include "shared/trace.h"

namespace {

constexpr int32_t Len(const char* text) {
  int32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

#define PARM_ROW(keyword, mask, set) {keyword, Len(keyword), mask, set}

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

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDelimiter(char c) { return c == ' ' || c == ','; }

// The character after the token's first '=', or none when it has no '='.
const char* ValueAfterEquals(const char* token) { return std::strchr(token, '='); }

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
      if (equals != nullptr) block.EotChar = equals[1];
      break;
    case kRowEsc:
      if (equals != nullptr) block.EscapeChar = equals[1];
      break;
    case kRowTimeout:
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
    PARM_ROW("STRLEN", 0x1, 0),
    PARM_ROW("STREOT", 0x1, 1),
    PARM_ROW("SRCHALL", 0x2, 0),
    PARM_ROW("SRCHFROM", 0x2, 1),
    PARM_ROW("SRCHFRWD", 0x4, 0),
    PARM_ROW("SRCHBKWD", 0x4, 1),
    PARM_ROW("NOATTRB", 0x8, 0),
    PARM_ROW("ATTRB", 0x8, 1),
    PARM_ROW("NULLATTRB", 0x8, 1),
    PARM_ROW("FPAUSE", 0x10, 0),
    PARM_ROW("IPAUSE", 0x10, 1),
    PARM_ROW("NOQUIET", 0x20, 0),
    PARM_ROW("QUIET", 0x20, 1),
    PARM_ROW("AUTORESET", 0x40, 0),
    PARM_ROW("NORESET", 0x40, 1),
    PARM_ROW("CONLOG", 0x80, 0),
    PARM_ROW("CONPHYS", 0x80, 1),
    PARM_ROW("TWAIT", 0x100, 0),
    PARM_ROW("LWAIT", 0x100, 1),
    PARM_ROW("NWAIT", 0x100, 1),
    PARM_ROW("NOEAB", 0x200, 0),
    PARM_ROW("EAB", 0x200, 1),
    PARM_ROW("NOXLATE", 0x400, 0),
    PARM_ROW("YesLATE", 0x400, 1),
    PARM_ROW("XLATE", 0x400, 1),
    PARM_ROW("BLANK", 0x800, 0),
    PARM_ROW("NOBLANK", 0x800, 1),
    PARM_ROW("CFGSIZE", 0x1000, 0),
    PARM_ROW("NOCFGSIZE", 0x1000, 1),
    PARM_ROW("DISPLAY", 0x2000, 0),
    PARM_ROW("NODISPLAY", 0x2000, 1),
    PARM_ROW("NOPUTEAB", 0x4000, 0),
    PARM_ROW("PUTEAB", 0x4000, 1),
    PARM_ROW("RETRY", 0x8000, 0),
    PARM_ROW("NORETRY", 0x8000, 1),
    PARM_ROW("NOEXTEND_PS", 0x10000, 0),
    PARM_ROW("EXTEND_PS", 0x10000, 1),
    PARM_ROW("NOKEY", 0x20000, 0),
    PARM_ROW("KEY", 0x20000, 1),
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

int FindSessionParmRow(const char* token) {
  const size_t tokenLength = std::strlen(token);
  for (int row = 0; row < kSessionParmRows; ++row) {
    const SessionParmKeyword& keyword = SessionParmTable[row];
    if (tokenLength < static_cast<size_t>(keyword.CompareLength)) continue;
    bool same = true;
    for (int32_t i = 0; same && i < keyword.CompareLength; ++i)
      same = UpperAscii(token[i]) == UpperAscii(keyword.Keyword[i]);
    if (same) return row;
  }
  return -1;
}

int SetSessionParameters(ApplicationBlock& block) {
  int* length = CallerLengthPtr(block);
  const uint8_t* data = CallerDataPtr(block);
  const int32_t count = *length;
  if (count < 0 || count > kMaxSessionParmsLength || (count > 0 && data == nullptr)) {
    WriteTraceLine("EHLLAPIParser HA_SET_SESSION_PARMS parms: %s", "");
    return Refuse(block, length);
  }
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
    if (*next != '\0') *next++ = '\0';

    const int row = FindSessionParmRow(token);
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
