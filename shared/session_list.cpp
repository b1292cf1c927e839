/*
 * Implements the shared session registry laid out in session_list.h: 26 blocks in one mapping that
 * every process reads and writes. Each change to a block or to SessionCount is made under a
 * MutexGuard on the named list mutex, and an operation whose lock is not held leaves the table
 * untouched; the letter tests and CallerNameOf read without it. AddNamedSession reclaims an ended
 * emulator's block, fills the block from a template and creates its seven named events.
 * RemoveSession and the reclaim calls return blocks to the free state that FreeBlock defines. One
 * add helper and one remove helper serve all three notification lists, chosen through member
 * pointers.
 */
#include "shared/session_list.h"

#include <cstring>

#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

using NameList = char[kNotificationListSize][kApplNameSize];

// The block index of an upper-case letter, or -1.
int SlotOf(char letter) { return IsUpperSessionLetter(letter) ? letter - 'A' : -1; }

// Names in the table are always NUL-terminated within their field: at most
// size - 1 characters are taken and the rest of the field is zeroed.
void CopyName(char* field, size_t size, const char* name) {
  // Zeroing the whole field first means a name shorter than a previous one leaves none of the old
  // bytes behind. For example, with size 28 a 40-character name keeps its first 27 characters and
  // ends with a NUL.
  std::memset(field, 0, size);
  std::memcpy(field, name, strnlen(name, size - 1));
}

// Compares at most one name field, so a stored name that fills its field is still compared within
// bounds.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, kApplNameSize) == 0; }

// A BlockName that may stand in a list: 1 to 27 characters.
bool IsUsableName(const char* name) {
  // strnlen stops at kApplNameSize. A name with no NUL in its first kApplNameSize bytes is
  // therefore refused rather than read on.
  return name != nullptr && name[0] != '\0' && strnlen(name, kApplNameSize) < kApplNameSize;
}

// A free block is all zero apart from Index and ShortName. Restoring those two keeps the
// letter-to-slot mapping the header says never changes, while ProcessID 0 and InUse 0 mark the
// block free.
void FreeBlock(SessionBlock& block, int slot) {
  std::memset(static_cast<void*>(&block), 0, sizeof(block));
  block.Index = static_cast<uint32_t>(slot);
  block.ShortName = static_cast<char>('A' + slot);
}

// Caller holds the list lock. The block was registered by a process that is
// gone: its handles were that process's and are not closed here.
void ReclaimHeld(SessionBlock& block, int slot, int32_t& count) {
  // Traced before FreeBlock because the block's ShortName and ProcessID are still readable only at
  // this point.
  WriteTraceLine("SessionList - reclaim session [%c] of ended pid=[%x]", block.ShortName, block.ProcessID);
  FreeBlock(block, slot);
  --count;
}

// Caller holds the list lock. Frees the block when it is registered and its
// emulator process has ended.
void ReclaimIfEndedHeld(SessionBlock& block, int slot, int32_t& count) {
  // A free block is never reclaimed, so SessionCount drops only for a registration that was
  // counted.
  if (block.InUse != 0 && !IsHLLProcessAlive(block.ProcessID)) ReclaimHeld(block, slot, count);
}

// Caller holds the list lock.
void RemoveFromListHeld(NameList& names, int32_t& count, const char* name) {
  // The stored count is clamped to 0..26 before it is used as a loop bound. On removal the count
  // is then rewritten from the clamped value.
  const int used = UsedListEntries(count);
  for (int i = 0; i < used; ++i) {
    // Only the first match is removed; AddToList never stores a name twice.
    if (!SameName(names[i], name)) continue;
    // Later entries move down one place: an application's position is its
    // notification id, so the order of the others is kept.
    std::memmove(names[i], names[i + 1], static_cast<size_t>(used - i - 1) * kApplNameSize);
    // Example: used 3, match at i 0. Entries 1 and 2 move to 0 and 1, entry 2 is zeroed, and count
    // becomes 2.
    std::memset(names[used - 1], 0, kApplNameSize);
    count = used - 1;
    return;
  }
}

