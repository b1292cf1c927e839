// The shared table of EHLLAPI callers: 26 blocks in the named mapping
// "APPL_LIST_FILE", one per calling process (enhanced entry) or thread (the
// other entries). A block carries its owner's pending request and the
// emulator's reply across the process boundary and keeps what the bridge
// remembers about the caller between calls. Both builds share the bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/atomic_fields.h"
#include "shared/handle64.h"
#include "shared/object_names.h"
#include "shared/process_state.h"

constexpr int kApplicationBlockCount = 26;
constexpr uint32_t kDataBufferSize = 10240;     // request data in, reply data out
constexpr uint32_t kKeyQueueBytes = 4096;       // per session: 4-byte entries {u8 type; u8 0; u16 value}
constexpr uint32_t kPCFileNameSize = 256;
constexpr uint32_t kHostFileNameSize = 256;
constexpr uint32_t kTransferOptionsSize = 512;

// ParmFlags: the session options of Set Session Parameters (function 9),
// each bit named by the keyword that sets it (the one in parentheses clears
// it). Set in the caller's process; Pause and Connect read theirs there, the
// emulator side reads the others while it serves a forwarded request.
constexpr uint32_t kParmStrEot = 0x1;        // STREOT (STRLEN): input text ends at EotChar
constexpr uint32_t kParmSrchFrom = 0x2;      // SRCHFROM (SRCHALL): search from the given position
constexpr uint32_t kParmSrchBkwd = 0x4;      // SRCHBKWD (SRCHFRWD): backwards, only with SRCHFROM
constexpr uint32_t kParmAttrb = 0x8;         // ATTRB, NULLATTRB (NOATTRB)
constexpr uint32_t kParmIPause = 0x10;       // IPAUSE (FPAUSE): Pause ends on a host update
constexpr uint32_t kParmQuiet = 0x20;        // QUIET (NOQUIET)
constexpr uint32_t kParmNoReset = 0x40;      // NORESET (AUTORESET): no "[reset]" before the keys
constexpr uint32_t kParmConPhys = 0x80;      // CONPHYS (CONLOG): Connect brings the window forward
constexpr uint32_t kParmLwait = 0x100;       // LWAIT, NWAIT (TWAIT)
constexpr uint32_t kParmEab = 0x200;         // EAB (NOEAB): attribute bytes accompany the data
constexpr uint32_t kParmXlate = 0x400;       // XLATE, "YesLATE" (NOXLATE): attribute translation, only with EAB
constexpr uint32_t kParmNoBlank = 0x800;     // NOBLANK (BLANK)
constexpr uint32_t kParmNoCfgSize = 0x1000;  // NOCFGSIZE (CFGSIZE): size source of Query Sessions
constexpr uint32_t kParmNoDisplay = 0x2000;  // NODISPLAY (DISPLAY): clears the display argument
constexpr uint32_t kParmPutEab = 0x4000;     // PUTEAB (NOPUTEAB): input carries attribute bytes, only with EAB
constexpr uint32_t kParmNoRetry = 0x8000;    // NORETRY (RETRY): clears the retry argument of the keys
constexpr uint32_t kParmExtendPs = 0x10000;  // EXTEND_PS (NOEXTEND_PS): size source of Query Sessions
constexpr uint32_t kParmKey = 0x20000;       // KEY (NOKEY)

// WaitTimeout: TWAIT (a new block's), LWAIT and NWAIT.
constexpr uint32_t kWaitTwaitMs = 60000;
constexpr uint32_t kWaitForever = 0xFFFFFFFF;
constexpr uint32_t kWaitNone = 0;

// HostNotifyFlags[i]: the updates wanted and how they are told.
constexpr uint32_t kHostNotifyPs = 1;
constexpr uint32_t kHostNotifyOia = 2;
constexpr uint32_t kHostNotifyMessage = 16;  // HostNotifyHandle[i] is a window
constexpr uint32_t kHostNotifyEvent = 32;    // HostNotifyHandle[i] is the owner's event

// CloseInterceptState[i] besides 0 (none).
constexpr char kCloseInterceptEvent = 'Q';    // CloseNotifyHandle[i] is the owner's event
constexpr char kCloseInterceptMessage = 'M';  // CloseNotifyHandle[i] is a window

