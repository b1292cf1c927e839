// Watching a session over time: the connection status condensed from the
// operator information area, the standard Wait, and the polling waits.
//
// A polling wait makes one test, then pauses kUTLPollMs, until the test holds
// or its deadline passes: the wall clock in milliseconds at the start of the
// wait plus the caller's timeout in half-seconds. Nothing wakes a wait early
// and no wait runs past its deadline by more than one pass.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "utlapi/utl_client.h"

// The pause between two tests of a polling wait.
constexpr uint32_t kUTLPollMs = 10;
// A timeout counts half-seconds.
constexpr int64_t kUTLTimeoutUnitMs = 500;

// The wall clock of the waits, in milliseconds.
int64_t UTLClockMs();

// The end of a wait of `timeout` half-seconds from now.
class UTLDeadline {
 public:
  explicit UTLDeadline(uint16_t timeout) : start_(UTLClockMs()), end_(start_ + timeout * kUTLTimeoutUnitMs) {}
  int64_t Start() const { return start_; }
  bool PassedAt(int64_t now) const { return now >= end_; }
  bool Passed() const { return PassedAt(UTLClockMs()); }

 private:
  int64_t start_;
  int64_t end_;
};

// A zero-filled buffer for presentation-space text of `positions` positions,
// as a copy may fill it: two bytes a position when attribute bytes come
// along, and a NUL after them. Null when no memory can be had.
std::unique_ptr<char[]> UTLTextBuffer(size_t positions);

// Where `needle` first occurs in the first `size` bytes of `hay`, NUL bytes
// and all; -1 when it does not. An empty needle occurs at 0.
int64_t UTLFindBytes(const char* hay, size_t size, const char* needle, size_t length);

// True for a status of the session-control query that says the host link is
// up (at least `threshold`); never for the answer that no server runs.
bool UTLHostConnected(uint32_t status, uint32_t threshold);
bool UTLHostDisconnected(uint32_t status);

// A key as Get Key hands it over (at most 6 bytes), and a NUL.
constexpr size_t kUTLKeyBufferSize = 7;

// For as long as it lives: the client's wait setting is NWAIT (so reading a
// key never blocks) and a keystroke intercept of all keys runs on its
// session. At its end the intercept stops and the wait setting is put back
// (in the client's copy also when the session takes no request by then).
class UTLKeyWatch {
 public:
  UTLKeyWatch(UTLHandle handle, UTLClient& client);
  ~UTLKeyWatch();
  UTLKeyWatch(const UTLKeyWatch&) = delete;
  UTLKeyWatch& operator=(const UTLKeyWatch&) = delete;

  // Reads one intercepted key into the buffer when one is waiting and hands
  // it on to the host, so the host still gets every key; a buffer into which
  // no key came keeps what it held.
  void PassOn(char (&key)[kUTLKeyBufferSize]);

 private:
  UTLHandle handle_;
  UTLClient& client_;
  char session_[kUTLSessionNameSize] = {};
  char empty_[1] = {'\0'};
  int saved_ = 0;
};

// Status type 1 of UTLGetConnectionStatus while the host is busy.
constexpr int kUTLStatusBusy = 5;
constexpr int kUTLStatusSystemWait = 8;
inline bool UTLStatusBusy(int status) { return status == kUTLStatusBusy || status == kUTLStatusSystemWait; }

// The OIA decoding of UTLGetConnectionStatus: the format byte and indicator
// bytes of a 103-byte Copy OIA answer, whose return code n is 0, 4 or 5.
constexpr size_t kUTLOiaSize = 103;
int UTLDecodeConnectionStatus(const uint8_t (&oia)[kUTLOiaSize], uint16_t type, uint16_t n);

extern "C" {
// Ordinal 571: the status number of the type; 0 for an unknown client or one
// without a session letter; -n when Copy OIA ends with n other than 0, 4, 5.
int WINAPI UTLGetConnectionStatus(UTLHandle client, WORD type);
// Ordinal 506: the standard Wait (function 4); how long it waits is the
// client's wait setting.
int WINAPI UTLWait(UTLHandle client);
// Ordinal 574: 1 when the cursor is at row and column (row only: anywhere on
// the row; column only: in the column of any row); -4 at the deadline; -2
// for row and column 0; -103 for a session without columns.
int WINAPI UTLWaitForCursor(UTLHandle client, WORD row, WORD col, WORD timeout);
// Ordinal 601: 1 when the cursor leaves the place it had at the start.
int WINAPI UTLWaitForCursorMove(UTLHandle client, WORD timeout);
// Ordinal 556: the 1-based position where the text appears (at row and
// column, anywhere on the row, in the column of any row, or anywhere);
// -4 at the deadline; -2 for a null text.
int WINAPI UTLWaitForString(UTLHandle client, WORD row, WORD col, char* text, WORD timeout);
// Ordinal 577: 1 when the key text is intercepted; every intercepted key
// still reaches the host. -2 for a null key text (before anything else).
int WINAPI UTLWaitForKey(UTLHandle client, char* key, WORD timeout);
// Ordinals 593 and 594: 1 when session control reports the host link up
// (and the session registered), or down.
int WINAPI UTLWaitForHostConnect(UTLHandle client, WORD timeout);
int WINAPI UTLWaitForHostDisconnect(UTLHandle client, WORD timeout);
// Ordinal 573: 1 once the host has been quiet (neither busy nor in system
// wait) for the settle time in milliseconds; a failed status reading ends
// the wait with its code.
int WINAPI UTLWaitHostQuiet(UTLHandle client, WORD settleMs, WORD timeout);
// Ordinal 575: sends the keys, then waits for the text as UTLWaitForString;
// the send's answer when it is not 1; -2 for a null text (nothing sent).
int WINAPI UTLSendAndWait(UTLHandle client, WORD row, WORD col, char* keys, char* text, WORD timeout);
}
