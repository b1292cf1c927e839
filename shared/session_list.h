// The system-wide registry of the emulator's host sessions: one fixed block
// per session letter A to Z in the named mapping "SESS_LIST_FILE". Every
// process of both builds reads and writes the same bytes, so the layout is
// pinned below field by field.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/handle64.h"
#include "shared/object_names.h"
#include "shared/process_state.h"

struct ApplicationBlock;

constexpr int kNotificationListSize = 26;   // entries of each notification list
constexpr uint32_t kWindowTitleSize = 128;  // WindowTitle holds at most 127 characters and a NUL

// One session. Index and ShortName never change after the table is built.
// Everything else is written under "QELSESSLIST_MTX" (SessionList's locked
// operations); InUse is also read without the lock by the availability tests.
// WindowHandle is valid in every process; NativeThreadHandle and the seven
// SessionEventHandles belong to the emulator process that registered the
// session (ProcessID) and mean nothing elsewhere: other processes open the
// events by name.
struct SessionBlock {
  uint32_t ProcessID;  // the registering emulator process; 0 when free
  uint8_t InUse;       // 1 while registered
  uint8_t Pad5[3];
  uint32_t Index;  // letter - 'A'
  char ShortName;  // 'A'..'Z'
  uint8_t Reserved13[9];
  char WindowTitle[kWindowTitleSize];
  uint8_t Pad150[2];
  Handle64 WindowHandle;
  Handle64 NativeThreadHandle;
  char ConnectedPSName[kApplNameSize];   // BlockName of the application holding the presentation space
  char ConnectedWinName[kApplNameSize];  // BlockName of the application connected for window services
  char CallerName[kApplNameSize];        // BlockName whose request is being handed to the emulator
  uint8_t Pad252[4];
  Handle64 SessionEventHandles[kSessionEventCount];  // HLL, PS, OIA, BOTH, WAIT, CLOSE, KEY
  char HLLEventName[kHLLEventNameSize];
  char SessionEventNames[kSessionEventCount - 1][kSessionEventNameSize];  // PS, OIA, BOTH, WAIT, CLOSE, KEY
  char CloseNotificationList[kNotificationListSize][kApplNameSize];
  uint8_t Pad1225[3];
  int32_t CloseNotificationCount;
  char KeyNotificationList[kNotificationListSize][kApplNameSize];
  int32_t KeyNotificationCount;
  char HostNotificationList[kNotificationListSize][kApplNameSize];
  int32_t HostNotificationCount;
  uint8_t InhibitedStatus;
  uint8_t Pad2697[7];

  // An all-zero block: what a lookup that finds nothing hands out.
  SessionBlock();
  SessionBlock(const SessionBlock& other);
  // Copies all 2704 bytes.
  SessionBlock& operator=(const SessionBlock& other);
  // Takes ProcessID, InUse, the reserved bytes and the three names from the
  // template; Index, ShortName and everything else keep their values.
  void ImitateSession(const SessionBlock& templ);
};

static_assert(sizeof(SessionBlock) == 2704);
static_assert(offsetof(SessionBlock, ProcessID) == 0);
static_assert(offsetof(SessionBlock, InUse) == 4);
static_assert(offsetof(SessionBlock, Index) == 8);
static_assert(offsetof(SessionBlock, ShortName) == 12);
static_assert(offsetof(SessionBlock, Reserved13) == 13);
static_assert(offsetof(SessionBlock, WindowTitle) == 22);
static_assert(offsetof(SessionBlock, WindowHandle) == 152);
static_assert(offsetof(SessionBlock, NativeThreadHandle) == 160);
static_assert(offsetof(SessionBlock, ConnectedPSName) == 168);
static_assert(offsetof(SessionBlock, ConnectedWinName) == 196);
static_assert(offsetof(SessionBlock, CallerName) == 224);
static_assert(offsetof(SessionBlock, SessionEventHandles) == 256);
static_assert(offsetof(SessionBlock, HLLEventName) == 312);
static_assert(offsetof(SessionBlock, SessionEventNames) == 329);
static_assert(offsetof(SessionBlock, SessionEventNames) + 1 * kSessionEventNameSize == 357);
static_assert(offsetof(SessionBlock, SessionEventNames) + 5 * kSessionEventNameSize == 469);
static_assert(offsetof(SessionBlock, CloseNotificationList) == 497);
static_assert(offsetof(SessionBlock, CloseNotificationCount) == 1228);
static_assert(offsetof(SessionBlock, KeyNotificationList) == 1232);
static_assert(offsetof(SessionBlock, KeyNotificationCount) == 1960);
static_assert(offsetof(SessionBlock, HostNotificationList) == 1964);
static_assert(offsetof(SessionBlock, HostNotificationCount) == 2692);
static_assert(offsetof(SessionBlock, InhibitedStatus) == 2696);
static_assert(std::is_standard_layout_v<SessionBlock>);

// The name of one of the session's seven events; its handle, which is valid
// only in the registering process.
inline const char* SessionEventName(const SessionBlock& session, SessionEvent event) {
  if (event == SessionEvent::HLL) return session.HLLEventName;
  return session.SessionEventNames[static_cast<int>(event) - 1];
}
inline HANDLE SessionEventHandle(const SessionBlock& session, SessionEvent event) {
  return session.SessionEventHandles[static_cast<int>(event)].As<HANDLE>();
}

// The entries in use of a notification list by its count: a count read from
// shared memory is trusted only within the list's bounds.
inline int UsedListEntries(int32_t count) {
  return count < 0 ? 0 : (count > kNotificationListSize ? kNotificationListSize : count);
}

