/*
 * Serves the connection-status query, the standard Wait and the polling waits of the utility
 * interface. Each export writes an entry trace record, runs a helper in the anonymous namespace
 * and hands its answer to UTLExit. The polling helpers build a UTLDeadline, check the client or
 * screen shape once, then give Poll a lambda that reads the cursor, screen text, intercepted keys
 * or session-control status on every pass; UTLWaitHostQuiet runs its own loop. UTLKeyWatch holds
 * the client's wait setting and a keystroke intercept for the whole of a key wait and undoes both
 * on every return path.
 */
#include "utlapi/utl_waits.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "ehllapi/function_numbers.h"
#include "ehllapi/session_control.h"
#include "shared/os_layer.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_keys.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_screen.h"
#include "utlapi/utl_trace.h"

namespace {

// The session-control status of a letter: 1 started, 2 its host link up,
// 4 registered for EHLLAPI; 9 is the answer when no server runs in the
// emulator. Connected is 7 or more, disconnected below 2.
constexpr uint32_t kHostConnectThreshold = 7;
constexpr uint32_t kHostDisconnectBelow = 2;

// Copy OIA answers with the data in these return codes (0 ready, 4 busy,
// 5 inhibited); any other is a failure.
bool OiaRead(uint16_t rc) { return rc == 0 || rc == 4 || rc == 5; }

// Where a poll puts its pause: before the deadline test (a passed deadline
// ends the wait after one more pause), or after it.
enum class PauseAt { kBeforeDeadline, kAfterDeadline };

// Repeats the test until it answers non-zero (the result) or the deadline
// passes (-4).
template <typename Test>
int Poll(const UTLDeadline& deadline, PauseAt pause, Test test) {
  // The test runs first, so a condition already true returns at once even with a timeout of 0. For
  // that timeout kBeforeDeadline costs one pause before -4; kAfterDeadline returns -4 right after
  // the first failed test. Any non-zero test answer, negative ones included, ends the loop.
  for (;;) {
    if (const int result = test()) return result;
    if (pause == PauseAt::kBeforeDeadline) HLLSleep(kUTLPollMs);
    if (deadline.Passed()) return kUTLTimedOut;
    if (pause == PauseAt::kAfterDeadline) HLLSleep(kUTLPollMs);
  }
}

// A cursor reading that is a position; failures are negative codes.
bool IsPosition(int reading) { return reading > 0; }

int ConnectionStatus(UTLHandle handle, WORD type) {
  int answer = 0;
  UTLClientRef client = UTLOpenSession(handle, 0, &answer);
  if (!client) return answer;
  uint8_t oia[kUTLOiaSize] = {};
  const UTLReply reply = UTLRequest(HA_COPY_OIA, oia, sizeof(oia));
  // Return codes 0, 4 and 5 still carry the OIA bytes and reach the decoder as n; any other is
  // mapped and returned undecoded.
  if (!OiaRead(reply.rc)) return reply.Mapped();
  return UTLDecodeConnectionStatus(oia, type, reply.rc);
}

int Wait(UTLHandle handle) {
  int answer = 0;
  UTLClientRef client = UTLOpenSession(handle, kUTLUnknownClient, &answer);
  if (!client) return answer;
  char empty[1] = {'\0'};
  return UTLRequest(HA_WAIT, empty, 0).Mapped();
}

int WaitForCursor(UTLHandle handle, WORD row, WORD col, WORD timeout) {
  const UTLDeadline deadline(timeout);
  const UTLScreenSession session = UTLOpenScreenShape(handle, true);
  if (!session) return session.answer;
  // The session is opened first, so an unknown client gets the open's answer even when row and
  // column are both 0.
  if (row == 0 && col == 0) return kUTLBadArgument;
  if (session.shape.cols == 0) return kUTLNoDimensions;
  const int columns = session.shape.cols;
  // Which test the arguments ask for: the position, its row, or its column.
  auto holds = [&](int p) {
    // Positions are 1-based. With 80 columns, row 2 column 5 is 85; row only takes the ceiling of
    // p/80, so 80 is row 1 and 81 row 2; column only compares p modulo 80, column 80 mapped to 0
    // so that 80 and 160 match.
    if (row != 0 && col != 0) return p == (row - 1) * columns + col;
    if (row != 0) return p / columns + (p % columns != 0 ? 1 : 0) == row;
    return p % columns == (col == columns ? 0 : col);
  };
  return Poll(deadline, PauseAt::kBeforeDeadline, [&] {
    const int p = UTLGetCursorLocation(handle);
    // A failed cursor reading counts as not yet, so the wait goes on instead of ending with its
    // code.
    return IsPosition(p) && holds(p) ? kUTLOk : 0;
  });
}

int WaitForCursorMove(UTLHandle handle, WORD timeout) {
  // Read before the deadline starts; if this fails, the first good reading inside the poll takes
  // its place, and a later one must differ before 1 is returned.
  int from = UTLGetCursorLocation(handle);
  const UTLDeadline deadline(timeout);
  return Poll(deadline, PauseAt::kBeforeDeadline, [&] {
    const int p = UTLGetCursorLocation(handle);
    if (!IsPosition(p)) return 0;
    // Not known at the start: the first position read is where it was.
    if (!IsPosition(from)) from = p;
    return p != from ? kUTLOk : 0;
  });
}

int WaitForString(UTLHandle handle, WORD row, WORD col, const char* text, WORD timeout) {
  const UTLDeadline deadline(timeout);
  const UTLScreenSession session = UTLOpenScreenShape(handle, UTLTextFits(text));
  if (!session) return session.answer;
  const uint32_t rows = session.shape.rows;
  const uint32_t columns = session.shape.cols;
  if (rows == 0 || columns == 0) return kUTLNoDimensions;
  // With 80 columns: row 3 column 5 gives 165, row 3 alone 160 (the search adds its 1-based
  // offset), column alone the column, to which the matching row's start is added.
  const int base = row != 0 ? col + (row - 1) * static_cast<int>(columns) : col;
  const size_t length = std::strlen(text);
  // Row and column, or column only: the text's own length; row only: a row;
  // neither: the whole space (as much as one request carries).
  size_t positions = length;
  if (row != 0 && col == 0) positions = columns;
  // The whole-screen read starts at row 1 column 1 and stops at kUTLMaxRequestLength positions, so
  // text past that many is never found.
  if (row == 0 && col == 0) positions = std::min<size_t>(rows * columns, kUTLMaxRequestLength);
  std::unique_ptr<char[]> buffer = UTLTextBuffer(positions);
  if (!buffer) return kUTLSystemError;
  const WORD count = static_cast<WORD>(positions);
  char* read = buffer.get();
  auto equalAt = [&](WORD r, WORD c) {
    UTLGetString(handle, r, c, read, count);
    return std::memcmp(read, text, length) == 0;
  };
  // One pause precedes the first read; the poll then pauses after each deadline test.
  HLLSleep(kUTLPollMs);
  return Poll(deadline, PauseAt::kAfterDeadline, [&]() -> int {
    if (row != 0 && col != 0) return equalAt(row, col) ? base : 0;
    if (col != 0) {
      for (uint32_t r = 1; r <= rows; ++r)
        if (equalAt(static_cast<WORD>(r), col)) return col + static_cast<int>((r - 1) * columns);
      return 0;
    }
    UTLGetString(handle, row != 0 ? row : 1, 1, read, count);
    const int64_t at = UTLFindBytes(read, positions, text, length);
    // The 0-based offset becomes 1-based and is added to the base: row 3 of 80 columns with the
    // text at offset 4 answers 160 + 4 + 1 = 165.
    return at < 0 ? 0 : base + static_cast<int>(at) + 1;
  });
}

int WaitForKey(UTLHandle handle, const char* key, WORD timeout) {
  if (key == nullptr) return kUTLBadArgument;
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLUnknownClient;
  // Lives until the return, so the intercept stops and the wait setting comes back after a match
  // and after a timeout alike.
  UTLKeyWatch watch(handle, *client.get());
  const UTLDeadline deadline(timeout);
  // Zero-filled and written at most kUTLKeyBufferSize - 1 bytes, so its last byte stays NUL and
  // strcmp ends inside it; a pass with no new key compares the last key again.
  char read[kUTLKeyBufferSize] = {};
  return Poll(deadline, PauseAt::kAfterDeadline, [&] {
    watch.PassOn(read);
    return std::strcmp(read, key) == 0 ? kUTLOk : 0;
  });
}

template <typename Holds>
int WaitForHostLink(UTLHandle handle, WORD timeout, Holds holds) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLUnknownClient;
  const char letter = client->SessionLetter();
  const UTLDeadline deadline(timeout);
  return Poll(deadline, PauseAt::kBeforeDeadline,
              [&] { return holds(QueryEmulatorStatusEntry(letter)) ? kUTLOk : 0; });
}