// KeyInterceptFlags[i].
constexpr uint32_t kKeyAidKeys = 1;
constexpr uint32_t kKeyAllKeys = 2;
constexpr uint32_t kKeyMessageMode = 16;  // KeyNotifyWindow[i] is a window

// The "VRDHLL" message posted to the windows of message mode: wParam is the
// application's place in the session's notification list plus
// kNotificationIdBase (the id its Start handed back), lParam what happened.
constexpr int kNotificationIdBase = 45;
constexpr LPARAM kMsgOiaUpdated = 0x00150017;
constexpr LPARAM kMsgPsUpdated = 0x00160017;
constexpr LPARAM kMsgSessionEnded = 0x00170017;
constexpr LPARAM kMsgCloseRequested = 0x001A0029;
constexpr LPARAM kMsgKeyTyped = 0x32;

// One caller. OwnerPid, OwnerTid, ReplyEventName, ReplyEvent and BlockName
// never change while the block is in use; the list lock "PEAR_LIST_MUTEX"
// guards only taking and freeing the slot. The other fields are written
// without it: by the owner during its call (under its call mutex), by the
// emulator while the owner waits for a reply, by the notification natives.
// ReplyEvent, the event-mode entries of HostNotifyHandle and
// CloseNotifyHandle, KeyEventHandle and the three Caller pointers belong to
// the owner process (OwnerPid); window handles and ids are valid everywhere.
struct ApplicationBlock {
  uint32_t OwnerPid;  // 0 marks a free slot
  uint32_t OwnerTid;
  uint32_t ConnectTid;
  uint32_t ParmFlags;  // kParm... bits
  int32_t ConnectedIndex;  // -1 none
  uint32_t TimeoutValue;
  uint32_t AttrMode;
  uint32_t WaitTimeout;  // milliseconds, or kWaitForever
  uint32_t FunctionNumber;
  uint32_t DataLength;
  uint32_t ReturnCode;
  uint32_t ReplyCount;
  int32_t ReplyLength;  // -1 none
  // The letter of the session this block waits on for a reply, 0 when none:
  // lets the emulator side wake or answer only a block that waits on it. It
  // is also the answer's claim (ClaimReply): the one waker that turns it
  // to 0 answers the round trip.
  char WaitingSession;
  uint8_t Pad53[3];
  Handle64 CallerData;
  Handle64 CallerLength;
  Handle64 CallerRc;
  char ConnectedLetter;  // 0 none
  uint8_t WinConnected[kSessionCount];
  char EscapeChar;
  char EotChar;
  uint8_t Enhanced;
  uint8_t OiaUpdated;
  uint8_t PsUpdated;
  uint8_t CloseRequested;
  uint8_t WaitingForReply;
  uint8_t PsReserved;
  uint8_t Pad115[1];
  uint32_t HostNotifyFlags[kSessionCount];    // kHostNotify... bits
  char CloseInterceptState[kSessionCount];    // 0 none, kCloseInterceptEvent or kCloseInterceptMessage
  uint8_t Pad246[2];
  uint32_t KeyInterceptFlags[kSessionCount];  // kKey... bits
  Handle64 HostNotifyHandle[kSessionCount];
  Handle64 CloseNotifyHandle[kSessionCount];
  Handle64 KeyNotifyWindow[kSessionCount];
  Handle64 KeyEventHandle[kSessionCount];
  Handle64 ReplyEvent;
  uint8_t DataBuffer[kDataBufferSize];
  uint8_t KeyQueue[kSessionCount][kKeyQueueBytes];
  int16_t KeyQueueCount[kSessionCount];
  int16_t KeyQueueCapacity[kSessionCount];
  char ReplyEventName[kApplNameSize];  // "APPL_EVENT_%8.8X%8.8X"
  char BlockName[kApplNameSize];       // "APPL_BLOCK_%8.8X%8.8X", the block's key
  char PCFileName[kPCFileNameSize];
  char HostFileName[kHostFileNameSize];
  char TransferOptions[kTransferOptionsSize];
  uint32_t WinConnectTid[kSessionCount];
};

// True while the block waits for a reply from the session `letter` that no
// waker has claimed yet (see WaitingSession): only such a block is served,
// woken or answered for it.
inline bool WaitsOn(const ApplicationBlock& block, char letter) {
  return AtomicLoad(&block.WaitingForReply) != 0 && AtomicLoad(&block.WaitingSession) == letter;
}

