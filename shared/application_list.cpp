#include "shared/application_list.h"

#include <cstring>

#include "shared/os_layer.h"
#include "shared/session_list.h"
#include "shared/trace.h"

namespace {

const char* Printable(const char* text) { return text != nullptr ? text : ""; }

// Names of blocks reclaimed under the list lock, for the session table to
// forget once that lock is released: no table mutex is taken while another
// is held.
struct ReclaimedNames {
  char names[kApplicationBlockCount][kApplNameSize];
  int count = 0;
};

// Caller holds the list lock. The handles in the block belong to a process
// that is gone; their values could name live handles of ours, so none is closed.
void ReclaimSlotHeld(ApplicationBlock& block, int slot, ReclaimedNames& reclaimed) {
  WriteTraceLine("ApplicationList - reclaim block [%.28s] of ended pid=[%x] at i=[%d]", block.BlockName,
                 block.OwnerPid, slot);
  std::memcpy(reclaimed.names[reclaimed.count++], block.BlockName, kApplNameSize);
  std::memset(&block, 0, sizeof(block));
}

void ForgetReclaimed(SessionList* sessions, const ReclaimedNames& reclaimed) {
  if (sessions == nullptr) return;
  for (int i = 0; i < reclaimed.count; ++i) sessions->ForgetApplication(reclaimed.names[i]);
}

// Caller holds the list lock. Writes FindApplicationBlock's trace lines;
// tid null matches by process id alone.
ApplicationBlock* FindHeld(ApplicationList& list, uint32_t pid, const uint32_t* tid) {
  if (tid != nullptr) {
    WriteTraceLine("ApplicationList::FindApplicationBlock enter - pid=[%x], tid=[%x]", pid, *tid);
  } else {
    WriteTraceLine("ApplicationList::FindApplicationBlock enter - pid=[%x]", pid);
  }
  ApplicationBlock* found = nullptr;
  // Free slots carry process id 0: no caller has it.
  for (int i = 0; pid != 0 && i < kApplicationBlockCount; ++i) {
    ApplicationBlock& block = list.Blocks[i];
    if (block.OwnerPid == pid && (tid == nullptr || block.OwnerTid == *tid)) {
      WriteTraceLine("ApplicationList::FindApplicationBlock - block found at i=[%d]", i);
      found = &block;
      break;
    }
  }
  WriteTraceLine("ApplicationList::FindApplicationBlock return");
  return found;
}

// Caller holds the list lock. The slot of the block with that name, -1 none.
int SlotNamedHeld(const ApplicationList& list, const char* name) {
  for (int i = 0; i < kApplicationBlockCount; ++i) {
    const ApplicationBlock& block = list.Blocks[i];
    if (block.OwnerPid != 0 && std::strncmp(block.BlockName, name, kApplNameSize) == 0) return i;
  }
  return -1;
}

void NoteEndedHolder(const ApplicationBlock& block, EndedHolder& left) {
  if (block.PsReserved != 0 && block.ConnectedIndex >= 0 && block.ConnectedIndex < kSessionCount)
    left.reservedIndex = block.ConnectedIndex;
  for (int i = 0; i < kSessionCount; ++i) {
    left.closeIntercept[i] = block.CloseInterceptState[i] != 0;
    left.keyIntercept[i] = block.KeyInterceptFlags[i] != 0;
  }
}

ApplicationBlock* Find(ApplicationList& list, uint32_t pid, const uint32_t* tid) {
  MutexGuard lock(kApplicationListMutexName);
  if (!lock.Held()) return nullptr;
  return FindHeld(list, pid, tid);
}

int LowestFreeSlotHeld(const ApplicationList& list) {
  for (int i = 0; i < kApplicationBlockCount; ++i) {
    if (list.Blocks[i].OwnerPid == 0) return i;
  }
  return -1;
}

// Caller holds the list lock. The reply event is the owner's; the emulator
// opens it by name for each reply. Without it no request could complete, so
// the slot is given back and the caller gets no block.
ApplicationBlock* InitBlockHeld(ApplicationBlock& block, uint32_t pid, uint32_t tid, const char* blockName) {
  std::memset(&block, 0, sizeof(block));
  block.OwnerPid = pid;
  block.OwnerTid = tid;
  block.EscapeChar = '@';
  block.ConnectedIndex = -1;
  block.WaitTimeout = kWaitTwaitMs;
  FormatApplEventName(block.ReplyEventName, pid, tid);
  WriteTraceLine("ApplicationList::AddApplicationBlock - create event=[%s]", block.ReplyEventName);
  HANDLE replyEvent = CreateHLLEvent(0, block.ReplyEventName);
  if (replyEvent == nullptr) {
    WriteTraceLine("ApplicationList::AddApplicationBlock - cannot create event=[%s], gle=%lu", block.ReplyEventName,
                   GetLastError());
    std::memset(&block, 0, sizeof(block));
    return nullptr;
  }
  block.ReplyEvent.Store(replyEvent);
  std::memcpy(block.BlockName, blockName, kApplNameSize);
  return &block;
}

// Caller holds the list lock. Only the owner may close the reply event handle.
void FreeBlockHeld(ApplicationBlock& block) {
  const bool own = block.OwnerPid == GetHLLProcessId();
  HANDLE replyEvent = block.ReplyEvent.As<HANDLE>();
  std::memset(&block, 0, sizeof(block));
  if (own && replyEvent != nullptr) FreeHLLEvent(replyEvent);
}

int Remove(ApplicationList& list, uint32_t pid, const uint32_t* tid) {
  // Found and freed under one hold: between two holds the slot could pass to
  // another caller, whose block would then be wiped.
  MutexGuard lock(kApplicationListMutexName);
  if (!lock.Held()) return 0;
  ApplicationBlock* block = FindHeld(list, pid, tid);
  if (block != nullptr) FreeBlockHeld(*block);
  return 0;
}

// What the departing owner registered in the session table, and the events
// it opened for that. own: the block's handles are this process's.
void ReleaseRegistrations(ApplicationBlock& block, SessionList* sessions, bool own) {
  if (block.ConnectedLetter != 0) {
    if (sessions != nullptr) sessions->DisconnectSessionPS(block.ConnectedLetter);
    block.ConnectedLetter = 0;
  }
  for (int i = 0; i < kSessionCount; ++i) {
    const char letter = static_cast<char>('A' + i);
    if (block.WinConnected[i] != 0) {
      if (sessions != nullptr) sessions->DisconnectSessionWin(letter);
      block.WinConnected[i] = 0;
    }
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (block.HostNotifyFlags[i] == 0) continue;
    // In event mode the library opened the session's event for the owner.
    if (own && (block.HostNotifyFlags[i] & kHostNotifyEvent) != 0 && !block.HostNotifyHandle[i].IsNull()) {
      FreeHLLEvent(block.HostNotifyHandle[i].As<HANDLE>());
      block.HostNotifyHandle[i].Clear();
    }
    if (sessions != nullptr) sessions->RemoveFromHostNotificationList(static_cast<char>('A' + i), &block);
  }
  for (int i = 0; i < kSessionCount; ++i) {
    // In message mode the slot holds a window, which is not ours to close.
    if (own && block.CloseInterceptState[i] == kCloseInterceptEvent) {
      FreeHLLEvent(block.CloseNotifyHandle[i].As<HANDLE>());
      block.CloseNotifyHandle[i].Clear();
    }
    if (sessions != nullptr) sessions->RemoveFromCloseNotificationList(static_cast<char>('A' + i), &block);
  }
  for (int i = 0; i < kSessionCount; ++i) {
    if (own) {
      FreeHLLEvent(block.KeyEventHandle[i].As<HANDLE>());
      block.KeyEventHandle[i].Clear();
    }
    if (sessions != nullptr) sessions->RemoveFromKeyNotificationList(static_cast<char>('A' + i), &block);
  }
}

}  // namespace