int WaitHostQuiet(UTLHandle handle, WORD settle, WORD timeout) {
  UTLClientRef client = UTLFindSessionClient(handle);
  if (!client) return kUTLUnknownClient;
  const UTLDeadline deadline(timeout);
  // now is the time of the current pass; the first pass uses the deadline's start, and status 0
  // counts as quiet.
  int64_t now = deadline.Start();
  int64_t quietSince = now;
  int status = 0;
  for (;;) {
    // The status read in the last pass, against the time read after its pause.
    if (UTLStatusBusy(status)) {
      quietSince = now;
    } else if (now - quietSince >= settle) {
      return kUTLOk;
    }
    status = UTLGetConnectionStatus(handle, 1);
    if (status < 0) return status;
    // Tested against the time read before this status query, so a reading is always taken before
    // -4 is returned.
    if (deadline.PassedAt(now)) return kUTLTimedOut;
    HLLSleep(kUTLPollMs);
    now = UTLClockMs();
  }
}

int SendAndWait(UTLHandle handle, WORD row, WORD col, char* keys, char* text, WORD timeout) {
  if (keys == nullptr || text == nullptr) return kUTLBadArgument;
  // Keys go out before any waiting; a send answer other than kUTLOk is returned and no wait
  // follows. The wait runs through the exported UTLWaitForString, which writes its own trace
  // records.
  const int sent = UTLSendKey(handle, keys);
  if (sent != kUTLOk) return sent;
  return UTLWaitForString(handle, row, col, text, timeout);
}

}  // namespace