// The member pointers pick one list and its counter inside the block, so the host, close and key
// lists share this code and the same locking.
int AddToList(SessionList& list, char letter, const ApplicationBlock* application, NameList SessionBlock::*entries,
              int32_t SessionBlock::*counter) {
  const int slot = SlotOf(letter);
  if (slot < 0 || application == nullptr || !IsUsableName(application->BlockName)) return -1;
  MutexGuard lock(kSessionListMutexName);
  if (!lock.Held()) return -1;
  SessionBlock& block = list.Blocks[slot];
  NameList& names = block.*entries;
  int32_t& count = block.*counter;
  const int used = UsedListEntries(count);
  for (int i = 0; i < used; ++i) {
    // A name already listed keeps its index. Adding it again returns that index instead of a
    // second entry.
    if (SameName(names[i], application->BlockName)) return i;
  }
  if (used >= kNotificationListSize) return -1;
  // Example: with two entries listed, a new name goes into entry 2, the count becomes 3, and 2 is
  // returned.
  CopyName(names[used], kApplNameSize, application->BlockName);
  count = used + 1;
  return used;
}

void RemoveFromList(SessionList& list, char letter, const ApplicationBlock* application,
                    NameList SessionBlock::*entries, int32_t SessionBlock::*counter) {
  const int slot = SlotOf(letter);
  // The same letter and name checks as AddToList, so a name that could never have been added is
  // not searched for.
  if (slot < 0 || application == nullptr || !IsUsableName(application->BlockName)) return;
  MutexGuard lock(kSessionListMutexName);
  if (!lock.Held()) return;
  SessionBlock& block = list.Blocks[slot];
  RemoveFromListHeld(block.*entries, block.*counter, application->BlockName);
}

// Lets the trace lines pass a null name to a %s field as an empty string.
const char* Printable(const char* text) { return text != nullptr ? text : ""; }

// SetCaller's work between its trace lines: a good letter and name are
// recorded under the lock, with `registeredOnly` only for a registered
// session. `copy`, when given, then gets the block as it stands; it is left
// alone otherwise.
void RecordCaller(SessionList& list, const char* name, char letter, bool registeredOnly, SessionBlock* copy) {
  const int slot = SlotOf(letter);
  if (slot < 0 || name == nullptr) return;
  MutexGuard lock(kSessionListMutexName);
  SessionBlock& block = list.Blocks[slot];
  // The InUse test is made after the lock is taken, so a removal running concurrently cannot slip
  // between the test and the write.
  if (!lock.Held() || (registeredOnly && block.InUse == 0)) return;
  CopyName(block.CallerName, sizeof(block.CallerName), name);
  // The copy is taken under the same hold of the lock as the write, so it shows the caller just
  // recorded.
  if (copy != nullptr) *copy = block;
}

}  // namespace

// ---- SessionBlock ----------------------------------------------------------

SessionBlock::SessionBlock() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Copies the raw bytes of the shared-memory layout, handle fields included, with no per-member
// conversion.
SessionBlock::SessionBlock(const SessionBlock& other) {
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
}

SessionBlock& SessionBlock::operator=(const SessionBlock& other) {
  WriteTraceLine("SessionBlock::oper= enter");
  // The trace lines let a copy-assignment be seen in the trace output.
  if (this != &other) std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
  WriteTraceLine("SessionBlock::oper= return");
  return *this;
}

void SessionBlock::ImitateSession(const SessionBlock& templ) {
  WriteTraceLine("SessionBlock::ImitateSession enter");
  ProcessID = templ.ProcessID;
  InUse = templ.InUse;
  // Index and ShortName are deliberately not taken, so a template built for any letter fits any
  // slot.
  std::memcpy(Reserved13, templ.Reserved13, sizeof(Reserved13));
  // Each name goes through CopyName, so the copy ends with a NUL within its field even when the
  // template's name does not.
  CopyName(ConnectedPSName, sizeof(ConnectedPSName), templ.ConnectedPSName);
  CopyName(ConnectedWinName, sizeof(ConnectedWinName), templ.ConnectedWinName);
  CopyName(CallerName, sizeof(CallerName), templ.CallerName);
  WriteTraceLine("SessionBlock::ImitateSession return");
}

// ---- SessionList: life -----------------------------------------------------

