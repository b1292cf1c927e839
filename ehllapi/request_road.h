// The application's half of the request road: the forward step that carries
// one request into the caller's block, wakes the session's server thread in
// the emulator process, waits for the answer and copies it back.
#pragma once

#include <cstdint>

#include "shared/application_list.h"
#include "shared/session_list.h"

// EHLLAPI return codes used across the library.
enum EhllapiRc : int {
  kRcOk = 0,
  kRcNoSession = 1,
  kRcParameterError = 2,
  kRcSystemError = 9,
  kRcNotSupported = 10,
};

// The emulator answered a window request with this when it could not bring
// its window to the foreground; the calling process then does it itself.
constexpr int kRcBringToTop = 516;

// Forwards the caller's request to the registered session of `index`, with
// `count` request bytes from the caller's data. Returns the caller's rc as the
// reply left it. A count that is not ForwardableLength forwards nothing and
// answers 2.
int ForwardEHLLAPIRequest(ApplicationBlock& block, int index, int32_t count);

// A request byte count the forward can take: 0 to the block's buffer.
inline bool ForwardableLength(int32_t count) { return count >= 0 && static_cast<uint32_t>(count) <= kDataBufferSize; }

// The session is still the one the copy was taken from: registered, by the
// same emulator process.
bool SessionStillServed(const SessionBlock& session);

// One round trip to the session of `letter` under its session mutex. Leaves
// the answer in the block (ReturnCode 9 when the session is not registered
// or it or its emulator went away); returns 0. `served`, when given, gets
// the session as it was when the request went out (empty when it did not).
int EHLLAPICallToSession(ApplicationBlock& block, char letter, SessionBlock* served = nullptr);

// Copies the reply of the block's function to the caller's buffers.
void CopyEHLLAPIReply(ApplicationBlock& block);

// 'A'..'Z' or 'a'..'z' at the pointer to 0..25; -1 otherwise and for null.
int SessionIndex(const char* letter);

// How many reply bytes function `fn` copies back, from what the emulator left.
uint32_t ReplyByteCount(const ApplicationBlock& block);