UTLKeyWatch::UTLKeyWatch(UTLHandle handle, UTLClient& client) : handle_(handle), client_(client) {
  client.CopySessionName(session_);
  // Saved before NWAIT is set, so the destructor can put it back.
  saved_ = UTLGetParameter(handle_, kUTLParmWait);
  UTLSetParameter(handle_, kUTLParmWait, kUTLWaitNwait, empty_);
  UTLStartKeystrokeIntercept(handle_, session_, 1);
}

UTLKeyWatch::~UTLKeyWatch() {
  UTLStopKeystrokeIntercept(handle_, session_);
  // A session gone meanwhile takes no request; the client's own setting is
  // put back all the same, so it never keeps the wait's NWAIT.
  if (UTLSetParameter(handle_, kUTLParmWait, static_cast<WORD>(saved_), empty_) < 0 && saved_ > 0)
    client_.ExchangeParameter(kUTLParmWait, static_cast<uint32_t>(saved_));
}

void UTLKeyWatch::PassOn(char (&key)[kUTLKeyBufferSize]) {
  // Only a kUTLOk read changes the buffer and sends the key on through UTLSendKey; any other
  // answer sends nothing.
  if (UTLGetKeystroke(handle_, session_, key, kUTLKeyBufferSize - 1) == kUTLOk) UTLSendKey(handle_, key);
}

// Multiplying before dividing keeps precision below a second; with CLOCKS_PER_SEC at 1000 the
// ticks already are milliseconds.
int64_t UTLClockMs() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }

std::unique_ptr<char[]> UTLTextBuffer(size_t positions) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[2 * positions + 1]());
}

int64_t UTLFindBytes(const char* hay, size_t size, const char* needle, size_t length) {
  // A needle longer than the haystack fails at once; otherwise each start from 0 to size - length
  // is tried, 0 to 3 for size 5 and length 2.
  if (length > size) return -1;
  for (size_t at = 0; at + length <= size; ++at)
    if (std::memcmp(hay + at, needle, length) == 0) return static_cast<int64_t>(at);
  return -1;
}

bool UTLHostConnected(uint32_t status, uint32_t threshold) {
  // kVrdSystemError is rejected before the threshold test, so that code never counts as connected
  // whatever its value.
  return status != kVrdSystemError && status >= threshold;
}

bool UTLHostDisconnected(uint32_t status) { return status < kHostDisconnectBelow; }

int UTLDecodeConnectionStatus(const uint8_t (&oia)[kUTLOiaSize], uint16_t type, uint16_t n) {
  // The format byte: '1' and '9' are the two layouts of the indicator bytes.
  const bool f1 = oia[0] == '1';
  const bool f9 = oia[0] == '9';
  const bool known = f1 || f9;
  auto bit = [&](size_t k, uint8_t mask) { return (oia[k] & mask) != 0; };
  // For type 1 the tests run in order and the first set bit wins: with format '1' and byte 89
  // holding both 0x20 and 0x80 the answer is 1, not kUTLStatusBusy. An unknown format byte falls
  // through to n.
  switch (type) {
    case 1:
      if ((f1 && bit(89, 0x20)) || (f9 && bit(89, 0x04))) return 1;
      if (known && bit(90, 0x08)) return 3;
      if (known && bit(89, 0x08)) return 4;
      if (known && bit(89, 0x80)) return kUTLStatusBusy;
      if (known && bit(89, 0x10)) return 6;
      if (known && bit(91, 0x20)) return kUTLStatusSystemWait;
      if ((f1 && bit(90, 0x10)) || (f9 && bit(90, 0x04))) return 9;
      return n;
    case 2:
      if (f1 && bit(81, 0x10)) return 1;
      if (f1 && bit(81, 0x20)) return 2;
      if ((f1 && bit(81, 0x08)) || (f9 && bit(81, 0x10))) return 3;
      if (known && bit(81, 0x04)) return 4;
      return 5;
    case 3:
      if (f1 && bit(88, 0x08)) return 1;
      if (f1 && bit(88, 0x10)) return 2;
      // Bit 0x80 of byte 89 counts here under any format byte; failing all three tests, code 5
      // answers 0 and 0 or 4 comes back unchanged.
      if ((f1 && bit(88, 0x20)) || bit(89, 0x80)) return 3;
      return n == 5 ? 0 : n;
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
      // These types answer 1 without reading the OIA; type 7 and any other type answer n.
      return 1;
    default:
      return n;
  }
}