SessionList::SessionList() {
  WriteTraceLine("SessionList::ctor enter");
  SessionCount = 0;
  // Runs on the fresh mapping. The Blocks members are already zeroed by their constructors, and
  // FreeBlock then gives each one its letter.
  std::memset(Pad12, 0, sizeof(Pad12));
  // The handle stored here belongs to the constructing process alone, as the header notes.
  ListMutex.Store(CreateHLLMutex(kSessionListMutexName));
  for (int i = 0; i < kSessionCount; ++i) FreeBlock(Blocks[i], i);
  WriteTraceLine("SessionList::ctor return");
}

SessionList::~SessionList() {
  WriteTraceLine("SessionList::dtor enter");
  WriteTraceLine("SessionList::dtor return");
}

// ---- registration ----------------------------------------------------------

char SessionList::FindAvailableName() {
  WriteTraceLine("SessionList::FindAvailableName enter");
  for (int i = 0; i < kSessionCount; ++i) {
    WriteTraceLine("SessionList::FindAvailableName - loop i=[%d]", i);
    // Reads InUse without the lock. Another process may take the letter before it is used, so
    // AddNamedSession tests availability again under the lock.
    if (Blocks[i].InUse == 0) {
      const char letter = static_cast<char>('A' + i);
      WriteTraceLine("SessionList::FindAvailableName return - cRet=[%c]", letter);
      return letter;
    }
  }
  // Traced with %c of 0 when all 26 letters are registered.
  WriteTraceLine("SessionList::FindAvailableName return - cRet=[%c]", 0);
  return 0;
}

int SessionList::AddNamedSession(const SessionBlock& templ, char letter) {
  WriteTraceLine("SessionList::AddNamedSession enter - SessionID=%c", letter);
  int result = 0;
  MutexGuard lock(kSessionListMutexName);
  char upper = letter;
  // IsValidSession upper-cases `upper` in place, so a lower-case letter registers the upper-case
  // slot.
  if (lock.Held() && IsValidSession(&upper)) {
    // A session whose emulator ended without unregistering it would keep
    // its letter from every later registration.
    ReclaimIfEndedHeld(Blocks[upper - 'A'], upper - 'A', SessionCount);
  }
  if (!lock.Held()) {
    // Nothing is registered without the lock.
  } else if (!IsSessionAvailable(&upper)) {
    WriteTraceLine("SessionList::AddNamedSession - Session [%c] not available!", upper);
  } else {
    const int slot = upper - 'A';
    SessionBlock& block = Blocks[slot];
    block.ImitateSession(templ);
    // Counted before the events are created. A failed event creation decrements it again, so the
    // count holds only complete registrations.
    ++SessionCount;
    WriteTraceLine("SessionList::AddNamedSession - SessionCount=%d", SessionCount);
    WriteTraceLine("SessionList::AddNamedSession - session [%c] - begin creating events", upper);
    result = 1;
    for (int e = 0; e < kSessionEventCount; ++e) {
      const SessionEvent event = static_cast<SessionEvent>(e);
      // Event index 0 is HLL and has its own name field; the other six use SessionEventNames[e -
      // 1], the same mapping SessionEventName in the header applies.
      char* name = event == SessionEvent::HLL ? block.HLLEventName : block.SessionEventNames[e - 1];
      FormatSessionEventName(name, event, upper);
      // HLL and KEY are passed 0, the automatic kind by this flag's name; PS, OIA, BOTH, WAIT and
      // CLOSE are passed 1.
      const bool automatic = event == SessionEvent::HLL || event == SessionEvent::KEY;
      HANDLE handle = CreateHLLEvent(automatic ? 0 : 1, name);
      // The handle is stored even when it is null. The undo loop below then closes exactly the
      // events already created.
      block.SessionEventHandles[e].Store(handle);
      if (handle == nullptr) {
        WriteTraceLine("SessionList::AddNamedSession - cannot create event [%s], gle=%lu", name, GetLastError());
        result = 0;
        break;
      }
    }
    if (result == 0) {
      // A session without its events could never be served: undo it all.
      for (Handle64& handle : block.SessionEventHandles) {
        if (!handle.IsNull()) FreeHLLEvent(handle.As<HANDLE>());
      }
      // FreeBlock also zeroes the names and handles the failed attempt wrote.
      FreeBlock(block, slot);
      --SessionCount;
    }
  }
  WriteTraceLine("SessionList::AddNamedSession return bRet=%d", result);
  return result;
}