ApplicationList::ApplicationList() {
  WriteTraceLine("ApplicationList::ctor enter");
  ListMutex.Store(CreateHLLMutex(kApplicationListMutexName));
  std::memset(Blocks, 0, sizeof(Blocks));
  WriteTraceLine("ApplicationList::ctor return");
}

ApplicationList::~ApplicationList() {
  WriteTraceLine("ApplicationList::dtor enter");
  WriteTraceLine("ApplicationList::dtor return");
}

ApplicationBlock* ApplicationList::AddApplicationBlock(uint32_t processId, uint32_t threadId, uint8_t perProcess,
                                                       SessionList* sessions) {
  WriteTraceLine("ApplicationList::AddApplicationBlock enter - pid=[%x], tid=[%x]", processId, threadId);
  char blockName[kApplNameSize];
  FormatApplBlockName(blockName, processId, threadId);
  WriteTraceLine("ApplicationList::AddApplicationBlock - name=[%s]", blockName);

  ApplicationBlock* result = nullptr;
  ReclaimedNames reclaimed;
  {
    MutexGuard lock(kApplicationListMutexName);
    if (lock.Held() && processId != 0) {
      result = FindHeld(*this, processId, perProcess ? nullptr : &threadId);
      if (result == nullptr) {
        WriteTraceLine("ApplicationList::AddApplicationBlock - appl block not found - create new");
        int slot = LowestFreeSlotHeld(*this);
        if (slot < 0) {
          // Full: blocks of processes that ended without detaching give way.
          for (int i = 0; i < kApplicationBlockCount; ++i) {
            const uint32_t owner = Blocks[i].OwnerPid;
            if (owner != 0 && !IsHLLProcessAlive(owner)) ReclaimSlotHeld(Blocks[i], i, reclaimed);
          }
          slot = LowestFreeSlotHeld(*this);
        }
        if (slot >= 0) result = InitBlockHeld(Blocks[slot], processId, threadId, blockName);
      }
    }
  }
  ForgetReclaimed(sessions, reclaimed);
  WriteTraceLine("ApplicationList::AddApplicationBlock return");
  return result;
}