// Takes on the answer of a block that waits on `letter`: true for the one
// waker (the session's server with its reply, or the session's end with 9)
// that gets there first; only it writes the return code and sets the reply
// event. So a round trip gets one signal at most, and none after its caller
// stopped waiting (the caller clears WaitingSession the same way): no signal
// is left over for a later request, which therefore need not reset the event.
inline bool ClaimReply(ApplicationBlock& block, char letter) {
  return IsUpperSessionLetter(letter) && AtomicLoad(&block.WaitingForReply) != 0 &&
         AtomicCompareExchange(&block.WaitingSession, letter, '\0');
}

static_assert(sizeof(ApplicationBlock) == 119216);
static_assert(offsetof(ApplicationBlock, OwnerPid) == 0);
static_assert(offsetof(ApplicationBlock, OwnerTid) == 4);
static_assert(offsetof(ApplicationBlock, ConnectTid) == 8);
static_assert(offsetof(ApplicationBlock, ParmFlags) == 12);
static_assert(offsetof(ApplicationBlock, ConnectedIndex) == 16);
static_assert(offsetof(ApplicationBlock, TimeoutValue) == 20);
static_assert(offsetof(ApplicationBlock, AttrMode) == 24);
static_assert(offsetof(ApplicationBlock, WaitTimeout) == 28);
static_assert(offsetof(ApplicationBlock, FunctionNumber) == 32);
static_assert(offsetof(ApplicationBlock, DataLength) == 36);
static_assert(offsetof(ApplicationBlock, ReturnCode) == 40);
static_assert(offsetof(ApplicationBlock, ReplyCount) == 44);
static_assert(offsetof(ApplicationBlock, ReplyLength) == 48);
static_assert(offsetof(ApplicationBlock, WaitingSession) == 52);
static_assert(offsetof(ApplicationBlock, CallerData) == 56);
static_assert(offsetof(ApplicationBlock, CallerLength) == 64);
static_assert(offsetof(ApplicationBlock, CallerRc) == 72);
static_assert(offsetof(ApplicationBlock, ConnectedLetter) == 80);
static_assert(offsetof(ApplicationBlock, WinConnected) == 81);
static_assert(offsetof(ApplicationBlock, EscapeChar) == 107);
static_assert(offsetof(ApplicationBlock, EotChar) == 108);
static_assert(offsetof(ApplicationBlock, Enhanced) == 109);
static_assert(offsetof(ApplicationBlock, OiaUpdated) == 110);
static_assert(offsetof(ApplicationBlock, PsUpdated) == 111);
static_assert(offsetof(ApplicationBlock, CloseRequested) == 112);
static_assert(offsetof(ApplicationBlock, WaitingForReply) == 113);
static_assert(offsetof(ApplicationBlock, PsReserved) == 114);
static_assert(offsetof(ApplicationBlock, HostNotifyFlags) == 116);
static_assert(offsetof(ApplicationBlock, CloseInterceptState) == 220);
static_assert(offsetof(ApplicationBlock, KeyInterceptFlags) == 248);
static_assert(offsetof(ApplicationBlock, HostNotifyHandle) == 352);
static_assert(offsetof(ApplicationBlock, CloseNotifyHandle) == 560);
static_assert(offsetof(ApplicationBlock, KeyNotifyWindow) == 768);
static_assert(offsetof(ApplicationBlock, KeyEventHandle) == 976);
static_assert(offsetof(ApplicationBlock, ReplyEvent) == 1184);
static_assert(offsetof(ApplicationBlock, DataBuffer) == 1192);
static_assert(offsetof(ApplicationBlock, KeyQueue) == 11432);
static_assert(offsetof(ApplicationBlock, KeyQueueCount) == 117928);
static_assert(offsetof(ApplicationBlock, KeyQueueCapacity) == 117980);
static_assert(offsetof(ApplicationBlock, ReplyEventName) == 118032);
static_assert(offsetof(ApplicationBlock, BlockName) == 118060);
static_assert(offsetof(ApplicationBlock, PCFileName) == 118088);
static_assert(offsetof(ApplicationBlock, HostFileName) == 118344);
static_assert(offsetof(ApplicationBlock, TransferOptions) == 118600);
static_assert(offsetof(ApplicationBlock, WinConnectTid) == 119112);
static_assert(std::is_standard_layout_v<ApplicationBlock> && std::is_trivial_v<ApplicationBlock>);