extern "C" int WINAPI UTLGetConnectionStatus(UTLHandle client, WORD type) {
  UTLTrace({"UTLGetConnectionStatus Enter\r\nHWND=", UTLTraceHandle(client), "\r\nStatus Type=", UTLTraceNumber(type)});
  return UTLExit("UTLGetConnectionStatus Exit\r\nRet Code=", ConnectionStatus(client, type));
}

extern "C" int WINAPI UTLWait(UTLHandle client) {
  UTLTrace({"UTLWait Enter\r\nHWND=", UTLTraceHandle(client)});
  return UTLExit("UTLWait Exit\r\nRet Code=", Wait(client));
}

extern "C" int WINAPI UTLWaitForCursor(UTLHandle client, WORD row, WORD col, WORD timeout) {
  UTLTrace({"UTLWaitForCursor Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nTimeout=", UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForCursor Exit\r\nRet Code=", WaitForCursor(client, row, col, timeout));
}

extern "C" int WINAPI UTLWaitForCursorMove(UTLHandle client, WORD timeout) {
  UTLTrace({"UTLWaitForCursorMove Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTimeout=", UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForCursorMove Exit\r\nRet Code=", WaitForCursorMove(client, timeout));
}

extern "C" int WINAPI UTLWaitForString(UTLHandle client, WORD row, WORD col, char* text, WORD timeout) {
  UTLTrace({"UTLWaitForString Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nWait String=", text, "\r\nTimeout=", UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForString Exit\r\nRet Code=", WaitForString(client, row, col, text, timeout));
}

extern "C" int WINAPI UTLWaitForKey(UTLHandle client, char* key, WORD timeout) {
  UTLTrace({"UTLWaitForKey Enter\r\nHWND=", UTLTraceHandle(client), "\r\nKey=", key, "\r\nTimeout=",
            UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForKey Exit\r\nRet Code=", WaitForKey(client, key, timeout));
}

extern "C" int WINAPI UTLWaitForHostConnect(UTLHandle client, WORD timeout) {
  UTLTrace({"UTLWaitForHostConnect Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTimeout=", UTLTraceNumber(timeout)});
  const int result =
      WaitForHostLink(client, timeout, [](uint32_t s) { return UTLHostConnected(s, kHostConnectThreshold); });
  return UTLExit("UTLWaitForHostConnect Exit\r\nRet Code=", result);
}

extern "C" int WINAPI UTLWaitForHostDisconnect(UTLHandle client, WORD timeout) {
  UTLTrace({"UTLWaitForHostDisconnect Enter\r\nHWND=", UTLTraceHandle(client), "\r\nTimeout=",
            UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitForHostDisconnect Exit\r\nRet Code=", WaitForHostLink(client, timeout, UTLHostDisconnected));
}

extern "C" int WINAPI UTLWaitHostQuiet(UTLHandle client, WORD settleMs, WORD timeout) {
  UTLTrace({"UTLWaitHostQuiet Enter\r\nHWND=", UTLTraceHandle(client), "\r\nSettle Time=", UTLTraceNumber(settleMs),
            "\r\nTimeout=", UTLTraceNumber(timeout)});
  return UTLExit("UTLWaitHostQuiet Exit\r\nRet Code=", WaitHostQuiet(client, settleMs, timeout));
}

extern "C" int WINAPI UTLSendAndWait(UTLHandle client, WORD row, WORD col, char* keys, char* text, WORD timeout) {
  UTLTrace({"UTLSendAndWait Enter\r\nHWND=", UTLTraceHandle(client), "\r\nRow=", UTLTraceNumber(row), "\r\nCol=",
            UTLTraceNumber(col), "\r\nSend String=", keys, "\r\nWait String=", text, "\r\nTimeout=",
            UTLTraceNumber(timeout)});
  return UTLExit("UTLSendAndWait Exit\r\nRet Code=", SendAndWait(client, row, col, keys, text, timeout));
}
