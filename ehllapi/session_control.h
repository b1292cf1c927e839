// The application's side of the session-control interface: the exported
// entries (by ordinal; stdcall in the 32-bit build), the bodies that fill the
// calling thread's VRDAPIBlock, and the round trip to the emulator's
// session-control server thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "shared/vrdapi_list.h"

// RequestCode of a VRDAPIBlock; the server runs the step of the same code.
enum VRDAPIRequest : uint32_t {
  kVrdStartSession = 0,
  kVrdStopSession = 1,
  kVrdConnectSession = 2,
  kVrdDisconnectSession = 4,
  kVrdQuerySessionList = 8,
  kVrdQueryEmulatorStatus = 16,
  kVrdQueryWorkstationProfile = 32,
  kVrdQueryConnectionInfo = 64,
  kVrdSetLinkTimeout = 128,
};

constexpr uint32_t kVrdOk = 0;
constexpr uint32_t kVrdSystemError = 9;
// Status bit the server adds for a letter registered in the session table.
constexpr uint32_t kVrdRegisteredBit = 4;
// One SessionListReply entry: letter, 3 bytes padding, u32 status.
constexpr uint32_t kSessionListEntrySize = 8;
constexpr uint32_t kSessionListEntryStatusOffset = 4;
constexpr uint32_t kSessionListMaxEntries = kSessionListReplySize / kSessionListEntrySize;
// Profile texts carry at most this many characters before their NUL.
constexpr uint32_t kProfileTextMax = kProfileSize - 1;

extern "C" {
// Ordinals 213 to 221 and 299. Letters are upper-cased ('a'..'z' only) and
// not validated here; Set Link Timeout passes its letter as given.
uint32_t WINAPI QueryEmulatorStatusEntry(char letter);
uint32_t WINAPI QueryWorkstationProfileEntry(char letter, char* buffer);
uint32_t WINAPI StartSessionEntry(char* profile, char letter, uint16_t windowState);
uint32_t WINAPI StopSessionEntry(char letter, uint16_t option);
uint32_t WINAPI ConnectSessionEntry(char letter);
uint32_t WINAPI DisconnectSessionEntry(char letter);
uint32_t WINAPI QuerySessionListEntry(uint32_t count, void* buffer);
uint32_t WINAPI SetLinkTimeoutEntry(char letter, uint16_t value);
uint32_t WINAPI QueryConnectionInfoEntry(char letter, void* buffer);
uint32_t WINAPI UnsupportedSessionEntry(uint16_t a, uint16_t b, uint16_t c, void* d);
}

// The bodies, on the caller's thread. A process without tables answers 9 and
// touches nothing; a thread that can get no block answers 9 (Start Session,
// Set Link Timeout) or 0 (the others) and leaves the caller's buffers alone.
uint32_t qelStartSession(const char* profile, char letter, uint16_t windowState);
uint32_t qelStopSession(char letter, uint16_t option);
uint32_t qelConnectSession(char letter);
uint32_t qelDisconnectSession(char letter);
// Copies min(result, count) entries of 8 bytes when count and buffer are both non-zero.
uint32_t qelQuerySessionList(uint32_t count, void* buffer);
uint32_t qelQueryEmulatorStatus(char letter);
// Copies the block's profile text (at most 260 bytes with its NUL) after every round trip.
uint32_t qelQueryWorkstationProfile(char letter, char* buffer);
uint32_t qelQueryConnectionInfo(char letter, void* buffer);
uint32_t qelSetLinkTimeout(char letter, uint16_t value);

// One round trip of a filled block; the outcome is the block's Result (9 when
// no server thread takes the request or the server goes away without answering).
void VRDAPICalltoTDW(VRDAPIBlock& block);
