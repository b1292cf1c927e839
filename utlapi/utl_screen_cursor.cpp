// The cursor, the session's size, the operator information area, the
// keyboard reserve and Reset System.
#include <algorithm>
#include <cstring>

#include "ehllapi/function_numbers.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_session.h"
#include "utlapi/utl_trace.h"

namespace {

// Copy OIA: the standard record carries 103 of the area's 104 bytes.
constexpr size_t kOiaBufferSize = 104;
// The request asks for 103 bytes into a zeroed buffer of 104, so the byte past the copy always
// stays zero.
constexpr size_t kOiaLength = 103;

// Option values of UTLRowColumn; any other option answers -2.
constexpr WORD kRowOfPosition = 0;
constexpr WORD kColumnOfPosition = 1;

// A request of no data for the client's session: function 7, 11 or 12.
UTLReply PlainRequest(UTLHandle handle, uint16_t function, int* answer) {
  // A default reply is returned when the lookup or the connect fails, and *answer then holds that
  // step's code.
  UTLReply reply;
  // These requests take no caller pointers, so only an unknown handle, a session name that is no
  // letter, or a failed connect stops them here.
  UTLClientRef client = UTLOpenScreen(handle, true, answer);
  if (!client) return reply;
  char none[4] = {};
  reply = UTLRequest(function, none, 0);
  *answer = reply.Mapped();
  return reply;
}

int GetCursorLocation(UTLHandle handle) {
  int answer = 0;
  const UTLReply cursor = PlainRequest(handle, HA_QUERY_CURSOR_LOC, &answer);
  // Query Cursor Location gives the position in the reply's length field: for example, row 2,
  // column 5 on 80 columns answers 85.
  return answer == kUTLOk ? cursor.length : answer;
}

int KeyboardRequest(UTLHandle handle, uint16_t function) {
  int answer = 0;
  // The reply is dropped: Reserve and Release give only their mapped code.
  PlainRequest(handle, function, &answer);
  return answer;
}

int SetCursorLocation(UTLHandle handle, WORD row, WORD col) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  char none[4] = {};
  // A row or column that fits no position becomes 0, and the bridge's refusal comes back mapped;
  // for example, row 3, column 10 on 80 columns gives 170.
  return UTLRequest(HA_SET_CURSOR, none, 0, UTLPositionOf(shape, row, col)).Mapped();
}

int GetSessionSize(UTLHandle handle) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  // The product is taken as int, so 24 x 80 gives 1920 without a 16-bit overflow; a session
  // reporting 0 rows or columns answers 0.
  return static_cast<int>(shape.rows) * shape.cols;
}

int RowColumn(UTLHandle handle, WORD position, WORD option) {
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  const UTLSessionShape& shape = session.shape;
  if (shape.rows == 0 || shape.cols == 0) return kUTLNoDimensions;
  // Ceiling division: with 80 columns, position 81 gives (81 + 79) / 80 = 2 and position 80 gives
  // 1.
  if (option == kRowOfPosition) return (position + shape.cols - 1) / shape.cols;
  // A position at the end of a row leaves remainder 0, which stands for the last column: with 80
  // columns, 160 gives 80 and 161 gives 1.
  if (option == kColumnOfPosition) return position % shape.cols == 0 ? shape.cols : position % shape.cols;
  return kUTLBadArgument;
}

int GetOIABytes(UTLHandle handle, char* buffer, WORD length) {
  int answer = 0;
  // A client of any session name: its connect answers for a name that is no letter.
  UTLClientRef client = UTLOpenScreen(handle, buffer != nullptr, &answer, 0, false);
  if (!client) return answer;
  char oia[kOiaBufferSize] = {};
  const int result = UTLRequest(HA_COPY_OIA, oia, kOiaLength).Mapped();
  // On a failed copy the caller's buffer is left untouched.
  if (result != kUTLOk) return result;
  // Only as much of the caller's buffer as they asked for is written, at most 103 bytes; a length
  // of 0 writes nothing but still answers 1.
  std::memcpy(buffer, oia, std::min<size_t>(length, kOiaLength));
  return kUTLOk;
}

int ResetSystem(UTLHandle handle) {
  // The answer of the disconnect is ignored: the reset is sent even for an unknown handle.
  UTLDisconnectSession(handle);
  // The calling thread's reset, whatever the client: no lookup, no connect.
  char none[4] = {};
  return UTLRequest(HA_RESET_SYSTEM, none, 0).Mapped();
}

}  // namespace

extern "C" int WINAPI UTLGetCursorLocation(UTLHandle client) {
  UTLTrace({"UTLGetCursorLocation Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLGetCursorLocation Exit\r\nRet Code=", GetCursorLocation(client));
}

extern "C" int WINAPI UTLSetCursorLocation(UTLHandle client, WORD row, WORD col) {
  UTLTrace({"UTLSetCursorLocation Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row),
            "\r\nCol=", UTLTraceNumber(col)});
  return UTLExit("UTLSetCursorLocation Exit\r\nRet Code=", SetCursorLocation(client, row, col));
}

extern "C" int WINAPI UTLGetSessionSize(UTLHandle client) {
  UTLTrace({"UTLGetSessionSize Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLGetSessionSize Exit\r\nRet Code=", GetSessionSize(client));
}

extern "C" int WINAPI UTLRowColumn(UTLHandle client, WORD position, WORD option) {
  UTLTrace({"UTLRowColumn Enter\r\nHWND=", UTLTraceHandle(client), "\r\nPos=", UTLTraceNumber(position),
            "\r\nOption=", UTLTraceNumber(option)});
  return UTLExit("UTLRowColumn Exit\r\nRet Code=", RowColumn(client, position, option));
}

extern "C" int WINAPI UTLGetOIABytes(UTLHandle client, char* buffer, WORD length) {
  UTLTrace({"UTLGetOIABytes Enter\r\nHWND=", UTLTraceHandle(client), "\r\nBuffer Length=", UTLTraceNumber(length)});
  return UTLExit("UTLGetOIABytes Exit\r\nRet Code=", GetOIABytes(client, buffer, length));
}

extern "C" int WINAPI UTLLockKeyboard(UTLHandle client) {
  UTLTrace({"UTLLockKeyboard Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLLockKeyboard Exit\r\nRet Code=", KeyboardRequest(client, HA_RESERVE));
}

extern "C" int WINAPI UTLUnlockKeyboard(UTLHandle client) {
  UTLTrace({"UTLUnlockKeyboard Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLUnlockKeyboard Exit\r\nRet Code=", KeyboardRequest(client, HA_RELEASE));
}

extern "C" int WINAPI UTLResetSystem(UTLHandle client) {
  UTLTrace({"UTLResetSystem Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLResetSystem Exit\r\nRet Code=", ResetSystem(client));
}
