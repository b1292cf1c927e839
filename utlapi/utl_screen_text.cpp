// Text read from and written to the presentation space by row and column.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr char kBlank = ' ';
constexpr unsigned char kFirstPrintable = 0x20;

// Functions 8 and 34 into the caller's buffer of `length` bytes. With
// extended attributes (EAB) the bridge answers two bytes for every position
// asked for, so the request gets a buffer of its own, twice the length,
// that starts as the caller's bytes; the caller gets its first `length`
// bytes back, and the length the reply gives is kept within `length`.
int CopyOut(uint16_t function, char* buffer, WORD length, uint16_t position, UTLReply* reply) {
  const size_t room = 2 * static_cast<size_t>(length) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[room]);
  if (!copy) return kUTLSystemError;
  std::memcpy(copy.get(), buffer, length);
  std::memset(copy.get() + length, 0, room - length);
  *reply = UTLRequest(function, copy.get(), length, position);
  std::memcpy(buffer, copy.get(), length);
  reply->length = std::min<uint16_t>(reply->length, length);
  return reply->Mapped();
}

// The position of a read: row 0 takes the column as the position itself.
uint16_t ReadPosition(const UTLSessionShape& shape, WORD row, WORD col) {
  return row == 0 ? col : UTLPositionOf(shape, row, col);
}

int GetString(UTLHandle handle, WORD row, WORD col, char* buffer, WORD length) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, buffer != nullptr);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  UTLReply reply;
  const int result = CopyOut(HA_COPY_PS_TO_STR, buffer, length, ReadPosition(shape, row, col), &reply);
  // 4 (busy) and 5 (inhibited) come with the text as well.
  const bool copied = reply.sent && (reply.rc == 0 || reply.rc == 4 || reply.rc == 5);
  if (copied && session.client->GetParameter(kUTLParmAttribute) != 1) {
    for (uint16_t i = 0; i < reply.length; ++i)
      if (static_cast<unsigned char>(buffer[i]) < kFirstPrintable) buffer[i] = kBlank;
  }
  return result;
}

int GetStringFromField(UTLHandle handle, WORD row, WORD col, char* buffer, WORD length) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, buffer != nullptr);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  UTLReply reply;
  return CopyOut(HA_COPY_FIELD_TO_STR, buffer, length, ReadPosition(shape, row, col), &reply);
}

int SendString(UTLHandle handle, WORD row, WORD col, char* string) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, UTLTextFits(string));
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  int position = 0;
  if (row != 0 && col != 0) {
    position = UTLPositionOf(shape, row, col);
  } else {
    position = UTLGetCursorLocation(handle);
    if (position < 1) return position;
  }
  const UTLReply reply =
      UTLRequest(HA_COPY_STR_TO_PS, string, std::strlen(string), static_cast<uint16_t>(position));
  // 6: the text was cut at the end of the space; what fitted is written.
  return reply.sent && reply.rc == 6 ? kUTLOk : reply.Mapped();
}

int SendStringToField(UTLHandle handle, WORD row, WORD col, char* string) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, UTLTextFits(string));
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  return UTLRequest(HA_COPY_STR_TO_FIELD, string, std::strlen(string), UTLPositionOf(shape, row, col)).Mapped();
}

}  // namespace

extern "C" int WINAPI UTLGetString(UTLHandle client, WORD row, WORD col, char* buffer, WORD length) {
  UTLTrace({"UTLGetString Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nBuffer Length=", UTLTraceNumber(length)});
  const int result = GetString(client, row, col, buffer, length);
  UTLTrace({"UTLGetString Exit\r\nString=", UTLTraceText(buffer, length), "\r\nRet Code=", UTLTraceNumber(result)});
  return result;
}

extern "C" int WINAPI UTLGetStringFromField(UTLHandle client, WORD row, WORD col, char* buffer, WORD length) {
  UTLTrace({"UTLGetStringFromField Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row),
            "\r\nCol=", UTLTraceNumber(col), "\r\nBuffer Length=", UTLTraceNumber(length)});
  const int result = GetStringFromField(client, row, col, buffer, length);
  UTLTrace({"UTLGetStringFromField Exit\r\nString=", UTLTraceText(buffer, length), "\r\nRet Code=",
            UTLTraceNumber(result)});
  return result;
}

extern "C" int WINAPI UTLSendString(UTLHandle client, WORD row, WORD col, char* string) {
  UTLTrace({"UTLSendString Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nString=", string});
  return UTLExit("UTLSendString Exit\r\nRet Code=", SendString(client, row, col, string));
}

extern "C" int WINAPI UTLSendStringToField(UTLHandle client, WORD row, WORD col, char* string) {
  UTLTrace({"UTLSendStringToField Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row),
            "\r\nCol=", UTLTraceNumber(col), "\r\nString=", string});
  return UTLExit("UTLSendStringToField Exit\r\nRet Code=", SendStringToField(client, row, col, string));
}
