// The thin operating-system layer: the only place that calls the kernel and
// user-interface services. Every event operation writes a trace line; a wait
// on one event flushes the trace first, since the thread may block for good.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "shared/guarded_call.h"

// ---- named mutexes -------------------------------------------------------

// Creates the named mutex (not owned, default security) or opens the existing
// one; *existed (when given) tells which.
HANDLE CreateHLLMutex(const char* name, bool* existed = nullptr);

// Opens the mutex by name and waits for it. Returns the opened handle, or null
// when the mutex could not be opened or the wait failed or timed out: the
// caller then holds nothing. An abandoned mutex (its owner died holding it)
// counts as acquired and is traced.
HANDLE LockHLLMutex(const char* name, uint32_t timeoutMs);

// Releases the mutex, then closes the handle. A null handle is ignored.
void UnlockHLLMutex(HANDLE handle);

void CloseHLLHandle(HANDLE handle);

// Every process keeps a handle of each named mutex that the library locks,
// from attach to detach. A lock of one of those names waits on the kept
// handle instead of opening the mutex again: the same kernel object, without
// two more round trips to the kernel for each lock.
void KeepHLLMutexHandle(const char* name, HANDLE handle);
void ForgetKeptHLLMutexHandles();

// Holds one named mutex for a scope, or nothing when the lock failed. Every
// locked table operation checks Held() and fails rather than work unlocked.
// A fault that ends a guarded call around the scope lets the mutex go too.
class MutexGuard {
 public:
  explicit MutexGuard(const char* name, uint32_t timeoutMs = INFINITE);
  ~MutexGuard();
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

  bool Held() const { return handle_ != nullptr; }

 private:
  void Unlock();

  HANDLE handle_ = nullptr;
  bool kept_ = false;  // the process's kept handle: released, never closed here
  FaultRelease release_;
};

// ---- process-local locks -------------------------------------------------

// A critical section: re-entrant for its owner thread, never shared with
// another process. Built by a static initialiser before DllMain runs.
class HLLCriticalSection {
 public:
  HLLCriticalSection();
  ~HLLCriticalSection();
  HLLCriticalSection(const HLLCriticalSection&) = delete;
  HLLCriticalSection& operator=(const HLLCriticalSection&) = delete;

  void Enter();
  void Leave();

 private:
  CRITICAL_SECTION section_;
};

// Holds an HLLCriticalSection for a scope.
class HLLSectionGuard {
 public:
  explicit HLLSectionGuard(HLLCriticalSection& section) : section_(section) { section_.Enter(); }
  ~HLLSectionGuard() { section_.Leave(); }
  HLLSectionGuard(const HLLSectionGuard&) = delete;
  HLLSectionGuard& operator=(const HLLSectionGuard&) = delete;

 private:
  HLLCriticalSection& section_;
};

// ---- memory a 4-byte address field can hold ------------------------------

// Committed, zero-filled read/write memory of `size` bytes whose every byte
// lies below 4 GiB, so that a caller's 32-bit field can carry its address in
// either build. Null when no such range is free.
void* AllocateHLLLowMemory(uint32_t size);
// Gives back memory of AllocateHLLLowMemory; null is ignored.
void FreeHLLLowMemory(void* memory);

// ---- named events (each operation writes one trace line) -----------------

HANDLE CreateHLLEvent(uint8_t manualReset, const char* name);
HANDLE GetHLLEvent(const char* name);
DWORD AwaitHLLEvent(HANDLE handle, uint32_t timeoutMs);
DWORD AwaitMultipleHLLEvents(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t timeoutMs);
void TriggerHLLEvent(HANDLE handle);
void ResetHLLEvent(HANDLE handle);
void FreeHLLEvent(HANDLE handle);

// ---- page-file mappings --------------------------------------------------

// Creates a named page-file mapping of the given size, or opens the existing one.
HANDLE CreateHLLMapping(uint32_t size, const char* name);

// Opens the mapping by name when *slot holds no handle (storing the handle in
// the slot), then maps a read/write view of all of it. Null on failure.
void* MapHLLMapping(HANDLE* slot, const char* name);

// Unmaps *view and closes *slot; both are cleared.
void UnmapHLLMapping(void** view, HANDLE* slot);

// ---- messages, ids, atoms ------------------------------------------------

uint32_t RegisterHLLMessage(const char* name);
uint32_t GetHLLProcessId();
uint32_t GetHLLThreadId();
uint32_t GetHLLTickCount();
bool PostHLLMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
bool PostHLLThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
uint16_t AddHLLAtom(const char* name);
// Writes at most capacity - 1 characters and a NUL; returns the length (0: no such atom).
uint32_t GetHLLAtomName(uint16_t atom, char* buffer, uint32_t capacity);
void DeleteHLLAtom(uint16_t atom);

// A handle to wait on for the process's end; null when it cannot be opened.
HANDLE OpenHLLProcessForWait(uint32_t processId);

// ---- thread messages and thread ends -------------------------------------

// Gives the calling thread its message queue, so that messages posted to it
// from now on are kept even before its first GetHLLThreadMessage.
void CreateHLLMessageQueue();
// Waits for the next message of the calling thread (any window, any id).
// Returns GetMessageA's answer: > 0 a message, 0 WM_QUIT, -1 an error.
int GetHLLThreadMessage(uint32_t* message, WPARAM* wParam, LPARAM* lParam);
// A handle to wait on for the thread's end (also signalled when its process
// ends); null when it cannot be opened.
HANDLE OpenHLLThreadForWait(uint32_t threadId);
// The id of the thread behind a handle; 0 when it cannot be had.
uint32_t GetHLLThreadIdOf(HANDLE thread);
// True when the thread (or process) behind the handle has ended within the
// time; also for a null handle or one that cannot be waited on.
bool AwaitHLLThreadEnd(HANDLE thread, uint32_t timeoutMs);