SessionBlock SessionList::GetSession(char letter) {
  SessionBlock copy;
  WriteTraceLine("SessionList::GetSession enter - SessionID [%c]", letter);
  char upper = letter;
  if (IsValidSession(&upper)) {
    WriteTraceLine("SessionList::GetSession - session is valid.");
    MutexGuard lock(kSessionListMutexName);
    // When the lock is not held the all-zero copy is returned, the same as for an invalid letter.
    if (lock.Held()) copy = Blocks[upper - 'A'];
  } else {
    WriteTraceLine("SessionList::GetSession - Session [%c] not valid!", upper);
  }
  WriteTraceLine("SessionList::GetSession return");
  return copy;
}

SessionBlock SessionList::GetSession(uint32_t processId) {
  SessionBlock copy;
  WriteTraceLine("SessionList::GetSession enter - pid [%x]", processId);
  {
    MutexGuard lock(kSessionListMutexName);
    // Process id 0 marks the free blocks; no session belongs to it.
    if (lock.Held() && processId != 0) {
      // Scans from 'A' and stops at the first match, so a process with several sessions gets its
      // lowest letter.
      for (int i = 0; i < kSessionCount; ++i) {
        WriteTraceLine("SessionList::GetSession - loop through sessions [%d]", i);
        if (Blocks[i].ProcessID == processId) {
          copy = Blocks[i];
          WriteTraceLine("SessionList::GetSession - session block (session [%c] matches) found for this pid",
                         copy.ShortName);
          break;
        }
      }
    }
    WriteTraceLine("SessionList::GetSession return");
  }
  return copy;
}

void SessionList::ReclaimSessionsOfProcess(uint32_t processId) {
  MutexGuard lock(kSessionListMutexName);
  // The lock and id tests are part of the loop condition, so a failed lock or id 0 skips the whole
  // scan.
  for (int i = 0; lock.Held() && processId != 0 && i < kSessionCount; ++i) {
    if (Blocks[i].InUse != 0 && Blocks[i].ProcessID == processId) ReclaimHeld(Blocks[i], i, SessionCount);
  }
}

void SessionList::ReclaimEndedSessions() {
  MutexGuard lock(kSessionListMutexName);
  for (int i = 0; lock.Held() && i < kSessionCount; ++i) {
    // Unlike ReclaimSessionsOfProcess, this checks each block's own process for liveness.
    ReclaimIfEndedHeld(Blocks[i], i, SessionCount);
  }
}

bool SessionList::RemoveSession(char letter) {
  WriteTraceLine("SessionList::RemoveSession enter - SessionID [%c]", letter);
  bool wasLast = false;
  char upper = letter;
  if (IsValidSession(&upper)) {
    WriteTraceLine("SessionList::RemoveSession - session is valid");
    MutexGuard lock(kSessionListMutexName);
    // Only a reference is taken here; the block is not read until the lock is known to be held.
    SessionBlock& block = Blocks[upper - 'A'];
    if (lock.Held() && block.InUse != 0) {
      // The handles belong to the registering process; anywhere else they
      // might name some unrelated object of ours.
      if (block.ProcessID == GetHLLProcessId()) {
        for (Handle64& handle : block.SessionEventHandles) FreeHLLEvent(handle.As<HANDLE>());
      }
      // FreeBlock zeroes the handles, so the other processes see no handle of the ended
      // registration.
      FreeBlock(block, upper - 'A');
      --SessionCount;
      WriteTraceLine("SessionList::RemoveSession - SessionCount is now [%d]", SessionCount);
      // Under the lock: another emulator may register a session right now,
      // and a flag cleared after the lock is gone could hide its session.
      if (SessionCount == 0) {
        AtomicStore(&Header()->jHLLAPILoaded, uint8_t{0});
        wasLast = true;
      }
    }
  }
  WriteTraceLine("SessionList::RemoveSession return");
  return wasLast;
}

// ---- tests of a letter (not locked) ----------------------------------------

