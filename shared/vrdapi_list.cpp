#include "shared/vrdapi_list.h"

#include <cstring>

#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

const char* Printable(const char* text) { return text != nullptr ? text : ""; }

// Caller holds the list lock. Writes FindVRDAPIBlock's trace lines; tid null
// matches by process id alone.
VRDAPIBlock* FindHeld(VRDAPIList& list, uint32_t pid, const uint32_t* tid) {
  if (tid != nullptr) {
    WriteTraceLine("VRDAPIBlock::FindVRDAPIBlock enter - pid=[%x], tid=[%x]", pid, *tid);
  } else {
    WriteTraceLine("VRDAPIBlock::FindVRDAPIBlock enter - pid=[%x]", pid);
  }
  VRDAPIBlock* found = nullptr;
  // Free slots carry process id 0: no caller has it.
  for (int i = 0; pid != 0 && i < kVRDAPIBlockCount; ++i) {
    VRDAPIBlock& block = list.Blocks[i];
    if (block.OwnerPid == pid && (tid == nullptr || block.OwnerTid == *tid)) {
      WriteTraceLine("VRDAPIBlock::FindVRDAPIBlock - block found at i=[%d]", i);
      found = &block;
      break;
    }
  }
  WriteTraceLine("VRDAPIBlock::FindVRDAPIBlock return");
  return found;
}

VRDAPIBlock* Find(VRDAPIList& list, uint32_t pid, const uint32_t* tid) {
  MutexGuard lock(kVRDAPIListMutexName);
  if (!lock.Held()) return nullptr;
  return FindHeld(list, pid, tid);
}

int LowestFreeSlotHeld(const VRDAPIList& list) {
  for (int i = 0; i < kVRDAPIBlockCount; ++i) {
    if (list.Blocks[i].OwnerPid == 0) return i;
  }
  return -1;
}

// Caller holds the list lock. The atom is system-wide and is deleted; the
// event handle belonged to a process that is gone and is not closed (its
// value could name a live handle of ours).
void ReclaimSlotHeld(VRDAPIBlock& block, int slot) {
  WriteTraceLine("VRDAPIBlock - reclaim block [%.32s] of ended pid=[%x] at i=[%d]", block.BlockName,
                 block.OwnerPid, slot);
  DeleteHLLAtom(block.BlockAtom);
  std::memset(&block, 0, sizeof(block));
}

// Caller holds the list lock. A block without its event or its atom could
// never complete a request, so the slot is given back and the caller gets
// no block.
VRDAPIBlock* InitBlockHeld(VRDAPIBlock& block, uint32_t pid, uint32_t tid, const char* blockName) {
  std::memset(&block, 0, sizeof(block));
  block.OwnerPid = pid;
  block.OwnerTid = tid;
  FormatVRDAPIEventName(block.EventName, pid, tid);
  WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock - create event=[%s]", block.EventName);
  HANDLE event = CreateHLLEvent(0, block.EventName);
  block.BlockEvent.Store(event);
  std::memcpy(block.BlockName, blockName, kVRDAPINameSize);
  block.BlockAtom = event != nullptr ? AddHLLAtom(block.BlockName) : 0;
  if (event == nullptr || block.BlockAtom == 0) {
    WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock - cannot create event or atom for [%s], gle=%lu", block.BlockName,
                   GetLastError());
    if (event != nullptr) FreeHLLEvent(event);
    std::memset(&block, 0, sizeof(block));
    return nullptr;
  }
  return &block;
}

}  // namespace

VRDAPIList::VRDAPIList() {
  WriteTraceLine("VRDAPIBlock::ctor enter");
  ListMutex.Store(CreateHLLMutex(kVRDAPIListMutexName));
  std::memset(Blocks, 0, sizeof(Blocks));
  WriteTraceLine("VRDAPIBlock::ctor return");
}

VRDAPIList::~VRDAPIList() {
  WriteTraceLine("VRDAPIBlock::dtor enter");
  WriteTraceLine("VRDAPIBlock::dtor return");
}

VRDAPIBlock* VRDAPIList::AddVRDAPIBlock(uint32_t processId, uint32_t threadId) {
  WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock enter - pid=[%x], tid=[%x]", processId, threadId);
  char blockName[kVRDAPINameSize];
  FormatVRDAPIBlockName(blockName, processId, threadId);
  WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock - name=[%s]", blockName);

  VRDAPIBlock* result = nullptr;
  {
    MutexGuard lock(kVRDAPIListMutexName);
    if (lock.Held() && processId != 0) {
      result = FindHeld(*this, processId, &threadId);
      if (result == nullptr) {
        WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock - appl block not found - create new");
        int slot = LowestFreeSlotHeld(*this);
        if (slot < 0) {
          // Full: blocks of processes that ended without detaching give way.
          for (int i = 0; i < kVRDAPIBlockCount; ++i) {
            const uint32_t owner = Blocks[i].OwnerPid;
            if (owner != 0 && !IsHLLProcessAlive(owner)) ReclaimSlotHeld(Blocks[i], i);
          }
          slot = LowestFreeSlotHeld(*this);
        }
        if (slot >= 0) result = InitBlockHeld(Blocks[slot], processId, threadId, blockName);
      }
    }
  }
  WriteTraceLine("VRDAPIBlock::AddVRDAPIBlock return");
  return result;
}