enum class HLLReplyWait { kReplied, kTimedOut, kPeerEnded, kFailed };
// Waits up to `sliceMs` for the reply event, or for the peer process (may be
// null) to end. No trace line: the caller writes one before its first slice.
HLLReplyWait WaitHLLReply(HANDLE reply, HANDLE peerProcess, uint32_t sliceMs);

// True while a process with this id is running. Blocks of a process that ended
// without detaching are reclaimed on this test.
bool IsHLLProcessAlive(uint32_t processId);

// ---- windows -------------------------------------------------------------

HWND FindHLLWindow(const char* className, const char* title);
bool IsHLLWindow(HWND window);
bool IsHLLWindowZoomed(HWND window);
bool IsHLLWindowIconic(HWND window);
bool SetHLLWindowShowCmd(HWND window, uint32_t showCmd);
HWND GetHLLForegroundWindow();
bool SetHLLForegroundWindow(HWND window);
HWND GetHLLActiveWindow();
HWND GetHLLRelatedWindow(HWND window, uint32_t relation);
void SetHLLActiveWindow(HWND window);
void SetHLLFocus(HWND window);
bool SetHLLWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, uint32_t flags);
bool BringHLLWindowToTop(HWND window);
// The id of the process that owns the window; 0 when it is no window.
uint32_t GetHLLWindowProcessId(HWND window);
// Writes at most capacity - 1 characters and a NUL; returns the length.
uint32_t GetHLLWindowText(HWND window, char* buffer, uint32_t capacity);

// ---- the rest ------------------------------------------------------------

void HLLSleep(uint32_t milliseconds);
void HLLBeep();
// The warning box; blocks the calling thread until the user closes it.
void ShowHLLError(const char* text);
// A message box without owner with the given caption and style.
void ShowHLLMessage(const char* text, const char* caption, uint32_t style);
HANDLE CreateHLLThread(LPTHREAD_START_ROUTINE procedure, void* argument);
// A thread that waits for ResumeHLLThread before it runs; its id in *id.
HANDLE CreateHLLSuspendedThread(LPTHREAD_START_ROUTINE procedure, void* argument, uint32_t* id);
bool ResumeHLLThread(HANDLE thread);
bool TerminateHLLThread(HANDLE thread, uint32_t exitCode);
// A reference of the library's own module for a thread that may outlive the
// caller's hold on the library; null when it cannot be had. The thread ends
// with ExitHLLThreadReleasing, so the code it runs stays mapped until then.
HMODULE HoldHLLModule();
// Gives a hold back without ending the thread (a thread that never started).
void ReleaseHLLModule(HMODULE module);
[[noreturn]] void ExitHLLThreadReleasing(HMODULE module, uint32_t exitCode);
uint32_t GetHLLCodePage();

// Text between the ANSI code page of the process and UTF-16.
std::u16string AnsiToUtf16(const char* text, size_t length);
std::string Utf16ToAnsi(const char16_t* text, size_t length);

// A private copy of an environment variable's value; false when it is not set.
bool GetHLLEnvironment(const char* name, std::string* value);
// The first character of an environment variable's value, read with nothing
// that throws; false when it is not set, is empty, or is too long to read
// without the heap and no memory can be had.
bool GetHLLEnvironmentInitial(const char* name, char* initial);

// ---- the registry, outside libraries, dialogs -----------------------------

// Opens a key under HKEY_LOCAL_MACHINE for reading only, in the registry's
// 64-bit view in both builds: a 32-bit program reads the key a 64-bit one
// reads, not its own redirected copy. Null when it cannot be opened.
HKEY OpenHLLMachineKeyForReading(const char* path);
// The start of one value's data, whatever its type: at most `capacity`
// bytes, also of longer data; *size receives the bytes written (only those
// hold the value). False when the value is missing or cannot be read.
bool ReadHLLRegistryValueStart(HKEY key, const char* name, void* data, uint32_t capacity, uint32_t* size);
void CloseHLLRegistryKey(HKEY key);

// Loads a library by its file name from the application's folder or the
// system folder only: never from the current folder or the PATH, where a
// planted file of that name would be taken instead. Null when it is in neither.
HMODULE LoadHLLLibraryFromTrustedFolders(const char* fileName);
FARPROC FindHLLLibraryEntry(HMODULE module, const char* name);

// Runs the modal dialog of the module's resource on the calling thread; the
// dialog's result, or -1 when it could not be made.
intptr_t RunHLLDialog(HMODULE module, uint16_t resourceId, HWND owner, DLGPROC procedure, LPARAM parameter);
void EndHLLDialog(HWND dialog, intptr_t result);
HWND GetHLLDialogItem(HWND dialog, int id);
LRESULT SendHLLMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void SetHLLWindowText(HWND window, const char* text);
// The pointer a dialog procedure keeps with its own dialog (each open dialog has its own).
void SetHLLDialogData(HWND dialog, void* data);
void* GetHLLDialogData(HWND dialog);

// ---- fault seam for tests ------------------------------------------------

// The next `count` calls of LockHLLMutex in this process fail as if the
// mutex could not be opened. Only tests set it.
void FailNextHLLMutexLocks(int count);
// The next `count` calls of AllocateHLLLowMemory in this process fail.
void FailNextHLLLowMemory(int count);
