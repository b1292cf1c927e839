/*
 * Wraps the Windows calls the library needs (named mutexes, events, file mappings, messages,
 * atoms, windows, threads, code pages, environment) behind HLL-named functions, many of which
 * write a trace line. LockHLLMutex opens a mutex by name and waits on it, and UnlockHLLMutex
 * releases and closes it. MutexGuard first looks for a handle kept by KeepHLLMutexHandle and waits
 * on that directly, else falls back to LockHLLMutex; a taken lock arms a FaultRelease so that an
 * exception ending a guarded call still releases it. FailNextHLLMutexLocks and
 * FailNextHLLLowMemory stage failures of the next calls. AllocateHLLLowMemory returns memory whose
 * addresses fit in 32 bits in both builds.
 */
#include "shared/os_layer.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "shared/trace.h"

namespace {

// Staged failure counts: while positive, each lock attempt or low-memory allocation uses one up
// and fails.
std::atomic<int> g_failingLocks{0};
std::atomic<int> g_failingLowMemory{0};

// Written only by attach and detach (under the loader lock); read by locks.
struct KeptMutex {
  // A name of 32 characters or more is never kept; KeepHLLMutexHandle refuses it.
  char name[32];
  HANDLE handle;
};
constexpr int kKeptMutexes = 32;
KeptMutex g_keptMutexes[kKeptMutexes];
// Published with release only after the entry is written, and read with acquire, so a reader that
// sees the count sees the filled entry.
std::atomic<int> g_keptCount{0};

// A linear search by exact name; null means the caller must open the mutex by name instead.
HANDLE KeptHandleOf(const char* name) {
  const int count = g_keptCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (std::strcmp(g_keptMutexes[i].name, name) == 0) return g_keptMutexes[i].handle;
  return nullptr;
}

// Waits for a mutex; an abandoned one is ours. False when the wait failed.
bool WaitForMutex(HANDLE mutex, const char* name, uint32_t timeoutMs) {
  const DWORD result = WaitForSingleObject(mutex, timeoutMs);
  // WAIT_ABANDONED counts as success: the wait itself gave us ownership.
  if (result == WAIT_ABANDONED) {
    // The owner died holding it; the mutex is ours now and the data it guards
    // is whatever the owner left.
    WriteTraceLine("LockHLLMutex %s - abandoned by its owner, taken over", name);
    return true;
  }
  if (result != WAIT_OBJECT_0) {
    // WAIT_TIMEOUT and WAIT_FAILED both end here, and the caller does not own the mutex.
    WriteTraceLine("LockHLLMutex %s - wait failed (%lu), gle=%lu", name, result, GetLastError());
    return false;
  }
  return true;
}

// The load keeps a zero counter from being decremented. With a count of 2, the first two calls get
// 2 and then 1 from fetch_sub and fail, and the third reads 0 and passes.
bool StagedFailure(std::atomic<int>& failing) { return failing.load() > 0 && failing.fetch_sub(1) > 0; }

bool StagedLockFailure(const char* name) {
  if (!StagedFailure(g_failingLocks)) return false;
  WriteTraceLine("LockHLLMutex %s - cannot open (staged)", name);
  return true;
}

void* CommitHLLMemory(uintptr_t address, uint32_t size) {
  // A non-zero address asks for that exact place and gives null when any of it is taken; 0 lets
  // the system choose.
  return VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace

void KeepHLLMutexHandle(const char* name, HANDLE handle) {
  const int count = g_keptCount.load();
  // The table is left unchanged when full, for a null handle or for a name too long for its field;
  // that name is then locked by opening it.
  if (handle == nullptr || count >= kKeptMutexes || std::strlen(name) >= sizeof(g_keptMutexes[0].name)) return;
  std::strcpy(g_keptMutexes[count].name, name);
  g_keptMutexes[count].handle = handle;
  g_keptCount.store(count + 1, std::memory_order_release);
}

// Only the count is reset; the kept handles are not closed here.
void ForgetKeptHLLMutexHandles() { g_keptCount.store(0, std::memory_order_release); }

// A kept handle is waited on without being opened or closed; the staged failure check runs on this
// path too, so both paths fail alike. After a failed lock the guard holds no handle and arms
// nothing.
MutexGuard::MutexGuard(const char* name, uint32_t timeoutMs) {
  HANDLE kept = KeptHandleOf(name);
  if (kept == nullptr) {
    handle_ = LockHLLMutex(name, timeoutMs);
  } else if (!StagedLockFailure(name) && WaitForMutex(kept, name, timeoutMs)) {
    handle_ = kept;
    kept_ = true;
  }
  // Arm does nothing outside a guarded call; inside one, the handler calls Unlock before jumping
  // past this guard's destructor.
  if (handle_ != nullptr) release_.Arm([](void* self) { static_cast<MutexGuard*>(self)->Unlock(); }, this);
}

MutexGuard::~MutexGuard() {
  // Disarm comes first, so the handler cannot run Unlock a second time while the destructor is
  // releasing the lock.
  release_.Disarm();
  Unlock();
}

void MutexGuard::Unlock() {
  // The table owns a kept handle, so only its ownership is released; a handle from LockHLLMutex is
  // also closed.
  if (kept_) {
    ReleaseMutex(handle_);
  } else {
    UnlockHLLMutex(handle_);
  }
  handle_ = nullptr;
}

// Replaces any count still left rather than adding to it.
void FailNextHLLMutexLocks(int count) { g_failingLocks.store(count); }
void FailNextHLLLowMemory(int count) { g_failingLowMemory.store(count); }

void* AllocateHLLLowMemory(uint32_t size) {
  if (StagedFailure(g_failingLowMemory)) {
    WriteTraceLine("AllocateHLLLowMemory %u bytes - failed (staged)", size);
    return nullptr;
  }
  // Every address of a 32-bit process fits.
  if constexpr (sizeof(void*) == 4) return CommitHLLMemory(0, size);
  // A 64-bit process may be handed memory anywhere: walk the address space
  // from its bottom and take the first free range that ends below 4 GiB.
  constexpr uint64_t kLimit = 0x100000000ull;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uint64_t granularity = system.dwAllocationGranularity;
  // Starts at the lowest address a process may use and moves one region at a time.
  uint64_t address = reinterpret_cast<uintptr_t>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  // Stops once a range of this size would pass 4 GiB, or when VirtualQuery fails past the end of
  // the user address space.
  while (address + size <= kLimit &&
         VirtualQuery(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), &region, sizeof(region)) != 0) {
    const uint64_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    // Rounds up to the allocation granularity: with 0x10000, an address of 0x12345 gives 0x20000,
    // and 0x10000 stays as it is.
    const uint64_t start = (address + granularity - 1) & ~(granularity - 1);
    // The free region must hold the whole rounded range, and that range must end at or below 4
    // GiB.
    if (region.State == MEM_FREE && start + size <= end && start + size <= kLimit) {
      // Another thread may have taken the range since the query: then look on.
      if (void* memory = CommitHLLMemory(static_cast<uintptr_t>(start), size)) return memory;
    }
    // Moves on past this region whether it was free, too small or taken.
    address = end;
  }
  WriteTraceLine("AllocateHLLLowMemory %u bytes - no free range below 4 GiB", size);
  return nullptr;
}

void FreeHLLLowMemory(void* memory) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

HANDLE CreateHLLMutex(const char* name, bool* existed) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  // GetLastError is read straight after CreateMutexA; ERROR_ALREADY_EXISTS still returns a handle,
  // not owned, because the initial owner is FALSE.
  if (existed != nullptr) *existed = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return mutex;
}

