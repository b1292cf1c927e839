// What the presentation-space serving operations share: the values derived
// from the session options of the caller's block (ParmFlags, kParm... in
// shared/application_list.h), the parts of a Java method's result, and the
// request texts they take from the block's DataBuffer. Nothing here calls
// Java or the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "shared/application_list.h"

// One session's entry of Query Sessions, written by the session's server
// into DataBuffer and copied from there by the dispatcher of the calling
// application (either build).
struct QuerySessionsEntry {
  char ShortName;
  uint8_t Reserved1[3];
  char LongName[8];  // the short name, then zero bytes
  char SessionType;  // 'H'
  uint8_t Reserved13;
  uint16_t PSSize;  // rows x columns, low 16 bits
};
static_assert(sizeof(QuerySessionsEntry) == 16);
static_assert(offsetof(QuerySessionsEntry, LongName) == 4);
static_assert(offsetof(QuerySessionsEntry, SessionType) == 12);
static_assert(offsetof(QuerySessionsEntry, PSSize) == 14);
static_assert(std::is_standard_layout_v<QuerySessionsEntry> && std::is_trivial_v<QuerySessionsEntry>);

// The largest reply the reply natives can store: DataBuffer less the NUL
// they write after it.
constexpr uint32_t kMaxReplyBytes = kDataBufferSize - 1;

inline bool HasOption(const ApplicationBlock& block, uint32_t bit) { return (block.ParmFlags & bit) != 0; }

// 0 without EAB, 1 with EAB, 2 with EAB and XLATE.
inline int CopyMode(const ApplicationBlock& block) {
  if (!HasOption(block, kParmEab)) return 0;
  return HasOption(block, kParmXlate) ? 2 : 1;
}

inline bool DisplayWanted(const ApplicationBlock& block) { return !HasOption(block, kParmNoDisplay); }

// Copy Presentation Space to String and Copy Field to String hand their
// reply back through ReplyCount and ReplyLength: a Java side that sends
// nothing must not leave the caller an earlier request's counts.
inline void ClearReplyCounts(ApplicationBlock& block) {
  block.ReplyCount = 0;
  block.ReplyLength = 0;
}

// A Java method's J result: the return code in bits 0-15, a value (position,
// length, size) from bit 16, or the whole low 32 bits as a signed result.
inline int JavaCode(int64_t result) { return static_cast<int>(result & 0xFFFF); }
inline uint32_t JavaValue(int64_t result) { return static_cast<uint32_t>(result >> 16); }
inline int JavaResult(int64_t result) { return static_cast<int32_t>(static_cast<uint32_t>(result)); }

// The caller's length as a request byte count: false when it is negative or
// larger than the buffer (the request cannot be taken, answered 2).
bool RequestBytes(uint32_t dataLength, size_t capacity, size_t* count);

// The length of the input text in `buffer` (capacity bytes): with STREOT the
// bytes before the first EotChar, the scan ending at the buffer's end;
// without it the caller's length. False when the caller's length is needed
// and cannot be a byte count.
bool InputLength(const uint8_t* buffer, size_t capacity, uint32_t dataLength, uint32_t parmFlags, char eotChar,
                 size_t* length);
// The same for the request in the block: its DataBuffer, DataLength, ParmFlags and EotChar.
inline bool InputLength(const ApplicationBlock& block, size_t* length) {
  return InputLength(block.DataBuffer, kDataBufferSize, block.DataLength, block.ParmFlags, block.EotChar, length);
}

// The first `length` bytes of buffer up to (not including) the first NUL.
std::string TextBeforeNul(const uint8_t* buffer, size_t length);

// The text of Copy String to Presentation Space and Copy String to Field:
// `length` request bytes; with PUTEAB and EAB they are character and
// attribute byte pairs and only the characters (even offsets) are taken.
std::string PutText(const uint8_t* buffer, size_t length, uint32_t parmFlags);
