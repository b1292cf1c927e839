// Prints every field of a shared record as this build sees it:
// "f.<field>=<offset>/<size>/<hash of its bytes>", and a hash of the whole
// record. Two builds that agree on the layout print the same lines for the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "shared/application_list.h"
#include "shared/session_list.h"
#include "shared/vrdapi_list.h"

// This is 32-bit FNV-1a: each byte is XORed into the hash, which is then multiplied by the FNV
// prime, starting from the offset basis. An empty range returns the basis. Equal bytes give equal
// values in both builds, which is all the printed lines need.
inline uint32_t Fnv1a(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// The offset is taken on the record's type with reference and const stripped, because decltype of
// a const reference parameter names a reference type, which offsetof cannot take. #field turns the
// name into text, so a 4-byte field at offset 8 prints f.<name>=8/4/ followed by eight hex digits.
#define DUMP_FIELD(record, field)                                                                    \
  std::printf("f.%s=%u/%u/%08X\n", #field, static_cast<unsigned>(offsetof(std::remove_cv_t<std::remove_reference_t<decltype(record)>>, field)), \
              static_cast<unsigned>(sizeof(record.field)), Fnv1a(&record.field, sizeof(record.field)))

// This hashes every byte, padding included, so two builds whose fields agree but whose total size
// or gap bytes differ still print different whole lines.
#define DUMP_WHOLE(record) \
  std::printf("f.__whole=%u/%08X\n", static_cast<unsigned>(sizeof(record)), Fnv1a(&record, sizeof(record)))

// A field appears in the output only if it has a DUMP_FIELD here. The flush pushes the lines into
// the pipe at once, so a parent reading while the probe is still running sees them before the
// probe's done line.
inline void DumpSessionBlock(const SessionBlock& b) {
  DUMP_FIELD(b, ProcessID); DUMP_FIELD(b, InUse); DUMP_FIELD(b, Index); DUMP_FIELD(b, ShortName);
  DUMP_FIELD(b, WindowTitle); DUMP_FIELD(b, WindowHandle); DUMP_FIELD(b, NativeThreadHandle);
  DUMP_FIELD(b, ConnectedPSName); DUMP_FIELD(b, ConnectedWinName); DUMP_FIELD(b, CallerName);
  DUMP_FIELD(b, SessionEventHandles); DUMP_FIELD(b, HLLEventName); DUMP_FIELD(b, SessionEventNames);
  DUMP_FIELD(b, CloseNotificationList); DUMP_FIELD(b, CloseNotificationCount);
  DUMP_FIELD(b, KeyNotificationList); DUMP_FIELD(b, KeyNotificationCount);
  DUMP_FIELD(b, HostNotificationList); DUMP_FIELD(b, HostNotificationCount); DUMP_FIELD(b, InhibitedStatus);
  DUMP_WHOLE(b);
  std::fflush(stdout);
}

// Each field prints with the size this build gives it. A field whose size differs between the 32-
// and 64-bit builds therefore shows a different size and shifts the offset of every field printed
// after it.
inline void DumpApplicationBlock(const ApplicationBlock& b) {
  DUMP_FIELD(b, OwnerPid); DUMP_FIELD(b, OwnerTid); DUMP_FIELD(b, ConnectTid); DUMP_FIELD(b, ParmFlags);
  DUMP_FIELD(b, ConnectedIndex); DUMP_FIELD(b, TimeoutValue); DUMP_FIELD(b, AttrMode); DUMP_FIELD(b, WaitTimeout);
  DUMP_FIELD(b, FunctionNumber); DUMP_FIELD(b, DataLength); DUMP_FIELD(b, ReturnCode); DUMP_FIELD(b, ReplyCount);
  DUMP_FIELD(b, ReplyLength); DUMP_FIELD(b, CallerData); DUMP_FIELD(b, CallerLength); DUMP_FIELD(b, CallerRc);
  DUMP_FIELD(b, ConnectedLetter); DUMP_FIELD(b, WinConnected); DUMP_FIELD(b, EscapeChar); DUMP_FIELD(b, EotChar);
  DUMP_FIELD(b, Enhanced); DUMP_FIELD(b, OiaUpdated); DUMP_FIELD(b, PsUpdated); DUMP_FIELD(b, CloseRequested);
  DUMP_FIELD(b, WaitingForReply); DUMP_FIELD(b, PsReserved); DUMP_FIELD(b, HostNotifyFlags);
  DUMP_FIELD(b, CloseInterceptState); DUMP_FIELD(b, KeyInterceptFlags); DUMP_FIELD(b, HostNotifyHandle);
  DUMP_FIELD(b, CloseNotifyHandle); DUMP_FIELD(b, KeyNotifyWindow); DUMP_FIELD(b, KeyEventHandle);
  DUMP_FIELD(b, ReplyEvent); DUMP_FIELD(b, DataBuffer); DUMP_FIELD(b, KeyQueue); DUMP_FIELD(b, KeyQueueCount);
  DUMP_FIELD(b, KeyQueueCapacity); DUMP_FIELD(b, ReplyEventName); DUMP_FIELD(b, BlockName);
  DUMP_FIELD(b, PCFileName); DUMP_FIELD(b, HostFileName); DUMP_FIELD(b, TransferOptions);
  DUMP_FIELD(b, WinConnectTid);
  DUMP_WHOLE(b);
  std::fflush(stdout);
}

// The VRDAPI record gets the same treatment, with the whole-record line last before the flush.
inline void DumpVRDAPIBlock(const VRDAPIBlock& b) {
  DUMP_FIELD(b, OwnerPid); DUMP_FIELD(b, OwnerTid); DUMP_FIELD(b, BlockName); DUMP_FIELD(b, BlockAtom);
  DUMP_FIELD(b, EventName); DUMP_FIELD(b, BlockEvent); DUMP_FIELD(b, Waiting); DUMP_FIELD(b, SessionLetter);
  DUMP_FIELD(b, Profile); DUMP_FIELD(b, SessionListReply); DUMP_FIELD(b, WindowState); DUMP_FIELD(b, Result);
  DUMP_FIELD(b, RequestCode);
  DUMP_WHOLE(b);
  std::fflush(stdout);
}