bool SessionList::IsValidSession(char* letter) {
  if (letter == nullptr) return false;
  WriteTraceLine("SessionList::IsValidSession enter - Session [%c]", *letter);
  *letter = UpperSessionLetter(*letter);
  const bool valid = IsUpperSessionLetter(*letter);
  WriteTraceLine("SessionList::IsValidSession return - bRet=%d", valid ? 1 : 0);
  return valid;
}

bool SessionList::IsSessionAvailable(char* letter) {
  if (letter == nullptr) return false;
  WriteTraceLine("SessionList::IsSessionAvailable enter - Session [%c]", *letter);
  // IsValidSession has upper-cased the letter before it is used as an index, so the index is
  // 0..25.
  const bool available = IsValidSession(letter) && Blocks[*letter - 'A'].InUse == 0;
  WriteTraceLine("SessionList::IsSessionAvailable return - bRet=%d", available ? 1 : 0);
  return available;
}

uint8_t SessionList::IsSessionEstablished(char letter) {
  WriteTraceLine("SessionList::IsSessionEstablished enter - Session [%c]", letter);
  char upper = letter;
  // Returns the InUse byte itself: 1 while registered, 0 for a free slot or an invalid letter.
  const uint8_t established = IsValidSession(&upper) ? Blocks[upper - 'A'].InUse : 0;
  WriteTraceLine("SessionList::IsSessionEstablished return - bRet=%d", established);
  return established;
}

// ---- connections -----------------------------------------------------------

void SessionList::ConnectSessionPS(const char* name, char letter) {
  WriteTraceLine("SessionList::ConnectSessionPS enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  // Lower case is accepted here, unlike in the setters further down.
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0 && name != nullptr) {
    MutexGuard lock(kSessionListMutexName);
    SessionBlock& block = Blocks[slot];
    // The first application keeps the presentation space; the caller reads
    // the block afterwards to learn who holds it.
    if (lock.Held() && block.ConnectedPSName[0] == '\0') {
      CopyName(block.ConnectedPSName, sizeof(block.ConnectedPSName), name);
    }
  }
  WriteTraceLine("SessionList::ConnectSessionPS return");
}

void SessionList::DisconnectSessionPS(char letter) {
  WriteTraceLine("SessionList::DisconnectSessionPS enter - Session [%c]", letter);
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0) {
    MutexGuard lock(kSessionListMutexName);
    // Clears the holder whoever it is. ReleaseSessionWin, by contrast, releases only for the
    // holding name.
    if (lock.Held()) std::memset(Blocks[slot].ConnectedPSName, 0, sizeof(Blocks[slot].ConnectedPSName));
  }
  WriteTraceLine("SessionList::DisconnectSessionPS return");
}

void SessionList::ConnectSessionWin(const char* name, char letter) {
  WriteTraceLine("SessionList::ConnectSessionWin enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0 && name != nullptr) {
    MutexGuard lock(kSessionListMutexName);
    // Overwrites any holder. TakeSessionWin is the variant that refuses when another name holds
    // the session.
    if (lock.Held()) CopyName(Blocks[slot].ConnectedWinName, sizeof(Blocks[slot].ConnectedWinName), name);
  }
  WriteTraceLine("SessionList::ConnectSessionWin return");
}

void SessionList::DisconnectSessionWin(char letter) {
  WriteTraceLine("SessionList::DisconnectSessionWin enter - Session [%c]", letter);
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0) {
    MutexGuard lock(kSessionListMutexName);
    if (lock.Held()) std::memset(Blocks[slot].ConnectedWinName, 0, sizeof(Blocks[slot].ConnectedWinName));
  }
  WriteTraceLine("SessionList::DisconnectSessionWin return");
}

SessionList::WinTake SessionList::TakeSessionWin(const char* name, char letter) {
  WriteTraceLine("SessionList::TakeSessionWin enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  WinTake result = WinTake::kFailed;
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0 && IsUsableName(name)) {
    MutexGuard lock(kSessionListMutexName);
    SessionBlock& block = Blocks[slot];
    if (!lock.Held()) {
      // Nothing is taken without the lock.
    } else if (block.ConnectedWinName[0] == '\0') {
      CopyName(block.ConnectedWinName, sizeof(block.ConnectedWinName), name);
      result = WinTake::kTaken;
    } else {
      // Example: with "APP1" holding, a request from "APP1" gives kHeld and one from "APP2" gives
      // kRefused; only an empty field gives kTaken.
      result = SameName(block.ConnectedWinName, name) ? WinTake::kHeld : WinTake::kRefused;
    }
  }
  WriteTraceLine("SessionList::TakeSessionWin return - nRet=[%d]", static_cast<int>(result));
  return result;
}

