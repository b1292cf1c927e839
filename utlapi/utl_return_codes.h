// The results of the utility interface: 1 for success, the negative of an
// EHLLAPI return code for a request that failed, and a few codes of its own.
#pragma once

#include <cstdint>

constexpr int kUTLOk = 1;
// The handle is not registered, or its client has no session letter.
constexpr int kUTLUnknownClient = -1;
// A bad argument: a null pointer, an index, setting or length out of range.
constexpr int kUTLBadArgument = -2;
constexpr int kUTLTimedOut = -4;
// Register: the handle is registered already (or no memory for a new client);
// Set Parameter: the handle is not registered. Also the mapped system error 9.
constexpr int kUTLSystemError = -9;
// Session control did not do what was asked; the session is not configured.
constexpr int kUTLNotCarriedOut = -11;
// The session reports no rows or no columns.
constexpr int kUTLNoDimensions = -103;
// No session name, or no recorded error.
constexpr int kUTLNoSession = -104;
// Connect Presentation Space answered 1: no such session.
constexpr int kUTLConnectNoSession = -200;
constexpr int kUTLTransferFailed = -234;     // file transfer return code 27
constexpr int kUTLTransferCancelled = -235;  // file transfer return code 5
// The table number of an event call is 50 or more.
constexpr int kUTLBadTable = -303;
// A host-update call for the client's own session found no such client.
constexpr int kUTLNoOwnSession = -65535;

// 0 gives 1; any other word n gives -n (so 0xFFFF gives -65535).
constexpr int UTLMapReturnCode(uint16_t rc) { return rc == 0 ? kUTLOk : -static_cast<int>(rc); }