HANDLE LockHLLMutex(const char* name, uint32_t timeoutMs) {
  if (StagedLockFailure(name)) return nullptr;
  // The mutex must already exist (CreateHLLMutex); a missing name fails with a trace line.
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
  if (mutex == nullptr) {
    WriteTraceLine("LockHLLMutex %s - cannot open, gle=%lu", name, GetLastError());
    return nullptr;
  }
  if (!WaitForMutex(mutex, name, timeoutMs)) {
    // A failed wait closes the handle it opened, so the caller gets null and holds nothing.
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

// For handles from LockHLLMutex only: release, then close.
void UnlockHLLMutex(HANDLE handle) {
  if (handle == nullptr) return;
  ReleaseMutex(handle);
  CloseHandle(handle);
}

void CloseHLLHandle(HANDLE handle) {
  if (handle != nullptr) CloseHandle(handle);
}

HLLCriticalSection::HLLCriticalSection() { InitializeCriticalSection(&section_); }
HLLCriticalSection::~HLLCriticalSection() { DeleteCriticalSection(&section_); }
void HLLCriticalSection::Enter() { EnterCriticalSection(&section_); }
void HLLCriticalSection::Leave() { LeaveCriticalSection(&section_); }

HANDLE CreateHLLEvent(uint8_t manualReset, const char* name) {
  // Created non-signalled; manualReset chooses a manual-reset or an auto-reset event.
  HANDLE event = CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, name);
  WriteTraceLine("CreateHLLEvent Name=%s Handle=" HLL_HANDLE_FMT, name, HLL_HANDLE_ARG(event));
  return event;
}

HANDLE GetHLLEvent(const char* name) {
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
  WriteTraceLine("GetHLLEvent Name=%s Handle=" HLL_HANDLE_FMT, name, HLL_HANDLE_ARG(event));
  return event;
}

DWORD AwaitHLLEvent(HANDLE handle, uint32_t timeoutMs) {
  WriteTraceLine("AwaitHLLEvent " HLL_HANDLE_FMT ", timeout %d", HLL_HANDLE_ARG(handle),
                 static_cast<int>(timeoutMs));
  // Flushed before a wait that may block for a long time, so the trace already shows the wait.
  FlushTrace();
  return WaitForSingleObject(handle, timeoutMs);
}

DWORD AwaitMultipleHLLEvents(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t timeoutMs) {
  WriteTraceLine("AwaitMultipleHLLEvents cnt=%d timeout=%d", static_cast<int>(count),
                 static_cast<int>(timeoutMs));
  return WaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, timeoutMs);
}

