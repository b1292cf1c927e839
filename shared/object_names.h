// Every name of a shared kernel object, message or key, in one place. Both
// builds and every process build them from here, so they always agree.
#pragma once

#include <cstdint>

constexpr char kSharedHeaderName[] = "brindleShared";
constexpr char kSessionListFileName[] = "SESS_LIST_FILE";
constexpr char kApplicationListFileName[] = "APPL_LIST_FILE";
constexpr char kVRDAPIListFileName[] = "VRDAPI_LIST_FILE";

constexpr char kSessionListMutexName[] = "QELSESSLIST_MTX";
constexpr char kApplicationListMutexName[] = "PEAR_LIST_MUTEX";
constexpr char kVRDAPIListMutexName[] = "QELVRDAPILSTMTX";
// Serialises the records of the utility interface's trace file across processes.
constexpr char kUTLLogFileMutexName[] = "QELUTLAPI_LOG_FILE_MUTEX";
// The storage pool's mutex: the process's pool counter in decimal follows
// the prefix ("TOVAK1" for a process's first pool).
constexpr char kStoragePoolMutexPrefix[] = "TOVAK";

constexpr char kMsgVRDAPICallName[] = "PROCESS_VRDAPICALL";
constexpr char kMsgVRDHLLName[] = "VRDHLL";
constexpr char kMsgWinHLLAPIAsyncName[] = "WinHLLAPIAsync";
constexpr char kMsgWinHLLAPIAsyncFileTransferName[] = "WinHLLAPIAsyncFileTransfer";

// Sizes of the name buffers, as the shared records hold them.
constexpr uint32_t kSessionMutexNameSize = 13;   // "SESS_MUTEX_%c"
constexpr uint32_t kCallMutexNameSize = 24;      // "QEL_APPL_BLOCK_%8.8X"
constexpr uint32_t kHLLEventNameSize = 17;       // "HLL_EVENT_SESS_%c"
constexpr uint32_t kSessionEventNameSize = 28;   // "PS_EVENT_SESS_%c" and its five twins
constexpr uint32_t kApplNameSize = 28;           // "APPL_BLOCK_%8.8X%8.8X", "APPL_EVENT_%8.8X%8.8X"
constexpr uint32_t kVRDAPINameSize = 32;         // "VRDAPI_BLOCK_%8.8X%8.8X", "VRDAPI_EVENT_%8.8X%8.8X"
constexpr uint32_t kStoragePoolMutexNameSize = sizeof(kStoragePoolMutexPrefix) + 10;  // any 32-bit counter

// The seven events of a session, in the order of their handle slots.
enum class SessionEvent { HLL, PS, OIA, BOTH, WAIT, CLOSE, KEY };
constexpr int kSessionEventCount = 7;

void FormatSessionMutexName(char* out, char letter);
void FormatCallMutexName(char* out, uint32_t processId);
// out holds kHLLEventNameSize bytes for HLL and kSessionEventNameSize for the others.
void FormatSessionEventName(char* out, SessionEvent event, char letter);
void FormatApplBlockName(char* out, uint32_t processId, uint32_t threadId);
void FormatApplEventName(char* out, uint32_t processId, uint32_t threadId);
void FormatVRDAPIBlockName(char* out, uint32_t processId, uint32_t threadId);
void FormatVRDAPIEventName(char* out, uint32_t processId, uint32_t threadId);
// out holds kStoragePoolMutexNameSize bytes.
void FormatStoragePoolMutexName(char* out, uint32_t poolCounter);
