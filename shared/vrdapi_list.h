// The shared table of session-control callers: 26 blocks in the named
// mapping "VRDAPI_LIST_FILE", one per application thread that has used the
// session-control interface. A block carries one request and its reply
// between the thread and the emulator's session-control server thread.
// Both builds share the bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/atomic_fields.h"
#include "shared/handle64.h"
#include "shared/object_names.h"

constexpr int kVRDAPIBlockCount = 26;
constexpr uint32_t kProfileSize = 260;
constexpr uint32_t kSessionListReplySize = 1024;  // 8-byte entries {letter, 3 bytes padding, u32 status}

// One thread's block. OwnerPid, OwnerTid, BlockName, BlockAtom, EventName and
// BlockEvent never change while the block is in use; the list lock
// "QELVRDAPILSTMTX" guards only taking and freeing the slot. The request and
// reply fields from SessionLetter on are written without it, in turn: the
// owner before it posts a request, the server before it sets the event.
// BlockEvent belongs to the owner process (OwnerPid); BlockAtom and the ids
// are valid everywhere.
struct VRDAPIBlock {
  uint32_t OwnerPid;  // 0 marks a free slot
  uint32_t OwnerTid;
  char BlockName[kVRDAPINameSize];  // "VRDAPI_BLOCK_%8.8X%8.8X", the block's key
  uint16_t BlockAtom;               // global atom of BlockName, posted to the server thread
  char EventName[kVRDAPINameSize];  // "VRDAPI_EVENT_%8.8X%8.8X"
  uint8_t Pad74[6];
  Handle64 BlockEvent;
  uint8_t Waiting;  // 1 while the owner waits for an answer nobody has claimed (ClaimAnswer)
  char SessionLetter[2];
  char Profile[kProfileSize];
  uint8_t SessionListReply[kSessionListReplySize];
  uint8_t Pad1375[1];
  uint32_t WindowState;
  uint32_t Result;
  uint32_t RequestCode;
  uint8_t Pad1388[4];
};

static_assert(sizeof(VRDAPIBlock) == 1392);
static_assert(offsetof(VRDAPIBlock, OwnerPid) == 0);
static_assert(offsetof(VRDAPIBlock, OwnerTid) == 4);
static_assert(offsetof(VRDAPIBlock, BlockName) == 8);
static_assert(offsetof(VRDAPIBlock, BlockAtom) == 40);
static_assert(offsetof(VRDAPIBlock, EventName) == 42);
static_assert(offsetof(VRDAPIBlock, BlockEvent) == 80);
static_assert(offsetof(VRDAPIBlock, Waiting) == 88);
static_assert(offsetof(VRDAPIBlock, SessionLetter) == 89);
static_assert(offsetof(VRDAPIBlock, Profile) == 91);
static_assert(offsetof(VRDAPIBlock, SessionListReply) == 351);
static_assert(offsetof(VRDAPIBlock, WindowState) == 1376);
static_assert(offsetof(VRDAPIBlock, Result) == 1380);
static_assert(offsetof(VRDAPIBlock, RequestCode) == 1384);
static_assert(std::is_standard_layout_v<VRDAPIBlock> && std::is_trivial_v<VRDAPIBlock>);

// Takes on the answer of a waiting block: true for the one waker (the server
// with its answer, or the server's end with 9) that turns Waiting from 1 to
// 0 first; only it writes Result and sets the block's event. The owner that
// gives up clears Waiting the same way. So a request gets one signal at most
// and none after its owner stopped waiting: a later request need not reset
// the event.
inline bool ClaimAnswer(VRDAPIBlock& block) { return AtomicCompareExchange(&block.Waiting, 1, 0); }

// The table; slot i lies at 8 + i x 1392, a slot is free while its OwnerPid
// is 0 and a new block takes the lowest free one.
// Never changes after construction: ListMutex, the constructing process's own
// handle of "QELVRDAPILSTMTX" (no other process uses or closes it). Taking
// and freeing slots is guarded by that mutex.
// A block is added only by its own thread and removed only by its own
// process; a block whose process ended without detaching is reclaimed when a
// slot is needed and none is free. A locked operation whose lock fails does
// nothing and returns none (or 0).
class VRDAPIList {
 public:
  VRDAPIList();
  // Only traces: each process closes its own handle of the list mutex.
  ~VRDAPIList();
  VRDAPIList(const VRDAPIList&) = delete;
  VRDAPIList& operator=(const VRDAPIList&) = delete;

  HANDLE ListMutexHandle() const { return ListMutex.As<HANDLE>(); }

  // The thread's block, found or new with its event and atom; none when no
  // slot can be had or the event or atom cannot be made.
  VRDAPIBlock* AddVRDAPIBlock(uint32_t processId, uint32_t threadId);
  VRDAPIBlock* FindVRDAPIBlock(uint32_t processId, uint32_t threadId);
  VRDAPIBlock* FindVRDAPIBlock(uint32_t processId);
  // FindVRDAPIBlock without the list lock, for the owning thread alone: only
  // it makes a block under its ids, only its process frees one (at detach),
  // and no other process writes these ids into a slot, so the block found is
  // the one the locked find would give. None when it is still to be made.
  VRDAPIBlock* FindOwnVRDAPIBlock(uint32_t processId, uint32_t threadId);
  // An empty or null name finds nothing (a posted atom that no longer exists
  // reads back as the empty name).
  VRDAPIBlock* GetVRDAPIBlock(const char* name);
  // The block in slot 0..25, free or not; none for any other index.
  VRDAPIBlock* GetVRDAPIBlock(int index);
  // Frees the block and deletes its atom; the owner's event handle is closed
  // when this process is the owner. Always 0.
  int RemoveVRDAPIBlock(uint32_t processId, uint32_t threadId);

  // Frees every block carrying this process id: deletes its atom, closes no
  // handle stored in it (they belong to a process that is gone). Called at
  // attach with the attaching process's own id.
  void ReclaimBlocksOfProcess(uint32_t processId);

  // The layout.
  Handle64 ListMutex;
  VRDAPIBlock Blocks[kVRDAPIBlockCount];
};

static_assert(sizeof(VRDAPIList) == 36200);
static_assert(offsetof(VRDAPIList, ListMutex) == 0);
static_assert(offsetof(VRDAPIList, Blocks) == 8);
static_assert(std::is_standard_layout_v<VRDAPIList>);

// The calling thread's block in this process's table, added on its first
// use; none when the table is full or not open here.
VRDAPIBlock* GetVRDAPIBlock();
// The same on the given table.
VRDAPIBlock* GetVRDAPIBlock(VRDAPIList* list);
// Frees every block of the departing process, whichever thread runs the
// detach. Works on this process's table; nothing when it is not open.
void ReleaseVRDAPIBlock(uint32_t processId, uint32_t threadId);
void ReleaseVRDAPIBlock(VRDAPIList* list, uint32_t processId, uint32_t threadId);
// The unit's DllMain hook: on process detach, frees this process's blocks.
BOOL VRDAPIProcessHook(HMODULE module, DWORD reason, void* reserved);