void SessionList::ReleaseSessionWin(const char* name, char letter) {
  WriteTraceLine("SessionList::ReleaseSessionWin enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  const int slot = SlotOf(UpperSessionLetter(letter));
  if (slot >= 0 && IsUsableName(name)) {
    MutexGuard lock(kSessionListMutexName);
    SessionBlock& block = Blocks[slot];
    // A release by a name that does not hold the connection leaves the current holder in place.
    if (lock.Held() && SameName(block.ConnectedWinName, name)) {
      std::memset(block.ConnectedWinName, 0, sizeof(block.ConnectedWinName));
    }
  }
  WriteTraceLine("SessionList::ReleaseSessionWin return");
}

// ---- setters ---------------------------------------------------------------

void SessionList::SetCaller(const char* name, char letter) {
  WriteTraceLine("SessionList::SetCaller enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  // Writes even to an unregistered session; SetCallerOfRegistered is the variant that checks
  // InUse.
  RecordCaller(*this, name, letter, false, nullptr);
  WriteTraceLine("SessionList::SetCaller return");
}

void SessionList::CallerNameOf(char letter, char* out) const {
  const int slot = SlotOf(letter);
  std::memset(out, 0, kApplNameSize);
  // Copies one byte less than the field. The memset leaves the last byte zero, so `out` ends with
  // a NUL whatever the field holds.
  if (slot >= 0) std::memcpy(out, Blocks[slot].CallerName, kApplNameSize - 1);
}

SessionBlock SessionList::SetCallerOfRegistered(const char* name, char letter) {
  WriteTraceLine("SessionList::SetCaller enter - Session [%c], Name=[%.28s]", letter, Printable(name));
  SessionBlock copy;
  const int slot = SlotOf(letter);
  if (slot >= 0 && name != nullptr) {
    // CallerName is written only under the session mutex, which the caller
    // holds: when it names the caller already there is nothing to write and
    // no lock to take. The rest of the block changes under the list lock
    // alone, at a registration or a removal; a copy read while one runs is
    // of a session that is going, and its round trip ends with 9.
    const SessionBlock seen(Blocks[slot]);
    if (seen.InUse != 0 && SameName(seen.CallerName, name)) {
      copy = seen;
    } else {
      // Takes the lock and, for a registered session only, writes the name and fills `copy`. An
      // unregistered session leaves `copy` all zero.
      RecordCaller(*this, name, letter, true, &copy);
    }
  }
  WriteTraceLine("SessionList::SetCaller return");
  return copy;
}

void SessionList::SetNativeThreadHandle(char letter, HANDLE thread) {
  WriteTraceLine("SessionList::SetNativeThreadHandle enter - Session [%c]", letter);
  const int slot = SlotOf(letter);
  if (slot >= 0) {
    MutexGuard lock(kSessionListMutexName);
    // Stores the raw value. The handle means something only in the registering process.
    if (lock.Held()) Blocks[slot].NativeThreadHandle.Store(thread);
  }
  WriteTraceLine("SessionList::SetNativeThreadHandle return");
}

void SessionList::SetInhibitedStatus(char letter, uint8_t status) {
  WriteTraceLine("SessionList::SetInhibitedStatus enter - Session [%c]", letter);
  const int slot = SlotOf(letter);
  if (slot >= 0) {
    MutexGuard lock(kSessionListMutexName);
    if (lock.Held()) Blocks[slot].InhibitedStatus = status;
  }
  WriteTraceLine("SessionList::SetInhibitedStatus return");
}

void SessionList::SetWindowTitle(char letter, const char* title) {
  WriteTraceLine("SessionList::SetWindowTitle enter - Session [%c] Title=[%s]", letter, Printable(title));
  const int slot = SlotOf(letter);
  if (slot >= 0 && title != nullptr) {
    MutexGuard lock(kSessionListMutexName);
    // Example: a 200-character title keeps its first 127 characters and a NUL in the 128-byte
    // field.
    if (lock.Held()) CopyName(Blocks[slot].WindowTitle, kWindowTitleSize, title);
  }
  WriteTraceLine("SessionList::SetWindowTitle return");
}

void SessionList::SetWindowHandle(char letter, HWND window) {
  WriteTraceLine("SessionList::SetWindowHandle enter - Session [%c]", letter);
  const int slot = SlotOf(letter);
  if (slot >= 0) {
    MutexGuard lock(kSessionListMutexName);
    if (lock.Held()) Blocks[slot].WindowHandle.Store(window);
  }
  WriteTraceLine("SessionList::SetWindowHandle return");
}

// ---- notification lists ----------------------------------------------------

int SessionList::AddToHostNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::AddToHostNotificationList enter - Session [%c]", letter);
  // The index returned is the entry's position in the session's host list.
  const int result = AddToList(*this, letter, application, &SessionBlock::HostNotificationList,
                               &SessionBlock::HostNotificationCount);
  WriteTraceLine("SessionList::AddToHostNotificationList return - nRet=[%d]", result);
  return result;
}

int SessionList::AddToCloseNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::AddToCloseNotificationList enter - Session [%c]", letter);
  const int result = AddToList(*this, letter, application, &SessionBlock::CloseNotificationList,
                               &SessionBlock::CloseNotificationCount);
  WriteTraceLine("SessionList::AddToCloseNotificationList return - nRet=[%d]", result);
  return result;
}

