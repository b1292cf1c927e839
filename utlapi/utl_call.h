// How every UTL export reaches the bridge, and the steps they share.
//
// The steps of an export that works on a client:
//   1. enter record: UTLTrace({"UTLSendKey Enter\r\nHWND=", UTLTraceHandle(h), "\r\nKeys=", keys});
//   2.-4. UTLOpenSession: the registered client of the handle, with a session
//      letter, its presentation space connected on this thread; or its
//      answer for an unknown client, or the code of a failed connect. A
//      client works only on its own session: when the connect fails nothing
//      more is sent for it. UTLSetParameter alone goes on: what it sets
//      belongs to the calling thread, not to a session.
//   5.-6. the requests (UTLRequest) and the result (UTLReply::Mapped);
//   7. exit record and result: return UTLExit("UTLSendKey Exit\r\nRet Code=", result);
// The bridge is called with no lock of this interface held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utlapi/utl_client.h"
#include "utlapi/utl_return_codes.h"

// The largest length a standard record's 16-bit length word carries.
constexpr size_t kUTLMaxRequestLength = 0xFFFF;

// What one standard request left in its words.
struct UTLReply {
  bool sent = false;  // false: the length did not fit a word and nothing was sent
  uint16_t rc = 0;      // the return-code word after the call
  uint16_t length = 0;  // the length word after the call (a position, a length, an attribute)
  // UTLMapReturnCode of the return-code word; -2 when nothing was sent.
  int Mapped() const { return sent ? UTLMapReturnCode(rc) : kUTLBadArgument; }
};

// One EHLLAPI request through the WinHLLAPI entry with the standard record:
// the function, the data and the length, and `rcWord` in the return-code
// word (where a presentation-space position goes in). A length above 65535
// sends nothing.
UTLReply UTLRequest(uint16_t function, void* data, size_t length, uint16_t rcWord = 0);

// Steps 2 and 3: the client of the handle when it is registered and its
// session name starts with a letter 'A' to 'Z'; else empty.
UTLClientRef UTLFindSessionClient(UTLHandle handle);

// Steps 2 to 4. Empty, with *answer set, when the handle has no such client
// (unknownAnswer) or its connect failed (the connect's code).
UTLClientRef UTLOpenSession(UTLHandle handle, int unknownAnswer, int* answer);

// Step 7: the exit record (the export's exit text and the result); returns the result.
int UTLExit(const char* exitText, int result);