// What a reclaimed block had asked of the emulator that only a request can
// undo: the reservation of its connected session and its intercepts.
struct EndedHolder {
  int32_t reservedIndex = -1;  // the connected session it had reserved, -1 none
  bool closeIntercept[kSessionCount] = {};
  bool keyIntercept[kSessionCount] = {};
};

// The table; slot i lies at 8 + i x 119216, a slot is free while its
// OwnerPid is 0 and a new block takes the lowest free one.
// Never changes after construction: ListMutex, the constructing process's own
// handle of "PEAR_LIST_MUTEX" (no other process uses or closes it). Taking
// and freeing slots is guarded by that mutex.
// A block is added only by its own caller and removed only by its own
// process; a block whose process ended without detaching is reclaimed when a
// slot is needed and none is free. A locked operation whose lock fails does
// nothing and returns none (or 0).
class ApplicationList {
 public:
  ApplicationList();
  // Only traces: each process closes its own handle of the list mutex.
  ~ApplicationList();
  ApplicationList(const ApplicationList&) = delete;
  ApplicationList& operator=(const ApplicationList&) = delete;

  HANDLE ListMutexHandle() const { return ListMutex.As<HANDLE>(); }

  // The caller's block, found (by pid alone when perProcess is set) or new
  // with its reply event; none when no slot can be had or the event cannot
  // be created. sessions: the session table whose lists forget the names of
  // reclaimed blocks (this process's own unless a test passes one).
  ApplicationBlock* AddApplicationBlock(uint32_t processId, uint32_t threadId, uint8_t perProcess,
                                        SessionList* sessions = Sessions());
  ApplicationBlock* FindApplicationBlock(uint32_t processId);
  ApplicationBlock* FindApplicationBlock(uint32_t processId, uint32_t threadId);
  // AddApplicationBlock's find, without the list lock, for the owning
  // process alone and only while nothing else in it makes or frees its
  // blocks: no other process writes this process's id into a slot, so the
  // block found is the one the locked find would give. None when the block
  // is still to be made.
  ApplicationBlock* FindOwnApplicationBlock(uint32_t processId, uint32_t threadId, uint8_t perProcess);
  // name: a BlockName (at most 28 bytes). An empty or null name finds nothing.
  ApplicationBlock* GetApplicationBlock(const char* name);
  // Free the block; the owner's handle of the reply event is closed when
  // this process is the owner. Always 0.
  int RemoveApplicationBlock(uint32_t processId, uint32_t threadId);
  int RemoveApplicationBlock(uint32_t processId);

  // Frees every block carrying this process id without closing any handle
  // stored in it (they belong to a process that is gone), and makes the
  // session lists forget their names. Called at attach with the attaching
  // process's own id: any block carrying it then can only be stale.
  void ReclaimBlocksOfProcess(uint32_t processId, SessionList* sessions = Sessions());

  // A session names `name` as its holder. When the block of that name
  // belongs to a process that has ended, it is reclaimed as a full table
  // reclaims one (freed, its names forgotten in the session table, none of
  // its handles closed) and `left` gets what it had asked of the emulator,
  // for the caller to undo there. A name that no block holds any more is
  // forgotten too. True when the holder is gone now; false while it lives
  // or when the list lock cannot be had.
  bool ReclaimEndedHolder(const char* name, EndedHolder* left, SessionList* sessions = Sessions());

  // The layout.
  Handle64 ListMutex;
  ApplicationBlock Blocks[kApplicationBlockCount];
};

static_assert(sizeof(ApplicationList) == 3099624);
static_assert(offsetof(ApplicationList, ListMutex) == 0);
static_assert(offsetof(ApplicationList, Blocks) == 8);
static_assert(std::is_standard_layout_v<ApplicationList>);

// Frees every block of the departing process (whichever thread runs the
// detach): its connections, notification registrations and the events it
// opened, then the block. Works on this process's tables; nothing when they
// are not open.
void ApplicationDestroyed(uint32_t processId, uint32_t threadId);
// The same on the given tables (sessions may be null).
void ApplicationDestroyed(ApplicationList* applications, SessionList* sessions, uint32_t processId,
                          uint32_t threadId);
