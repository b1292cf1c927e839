// A client's session parameters, indexes 1 to 12: the interface's own copy
// of what it last set through Set Session Parameters (function 9), whose
// keywords it sends. The bridge keeps the effective parameters per calling
// thread; the copy is what UTLGetParameter answers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "utlapi/utl_client.h"

enum UTLParameterIndex : uint32_t {
  kUTLParmAttribute = 1,   // 1 ATTRB, 2 NOATTRB
  kUTLParmReset = 2,       // 1 AUTORESET, 2 NORESET
  kUTLParmConnect = 3,     // 1 CONLOG, 2 CONPHYS
  kUTLParmEab = 4,         // 1 EAB, 2 NOEAB
  kUTLParmUnused = 5,      // every setting rejected
  kUTLParmSearchFrom = 6,  // 1 SRCHALL, 2 SRCHFROM
  kUTLParmSearchDir = 7,   // 1 SRCHFRWD, 2 SRCHBKWD
  kUTLParmTimeout = 8,     // any setting: "TIMEOUT=" and one character
  kUTLParmNine = 9,        // 1 or 2, no keyword
  kUTLParmWait = 10,       // 1 TWAIT, 2 LWAIT, 3 NWAIT
  kUTLParmEleven = 11,     // 1 or 2, no keyword
  kUTLParmEscape = 12,     // any setting: "ESC=" and the escape text's first character
};
constexpr uint32_t kUTLParmLast = kUTLParmEscape;

// Settings of the wait parameter (index 10).
constexpr uint16_t kUTLWaitTwait = 1;
constexpr uint16_t kUTLWaitLwait = 2;
constexpr uint16_t kUTLWaitNwait = 3;

// What a new client holds, by index (slot 0 unused).
constexpr uint32_t kUTLParameterDefaults[kUTLParameterSlots] = {0, 2, 1, 1, 2, 0, 1, 1, 0, 2, 1, 2, '@'};

// The Set Session Parameters text of a setting: "ESC=" and a character is
// the longest there is.
constexpr uint32_t kUTLKeywordSize = 16;
struct UTLParameterKeyword {
  bool accepted = false;  // false: the index or setting is rejected (-2)
  char text[kUTLKeywordSize] = {};  // empty: the setting is stored without a request
  uint32_t length = 0;
  uint32_t stored = 0;  // the value the client keeps when the request succeeds
};

// Chooses the keyword of a setting. Index 12 takes its character from the
// escape text (a null or empty one is rejected) and keeps it as an unsigned
// code 0 to 255; index 8 sends '0' to '9' for settings 0 to 9 and 'J' to 'N'
// for 10 to 14, 'N' above, and keeps the setting as given.
UTLParameterKeyword UTLChooseParameterKeyword(uint32_t index, uint16_t setting, const char* escape);

extern "C" {
// Ordinal 514: the parameter of index 0 to 12; -2 for a larger index or an
// unregistered handle.
int WINAPI UTLGetParameter(UTLHandle client, WORD index);
// Ordinal 513: the previous value on success; -2 for a bad index, setting or
// escape text; -9 for an unregistered handle; else the answer of Set
// Session Parameters, nothing stored. The keyword goes to the calling
// thread's connection record after the client's connect, whether that
// succeeded or not: a client may set its parameters before it has a session.
int WINAPI UTLSetParameter(UTLHandle client, WORD index, WORD setting, char* escape);
}