int SessionList::AddToKeyNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::AddToKeyNotificationList enter - Session [%c]", letter);
  const int result = AddToList(*this, letter, application, &SessionBlock::KeyNotificationList,
                               &SessionBlock::KeyNotificationCount);
  WriteTraceLine("SessionList::AddToKeyNotificationList return - nRet=[%d]", result);
  return result;
}

void SessionList::RemoveFromHostNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::RemoveFromHostNotificationList enter - Session [%c]", letter);
  // Does nothing when the name is not listed. Later entries move down to keep their order.
  RemoveFromList(*this, letter, application, &SessionBlock::HostNotificationList,
                 &SessionBlock::HostNotificationCount);
  WriteTraceLine("SessionList::RemoveFromHostNotificationList return");
}

void SessionList::RemoveFromCloseNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::RemoveFromCloseNotificationList enter - Session [%c]", letter);
  RemoveFromList(*this, letter, application, &SessionBlock::CloseNotificationList,
                 &SessionBlock::CloseNotificationCount);
  WriteTraceLine("SessionList::RemoveFromCloseNotificationList return");
}

void SessionList::RemoveFromKeyNotificationList(char letter, const ApplicationBlock* application) {
  WriteTraceLine("SessionList::RemoveFromKeyNotificationList enter - Session [%c]", letter);
  RemoveFromList(*this, letter, application, &SessionBlock::KeyNotificationList,
                 &SessionBlock::KeyNotificationCount);
  WriteTraceLine("SessionList::RemoveFromKeyNotificationList return");
}

void SessionList::ForgetApplication(const char* blockName) {
  WriteTraceLine("SessionList::ForgetApplication enter - Name=[%.28s]", Printable(blockName));
  if (IsUsableName(blockName)) {
    MutexGuard lock(kSessionListMutexName);
    if (lock.Held()) {
      // Covers free blocks too. Their lists and names are zero, so nothing in them matches.
      for (SessionBlock& block : Blocks) {
        RemoveFromListHeld(block.HostNotificationList, block.HostNotificationCount, blockName);
        RemoveFromListHeld(block.CloseNotificationList, block.CloseNotificationCount, blockName);
        RemoveFromListHeld(block.KeyNotificationList, block.KeyNotificationCount, blockName);
        // Only the connection held by this name is cleared; a connection held by another
        // application stays.
        if (SameName(block.ConnectedPSName, blockName)) {
          std::memset(block.ConnectedPSName, 0, sizeof(block.ConnectedPSName));
        }
        if (SameName(block.ConnectedWinName, blockName)) {
          std::memset(block.ConnectedWinName, 0, sizeof(block.ConnectedWinName));
        }
      }
    }
  }
  WriteTraceLine("SessionList::ForgetApplication return");
}