void TriggerHLLEvent(HANDLE handle) {
  WriteTraceLine("TriggerHLLEvent " HLL_HANDLE_FMT " to SIGNALLED", HLL_HANDLE_ARG(handle));
  SetEvent(handle);
}

void ResetHLLEvent(HANDLE handle) {
  WriteTraceLine("ResetHLLEvent " HLL_HANDLE_FMT " to NON-SIGNALLED", HLL_HANDLE_ARG(handle));
  ResetEvent(handle);
}

void FreeHLLEvent(HANDLE handle) {
  WriteTraceLine("FreeHLLEvent " HLL_HANDLE_FMT " (CloseHandle)", HLL_HANDLE_ARG(handle));
  if (handle != nullptr) CloseHandle(handle);
}

HANDLE CreateHLLMapping(uint32_t size, const char* name) {
  // Backed by the paging file; the high size word is 0, so a mapping is below 4 GiB.
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

void* MapHLLMapping(HANDLE* slot, const char* name) {
  // An open handle in the slot is reused; one is opened by name only when the slot is null. A size
  // of 0 maps the whole mapping.
  if (*slot == nullptr) *slot = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (*slot == nullptr) return nullptr;
  return MapViewOfFile(*slot, FILE_MAP_ALL_ACCESS, 0, 0, 0);
}

void UnmapHLLMapping(void** view, HANDLE* slot) {
  // Both are set to null, so a second call does nothing.
  if (*view != nullptr) UnmapViewOfFile(*view);
  *view = nullptr;
  if (*slot != nullptr) CloseHandle(*slot);
  *slot = nullptr;
}

uint32_t RegisterHLLMessage(const char* name) { return RegisterWindowMessageA(name); }
uint32_t GetHLLProcessId() { return GetCurrentProcessId(); }
uint32_t GetHLLThreadId() { return GetCurrentThreadId(); }
uint32_t GetHLLTickCount() { return GetTickCount(); }

bool PostHLLMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(window, message, wParam, lParam) != FALSE;
}

bool PostHLLThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageA(threadId, message, wParam, lParam) != FALSE;
}

uint16_t AddHLLAtom(const char* name) { return GlobalAddAtomA(name); }

uint32_t GetHLLAtomName(uint16_t atom, char* buffer, uint32_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  const UINT length = GlobalGetAtomNameA(atom, buffer, static_cast<int>(capacity));
  // GlobalGetAtomNameA returns the copied length without its NUL, or 0 on failure; with a capacity
  // of 8 and a length of 5 the NUL goes at index 5.
  buffer[length < capacity ? length : capacity - 1] = '\0';
  return length;
}

void DeleteHLLAtom(uint16_t atom) {
  if (atom != 0) GlobalDeleteAtom(atom);
}

