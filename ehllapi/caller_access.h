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

// For a request the library makes on the caller's block: its data and
// length point at a 4-byte record of the library's own naming the session
// of `index`, and at `length`, until the scope ends and puts the caller's
// back.
class OwnSessionRecord {
 public:
  OwnSessionRecord(ApplicationBlock& block, int index, int length)
      : block_(block), callerData_(block.CallerData), callerLength_(block.CallerLength), length_(length) {
    record_[0] = static_cast<char>('A' + index);
    block.CallerData.Store(record_);
    block.CallerLength.Store(&length_);
  }
  ~OwnSessionRecord() {
    block_.CallerData = callerData_;
    block_.CallerLength = callerLength_;
  }
  OwnSessionRecord(const OwnSessionRecord&) = delete;
  OwnSessionRecord& operator=(const OwnSessionRecord&) = delete;

 private:
  ApplicationBlock& block_;
  const Handle64 callerData_;
  const Handle64 callerLength_;
  char record_[4] = {};
  int length_;
};