ApplicationBlock* ApplicationList::FindApplicationBlock(uint32_t processId) {
  return Find(*this, processId, nullptr);
}

ApplicationBlock* ApplicationList::FindApplicationBlock(uint32_t processId, uint32_t threadId) {
  return Find(*this, processId, &threadId);
}

ApplicationBlock* ApplicationList::FindOwnApplicationBlock(uint32_t processId, uint32_t threadId,
                                                           uint8_t perProcess) {
  return FindHeld(*this, processId, perProcess ? nullptr : &threadId);
}

ApplicationBlock* ApplicationList::GetApplicationBlock(const char* name) {
  WriteTraceLine("ApplicationList::GetApplicationBlock enter - Name=[%.28s]", Printable(name));
  ApplicationBlock* found = nullptr;
  // An empty name is that of every free slot; it names no caller.
  if (name != nullptr && name[0] != '\0') {
    MutexGuard lock(kApplicationListMutexName);
    const int slot = lock.Held() ? SlotNamedHeld(*this, name) : -1;
    if (slot >= 0) {
      WriteTraceLine("ApplicationList::GetApplicationBlock - block found at i=[%d]", slot);
      found = &Blocks[slot];
    }
  }
  WriteTraceLine("ApplicationList::GetApplicationBlock return");
  return found;
}

int ApplicationList::RemoveApplicationBlock(uint32_t processId, uint32_t threadId) {
  WriteTraceLine("ApplicationList::RemoveApplicationBlock enter - pid=[%x], tid=[%x]", processId, threadId);
  const int result = Remove(*this, processId, &threadId);
  WriteTraceLine("ApplicationList::RemoveApplicationBlock return");
  return result;
}

int ApplicationList::RemoveApplicationBlock(uint32_t processId) {
  WriteTraceLine("ApplicationList::RemoveApplicationBlock enter - pid=[%x]", processId);
  const int result = Remove(*this, processId, nullptr);
  WriteTraceLine("ApplicationList::RemoveApplicationBlock return");
  return result;
}

void ApplicationList::ReclaimBlocksOfProcess(uint32_t processId, SessionList* sessions) {
  WriteTraceLine("ApplicationList::ReclaimBlocksOfProcess enter - pid=[%x]", processId);
  ReclaimedNames reclaimed;
  if (processId != 0) {
    MutexGuard lock(kApplicationListMutexName);
    for (int i = 0; lock.Held() && i < kApplicationBlockCount; ++i) {
      if (Blocks[i].OwnerPid == processId) ReclaimSlotHeld(Blocks[i], i, reclaimed);
    }
  }
  ForgetReclaimed(sessions, reclaimed);
  WriteTraceLine("ApplicationList::ReclaimBlocksOfProcess return");
}

bool ApplicationList::ReclaimEndedHolder(const char* name, EndedHolder* left, SessionList* sessions) {
  WriteTraceLine("ApplicationList::ReclaimEndedHolder enter - Name=[%.28s]", Printable(name));
  if (left != nullptr) *left = EndedHolder();
  bool gone = false;
  ReclaimedNames reclaimed;
  if (name != nullptr && name[0] != '\0') {
    MutexGuard lock(kApplicationListMutexName);
    if (lock.Held()) {
      const int slot = SlotNamedHeld(*this, name);
      if (slot < 0) {
        // Nobody answers to the name: it holds the session for no one.
        char* forgotten = reclaimed.names[reclaimed.count++];
        std::memset(forgotten, 0, kApplNameSize);
        std::memcpy(forgotten, name, strnlen(name, kApplNameSize));
        gone = true;
      } else if (!IsHLLProcessAlive(Blocks[slot].OwnerPid)) {
        if (left != nullptr) NoteEndedHolder(Blocks[slot], *left);
        ReclaimSlotHeld(Blocks[slot], slot, reclaimed);
        gone = true;
      }
    }
  }
  ForgetReclaimed(sessions, reclaimed);
  WriteTraceLine("ApplicationList::ReclaimEndedHolder return - gone=[%d]", gone ? 1 : 0);
  return gone;
}

void ApplicationDestroyed(uint32_t processId, uint32_t threadId) {
  ApplicationDestroyed(Applications(), Sessions(), processId, threadId);
}

void ApplicationDestroyed(ApplicationList* applications, SessionList* sessions, uint32_t processId,
                          uint32_t threadId) {
  WriteTraceLine("ApplicationDestroyed enter - pid=[%x], tid=[%x]", processId, threadId);
  if (applications != nullptr) {
    const bool own = processId == GetHLLProcessId();
    // One block goes per pass; the bound ends the loop even if a removal
    // cannot take the lock.
    for (int pass = 0; pass < kApplicationBlockCount; ++pass) {
      ApplicationBlock* block = applications->FindApplicationBlock(processId);
      if (block == nullptr) break;
      ReleaseRegistrations(*block, sessions, own);
      applications->RemoveApplicationBlock(block->OwnerPid, block->OwnerTid);
    }
  }
  WriteTraceLine("ApplicationDestroyed return");
}
