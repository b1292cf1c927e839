// The calling application's own buffers, reached through the pointers its
// EHLLAPI call left in its ApplicationBlock. Meaningful only in the owner's
// process, during its call.
#pragma once

#include <cstdint>

#include "shared/application_list.h"

inline int* CallerRcPtr(const ApplicationBlock& block) { return block.CallerRc.As<int*>(); }
inline int* CallerLengthPtr(const ApplicationBlock& block) { return block.CallerLength.As<int*>(); }
inline uint8_t* CallerDataPtr(const ApplicationBlock& block) { return block.CallerData.As<uint8_t*>(); }

// Stores the return code in the caller's rc and returns it.
inline int AnswerCaller(const ApplicationBlock& block, int rc) {
  *CallerRcPtr(block) = rc;
  return rc;
}

// The caller's length value, 0 when it gave no length.
inline int CallerLengthValue(const ApplicationBlock& block) {
  const int* length = CallerLengthPtr(block);
  return length != nullptr ? *length : 0;
}

// The caller's first data byte for a trace line: a blank when there is no
// data or the byte is NUL.
inline char TraceLetter(const ApplicationBlock& block) {
  const uint8_t* data = CallerDataPtr(block);
  return data != nullptr && data[0] != 0 ? static_cast<char>(data[0]) : ' ';
}