HANDLE OpenHLLProcessForWait(uint32_t processId) {
  if (processId == 0) return nullptr;
  return OpenProcess(SYNCHRONIZE, FALSE, processId);
}

void CreateHLLMessageQueue() {
  MSG message;
  // Peeking creates the calling thread's message queue, so a message posted to this thread
  // afterwards is not lost.
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

int GetHLLThreadMessage(uint32_t* message, WPARAM* wParam, LPARAM* lParam) {
  MSG msg{};
  const BOOL result = GetMessageA(&msg, nullptr, 0, 0);
  *message = msg.message;
  *wParam = msg.wParam;
  *lParam = msg.lParam;
  // GetMessageA answers -1 on error, 0 for WM_QUIT and a positive value otherwise; these map to
  // -1, 0 and 1.
  return result > 0 ? 1 : (result == 0 ? 0 : -1);
}

HANDLE OpenHLLThreadForWait(uint32_t threadId) {
  if (threadId == 0) return nullptr;
  return OpenThread(SYNCHRONIZE, FALSE, threadId);
}

uint32_t GetHLLThreadIdOf(HANDLE thread) { return thread != nullptr ? GetThreadId(thread) : 0; }

bool AwaitHLLThreadEnd(HANDLE thread, uint32_t timeoutMs) {
  // A handle that cannot be waited on would never report an end.
  return thread == nullptr || WaitForSingleObject(thread, timeoutMs) != WAIT_TIMEOUT;
}

HLLReplyWait WaitHLLReply(HANDLE reply, HANDLE peerProcess, uint32_t sliceMs) {
  HANDLE handles[2] = {reply, peerProcess};
  // The reply comes first in the array, so when both are signalled WAIT_OBJECT_0 wins; with no
  // peer process only the reply is waited on.
  const DWORD result = WaitForMultipleObjects(peerProcess != nullptr ? 2 : 1, handles, FALSE, sliceMs);
  if (result == WAIT_OBJECT_0) return HLLReplyWait::kReplied;
  if (result == WAIT_OBJECT_0 + 1) {
    // The answer may have come just before the end.
    return WaitForSingleObject(reply, 0) == WAIT_OBJECT_0 ? HLLReplyWait::kReplied : HLLReplyWait::kPeerEnded;
  }
  if (result == WAIT_TIMEOUT) return HLLReplyWait::kTimedOut;
  return HLLReplyWait::kFailed;
}

bool IsHLLProcessAlive(uint32_t processId) {
  if (processId == 0) return false;
  // The calling process is alive without being opened.
  if (processId == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) {
    // Access denied means the process exists but belongs to someone else.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  // A process handle is signalled once the process ends, so a zero-timeout WAIT_TIMEOUT means it
  // is still running.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

HWND FindHLLWindow(const char* className, const char* title) { return FindWindowA(className, title); }
bool IsHLLWindow(HWND window) { return IsWindow(window) != FALSE; }
bool IsHLLWindowZoomed(HWND window) { return IsZoomed(window) != FALSE; }
bool IsHLLWindowIconic(HWND window) { return IsIconic(window) != FALSE; }

bool SetHLLWindowShowCmd(HWND window, uint32_t showCmd) {
  WINDOWPLACEMENT placement{};
  // GetWindowPlacement needs length set before the call.
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return false;
  placement.showCmd = showCmd;
  return SetWindowPlacement(window, &placement) != FALSE;
}

HWND GetHLLForegroundWindow() { return GetForegroundWindow(); }
bool SetHLLForegroundWindow(HWND window) { return SetForegroundWindow(window) != FALSE; }
HWND GetHLLActiveWindow() { return GetActiveWindow(); }
HWND GetHLLRelatedWindow(HWND window, uint32_t relation) { return GetWindow(window, relation); }
void SetHLLActiveWindow(HWND window) { SetActiveWindow(window); }
void SetHLLFocus(HWND window) { SetFocus(window); }

bool SetHLLWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, uint32_t flags) {
  return SetWindowPos(window, insertAfter, x, y, width, height, flags) != FALSE;
}

bool BringHLLWindowToTop(HWND window) { return BringWindowToTop(window) != FALSE; }

uint32_t GetHLLWindowProcessId(HWND window) {
  DWORD processId = 0;
  // GetWindowThreadProcessId answers 0 for a window that does not exist.
  if (window == nullptr || GetWindowThreadProcessId(window, &processId) == 0) return 0;
  return processId;
}

uint32_t GetHLLWindowText(HWND window, char* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = '\0';
  const int length = GetWindowTextA(window, buffer, static_cast<int>(capacity));
  // An empty title and a failed call both give 0.
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

void HLLSleep(uint32_t milliseconds) { Sleep(milliseconds); }
void HLLBeep() { MessageBeep(0xFFFFFFFF); }

void ShowHLLError(const char* text) {
  MessageBoxA(nullptr, text, "HLLAPI for QEL Bridge error!", MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

void ShowHLLMessage(const char* text, const char* caption, uint32_t style) {
  MessageBoxA(nullptr, text, caption, style);
}

HANDLE CreateHLLThread(LPTHREAD_START_ROUTINE procedure, void* argument) {
  return CreateThread(nullptr, 0, procedure, argument, 0, nullptr);
}

HANDLE CreateHLLSuspendedThread(LPTHREAD_START_ROUTINE procedure, void* argument, uint32_t* id) {
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, procedure, argument, CREATE_SUSPENDED, &threadId);
  *id = thread != nullptr ? threadId : 0;
  return thread;
}

// ResumeThread answers the previous suspend count, or (DWORD)-1 on failure.
bool ResumeHLLThread(HANDLE thread) { return ResumeThread(thread) != static_cast<DWORD>(-1); }

bool TerminateHLLThread(HANDLE thread, uint32_t exitCode) { return TerminateThread(thread, exitCode) != FALSE; }

HMODULE HoldHLLModule() {
  HMODULE module = nullptr;
  // Without the UNCHANGED_REFCOUNT flag this adds a reference to the library's own module, which
  // keeps it loaded until ReleaseHLLModule or ExitHLLThreadReleasing drops that reference.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&HoldHLLModule), &module))
    return nullptr;
  return module;
}

void ReleaseHLLModule(HMODULE module) {
  if (module != nullptr) FreeLibrary(module);
}

void ExitHLLThreadReleasing(HMODULE module, uint32_t exitCode) {
  // FreeLibraryAndExitThread does not return, so ExitThread runs only for a null module; the
  // thread never returns into code that may be unloaded.
  if (module != nullptr) FreeLibraryAndExitThread(module, exitCode);
  ExitThread(exitCode);
}

uint32_t GetHLLCodePage() { return GetACP(); }

std::u16string AnsiToUtf16(const char* text, size_t length) {
  if (text == nullptr || length == 0) return {};
  // The first call with no output buffer answers the number of UTF-16 units; length counts bytes
  // and takes no NUL, so none is added.
  const int needed = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<size_t>(needed), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), reinterpret_cast<wchar_t*>(wide.data()), needed);
  return wide;
}

std::string Utf16ToAnsi(const char16_t* text, size_t length) {
  if (text == nullptr || length == 0) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  // The same two-call sizing in the other direction: the first call answers the byte count.
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string ansi(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), ansi.data(), needed, nullptr, nullptr);
  return ansi;
}

bool GetHLLEnvironment(const char* name, std::string* value) {
  // With no buffer the answer is the size needed including the NUL, or 0 when the variable is not
  // set.
  const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
  if (needed == 0) return false;
  value->assign(needed, '\0');
  const DWORD length = GetEnvironmentVariableA(name, value->data(), needed);
  // A value that grew between the two calls answers its new size, at least needed, and reads as
  // not found.
  if (length == 0 || length >= needed) return false;
  value->resize(length);
  return true;
}

bool GetHLLEnvironmentInitial(const char* name, char* initial) {
  // Most values fit here. A longer one is read whole: a call with too small
  // a buffer answers only the size it needs (its NUL included).
  char small[64];
  const DWORD needed = GetEnvironmentVariableA(name, small, sizeof(small));
  if (needed == 0) return false;
  // When the value fit, the answer is its length without the NUL: "ABC" gives 3, below 64, and
  // initial becomes 'A'.
  if (needed < sizeof(small)) {
    *initial = small[0];
    return true;
  }
  // Nothrow allocation: a failure returns false instead of throwing.
  std::unique_ptr<char[]> whole(new (std::nothrow) char[needed]);
  if (!whole) return false;
  const DWORD length = GetEnvironmentVariableA(name, whole.get(), needed);
  if (length == 0 || length >= needed) return false;
  *initial = whole[0];
  return true;
}