VRDAPIBlock* VRDAPIList::FindVRDAPIBlock(uint32_t processId, uint32_t threadId) {
  return Find(*this, processId, &threadId);
}

VRDAPIBlock* VRDAPIList::FindVRDAPIBlock(uint32_t processId) { return Find(*this, processId, nullptr); }

VRDAPIBlock* VRDAPIList::FindOwnVRDAPIBlock(uint32_t processId, uint32_t threadId) {
  return FindHeld(*this, processId, &threadId);
}

VRDAPIBlock* VRDAPIList::GetVRDAPIBlock(const char* name) {
  WriteTraceLine("VRDAPIBlock::GetVRDAPIBlock enter - Name=[%.32s]", Printable(name));
  VRDAPIBlock* found = nullptr;
  // An empty name is that of every free slot; it names no caller.
  if (name != nullptr && name[0] != '\0') {
    MutexGuard lock(kVRDAPIListMutexName);
    for (int i = 0; lock.Held() && i < kVRDAPIBlockCount; ++i) {
      if (Blocks[i].OwnerPid != 0 && std::strncmp(Blocks[i].BlockName, name, kVRDAPINameSize) == 0) {
        WriteTraceLine("VRDAPIBlock::GetVRDAPIBlock - block found at i=[%d]", i);
        found = &Blocks[i];
        break;
      }
    }
  }
  WriteTraceLine("VRDAPIBlock::GetVRDAPIBlock return");
  return found;
}

VRDAPIBlock* VRDAPIList::GetVRDAPIBlock(int index) {
  WriteTraceLine("VRDAPIList::GetVRDAPIBlock enter - Index=[%d]", index);
  VRDAPIBlock* block = nullptr;
  if (index >= 0 && index < kVRDAPIBlockCount) {
    MutexGuard lock(kVRDAPIListMutexName);
    if (lock.Held()) block = &Blocks[index];
  }
  WriteTraceLine("VRDAPIBlock::GetVRDAPIBlock return");
  return block;
}

int VRDAPIList::RemoveVRDAPIBlock(uint32_t processId, uint32_t threadId) {
  WriteTraceLine("VRDAPIBlock::RemoveVRDAPIBlock enter - pid=[%x], tid=[%x]", processId, threadId);
  {
    // Found and freed under one hold: between two holds the slot could pass
    // to another thread, whose block would then be wiped.
    MutexGuard lock(kVRDAPIListMutexName);
    VRDAPIBlock* block = lock.Held() ? FindHeld(*this, processId, &threadId) : nullptr;
    if (block != nullptr) {
      const bool own = block->OwnerPid == GetHLLProcessId();
      HANDLE event = block->BlockEvent.As<HANDLE>();
      DeleteHLLAtom(block->BlockAtom);
      std::memset(block, 0, sizeof(*block));
      // Only the owner may close its handle of the event.
      if (own && event != nullptr) FreeHLLEvent(event);
    }
  }
  WriteTraceLine("VRDAPIBlock::RemoveVRDAPIBlock return");
  return 0;
}

void VRDAPIList::ReclaimBlocksOfProcess(uint32_t processId) {
  WriteTraceLine("VRDAPIBlock::ReclaimBlocksOfProcess enter - pid=[%x]", processId);
  if (processId != 0) {
    MutexGuard lock(kVRDAPIListMutexName);
    for (int i = 0; lock.Held() && i < kVRDAPIBlockCount; ++i) {
      if (Blocks[i].OwnerPid == processId) ReclaimSlotHeld(Blocks[i], i);
    }
  }
  WriteTraceLine("VRDAPIBlock::ReclaimBlocksOfProcess return");
}

// ---- this process's blocks ---------------------------------------------------

VRDAPIBlock* GetVRDAPIBlock() { return GetVRDAPIBlock(VRDAPIs()); }

VRDAPIBlock* GetVRDAPIBlock(VRDAPIList* list) {
  WriteTraceLine("GetVRDAPIBlock - Enter");
  VRDAPIBlock* block = nullptr;
  if (list != nullptr) {
    const uint32_t pid = GetHLLProcessId();
    const uint32_t tid = GetHLLThreadId();
    // Only this thread adds a block under its own ids, so nothing can come
    // between the find and the add.
    block = list->FindOwnVRDAPIBlock(pid, tid);
    if (block == nullptr) {
      WriteTraceLine("GetVRDAPIBlock - Block Not Found, Adding it");
      block = list->AddVRDAPIBlock(pid, tid);
    }
  }
  WriteTraceLine("GetVRDAPIBlock - Exit");
  return block;
}

void ReleaseVRDAPIBlock(uint32_t processId, uint32_t threadId) { ReleaseVRDAPIBlock(VRDAPIs(), processId, threadId); }

void ReleaseVRDAPIBlock(VRDAPIList* list, uint32_t processId, uint32_t threadId) {
  if (list == nullptr) return;
  // One block goes per pass; the bound ends the loop even if a removal
  // cannot take the lock.
  for (int pass = 0; pass < kVRDAPIBlockCount; ++pass) {
    VRDAPIBlock* block = list->FindVRDAPIBlock(processId);
    if (block == nullptr) break;
    list->RemoveVRDAPIBlock(block->OwnerPid, block->OwnerTid);
  }
}

BOOL VRDAPIProcessHook(HMODULE module, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH) ReleaseVRDAPIBlock(GetHLLProcessId(), GetHLLThreadId());
  return TRUE;
}
