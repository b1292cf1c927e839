/*
 * Builds the 36-byte Query System record. On each call it copies the record to the caller, writes
 * the current code page into bytes 30 and 31, and traces the result under a column ruler.
 */
#include "ehllapi/query_system.h"

#include <cstring>

#include "ehllapi/caller_access.h"
#include "ehllapi/request_road.h"
#include "shared/build_date.h"
#include "shared/os_layer.h"
#include "shared/trace.h"

QuerySystemRecord BuildQuerySystemRecord() {
  QuerySystemRecord record;
  // Starting from all zeros leaves bytes 27..29 and 33..35 zero, as well as the code page slot.
  std::memset(record.Bytes, 0, sizeof(record.Bytes));
  uint8_t* b = record.Bytes;
  b[0] = '1';
  b[1] = '1';
  b[2] = '9';
  char date[6];
  BuildDateDigits(date);  // month, day, year: offsets 3..8
  std::memcpy(b + 3, date, sizeof(date));
  std::memset(b + 9, ' ', 3);
  b[12] = 'U';
  b[13] = 'H';
  std::memcpy(b + 14, "0090", 4);
  b[18] = ' ';
  std::memset(b + 19, '0', 8);
  // 27..29 zero; 30..31 the code page, written per call; 32 blank; 33..35 zero.
  b[32] = ' ';
  return record;
}

int QuerySystem(ApplicationBlock& block) {
  uint8_t* data = CallerDataPtr(block);
  if (data == nullptr) return AnswerCaller(block, kRcParameterError);
  // All 36 bytes are copied, so the caller's buffer must hold at least that many.
  std::memcpy(data, QuerySystemData().Bytes, kQuerySystemBytes);
  const uint16_t codePage = static_cast<uint16_t>(GetHLLCodePage());
  // The code page is stored low byte first; for example 1252 (0x04E4) gives 0xE4 at byte 30 and
  // 0x04 at byte 31.
  data[kQuerySystemCodePageOffset] = static_cast<uint8_t>(codePage & 0xFF);
  data[kQuerySystemCodePageOffset + 1] = static_cast<uint8_t>(codePage >> 8);
  // The two ruler lines number the columns so the data line can be read by offset; %.27s prints at
  // most the first 27 bytes, which are all text.
  WriteTraceLine("EHLLAPIParser QS -      0         1         2         3     ");
  WriteTraceLine("EHLLAPIParser QS -      012345678901234567890123456789012345");
  WriteTraceLine("EHLLAPIParser QS - data [%.27s] NLS=[%01x%01x]", reinterpret_cast<const char*>(data),
                 data[kQuerySystemCodePageOffset], data[kQuerySystemCodePageOffset + 1]);
  return AnswerCaller(block, kRcOk);
}
