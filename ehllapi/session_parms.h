// Set Session Parameters (function 9): the keyword table and the parser that
// applies a parameter string to the caller's block.
#pragma once

#include <cstdint>

#include "shared/application_list.h"

struct SessionParmKeyword {
  char Keyword[16];     // at most 15 characters
  int32_t CompareLength;  // the keyword's length
  uint32_t Mask;        // kParm... (shared/application_list.h), or a value row's own
  uint32_t Set;  // nonzero ORs Mask into ParmFlags, zero clears it
};

constexpr int kSessionParmRows = 48;
extern const SessionParmKeyword SessionParmTable[kSessionParmRows];

// The longest parameter string accepted (one request buffer).
constexpr int32_t kMaxSessionParmsLength = 10240;

// The row a token selects: the first whose keyword the token begins with,
// letters compared without regard to case; -1 for none. A token shorter than
// a keyword never matches it.
int FindSessionParmRow(const char* token);

// Applies the caller's parameter string (data, *length bytes) to the block;
// *length becomes the number of keywords matched. Returns 0, or 2 when a
// token matched nothing (the others still take effect) or the request itself
// is bad (negative or too long a length, no data for a positive length).
int SetSessionParameters(ApplicationBlock& block);