// The table. Built once by the first process (constructor on the fresh
// mapping); the block of letter L lies at 16 + (L - 'A') x 2704.
// Never changes after construction: ListMutex and each block's Index and
// ShortName. SessionCount and the blocks are guarded by "QELSESSLIST_MTX".
// ListMutex is the constructing process's own handle of that mutex; no other
// process uses or closes it (each holds its own, see process_life.cpp).
//
// Letters: the operations that accept lower case upper-case a..z first; every
// operation then works only on 'A'..'Z' and does nothing (or returns its
// "none" result) for any other byte. A locked operation whose lock fails does
// nothing and returns its "none" result too.
class SessionList {
 public:
  SessionList();
  // Only traces: each process closes its own handle of the list mutex.
  ~SessionList();
  SessionList(const SessionList&) = delete;
  SessionList& operator=(const SessionList&) = delete;

  HANDLE ListMutexHandle() const { return ListMutex.As<HANDLE>(); }

  // Not locked. The first free letter from 'A', or 0 when all 26 are in use.
  char FindAvailableName();
  // 1 when the session was registered with its seven events; 0 when the letter
  // is invalid or in use, or an event could not be created (then nothing of
  // the registration is left).
  int AddNamedSession(const SessionBlock& templ, char letter);
  // Frees every registered block carrying this process id, closing none of
  // its handles. Called at attach with the attaching process's own id: a
  // registration carrying it then can only be a dead emulator's.
  void ReclaimSessionsOfProcess(uint32_t processId);
  // Frees every registration whose emulator process has ended, so that its
  // letters count as available again.
  void ReclaimEndedSessions();
  // A copy of the letter's block (free or not); all zero for an invalid letter.
  SessionBlock GetSession(char letter);
  // A copy of the lowest block registered by this process; all zero when none.
  SessionBlock GetSession(uint32_t processId);
  // Closes the registering process's event handles (only in that process) and
  // returns the block to free. A free letter is left alone. True when that
  // was the last session: the header's jHLLAPILoaded is then cleared.
  bool RemoveSession(char letter);

  // Not locked. Upper-case the caller's letter in place.
  static bool IsValidSession(char* letter);
  bool IsSessionAvailable(char* letter);
  uint8_t IsSessionEstablished(char letter);

  // name: an application's BlockName (at most 28 bytes, NUL-terminated within them).
  void ConnectSessionPS(const char* name, char letter);
  void DisconnectSessionPS(char letter);
  void ConnectSessionWin(const char* name, char letter);
  void DisconnectSessionWin(char letter);
  // Window services serve one application per session at a time: under one
  // hold of the lock the name takes the connection when nobody holds it and
  // keeps it when it holds it already, so two applications cannot both
  // test and take. kFailed (bad letter or name, no lock) changes nothing.
  enum class WinTake { kFailed, kRefused, kTaken, kHeld };
  WinTake TakeSessionWin(const char* name, char letter);
  // Gives the connection up only when it is the name's.
  void ReleaseSessionWin(const char* name, char letter);

  // Upper-case letters only.
  void SetCaller(const char* name, char letter);
  // SetCaller for a registered session, and the block as it then stands,
  // under one hold of the lock; an unregistered one is left alone and comes
  // back empty. For the caller that holds the session's mutex: when the
  // session names it already, nothing is written and the lock is not taken.
  SessionBlock SetCallerOfRegistered(const char* name, char letter);
  // The caller's name as SetCaller left it, read without the lock: a caller
  // names itself only while it holds the session mutex, and keeps that until
  // its answer has come, so the session's server reads a settled name.
  // `out` gets kApplNameSize bytes, NUL-terminated; empty for a bad letter.
  void CallerNameOf(char letter, char* out) const;
  void SetNativeThreadHandle(char letter, HANDLE thread);
  void SetInhibitedStatus(char letter, uint8_t status);
  // A longer title is cut to 127 characters.
  void SetWindowTitle(char letter, const char* title);
  void SetWindowHandle(char letter, HWND window);

  // Upper-case letters only. Add returns the entry's index 0..25 (the present
  // one when the name is listed already), or -1 when the list is full or the
  // application has no name.
  int AddToHostNotificationList(char letter, const ApplicationBlock* application);
  int AddToCloseNotificationList(char letter, const ApplicationBlock* application);
  int AddToKeyNotificationList(char letter, const ApplicationBlock* application);
  void RemoveFromHostNotificationList(char letter, const ApplicationBlock* application);
  void RemoveFromCloseNotificationList(char letter, const ApplicationBlock* application);
  void RemoveFromKeyNotificationList(char letter, const ApplicationBlock* application);

  // Under one hold of the lock: removes the name from the host, close and key
  // lists of all 26 sessions and clears ConnectedPSName and ConnectedWinName
  // wherever they hold it. Used when the block of a process that ended
  // without detaching is reclaimed.
  void ForgetApplication(const char* blockName);

  // The layout.
  Handle64 ListMutex;
  int32_t SessionCount;
  uint8_t Pad12[4];
  SessionBlock Blocks[kSessionCount];
};

static_assert(sizeof(SessionList) == 70320);
static_assert(offsetof(SessionList, ListMutex) == 0);
static_assert(offsetof(SessionList, SessionCount) == 8);
static_assert(offsetof(SessionList, Blocks) == 16);
static_assert(std::is_standard_layout_v<SessionList>);
