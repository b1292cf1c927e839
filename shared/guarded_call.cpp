#include "shared/guarded_call.h"

#include <windows.h>

#include <cstdlib>

// One guarded call on the stack of its thread; the thread's innermost one
// sits in the thread-local slot.
struct GuardFrame {
  void* jump[5];  // __builtin_setjmp's buffer
  GuardFrame* outer;
  FaultRelease* releases;  // armed in this frame, newest first
  volatile uint32_t code;
#if defined(__i386__)
  // The 32-bit build's chain of frame-based handlers: a handler that some
  // routine under the guard pushed is gone with its frame after the jump.
  void* exceptionList;
#endif
};

namespace {

constexpr size_t kPageBytes = 4096;

DWORD g_slot = TLS_OUT_OF_INDEXES;
void* g_handler = nullptr;

// Where a machine fault counts as the library's: its own image and the C
// runtime that its copies and fills run in.
struct CodeRange {
  uintptr_t begin;
  uintptr_t end;
};
constexpr int kMaxRanges = 3;
CodeRange g_ranges[kMaxRanges];
int g_rangeCount = 0;

void AddModuleRange(HMODULE module) {
  if (module == nullptr || g_rangeCount >= kMaxRanges) return;
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
  g_ranges[g_rangeCount++] = {begin, begin + nt->OptionalHeader.SizeOfImage};
}

bool InLibraryCode(const void* address) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  for (int i = 0; i < g_rangeCount; ++i)
    if (at >= g_ranges[i].begin && at < g_ranges[i].end) return true;
  return false;
}

// TlsGetValue clears the thread's last error; the handler must not change
// it for code that goes on after an exception that is not ours.
GuardFrame* CurrentFrame() {
  const DWORD error = GetLastError();
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(g_slot));
  SetLastError(error);
  return frame;
}

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  GuardFrame* frame = CurrentFrame();
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  const uint32_t code = record->ExceptionCode;
  const bool ours = IsPrivateCode(code) || (IsMachineFault(code) && InLibraryCode(record->ExceptionAddress));
  if (!ours) return EXCEPTION_CONTINUE_SEARCH;
  frame->code = code;
  // Each step leaves the list before it runs, so a fault inside one moves
  // on to the next instead of running it again.
  while (FaultRelease* release = frame->releases) {
    frame->releases = release->next_;
    release->frame_ = nullptr;
    release->next_ = nullptr;
    release->undo_(release->owner_);
  }
  __builtin_longjmp(frame->jump, 1);
}

// Steps still armed when a guard ends normally (a lock taken inside it and
// kept beyond it) belong to the guard around it from now on.
void HandOver(GuardFrame& frame) {
  FaultRelease* first = frame.releases;
  if (first == nullptr) return;
  FaultRelease* last = first;
  for (FaultRelease* r = first; r != nullptr; r = r->next_) {
    r->frame_ = frame.outer;
    last = r;
  }
  if (frame.outer != nullptr) {
    last->next_ = frame.outer->releases;
    frame.outer->releases = first;
  } else {
    for (FaultRelease* r = first; r != nullptr;) {
      FaultRelease* next = r->next_;
      r->next_ = nullptr;
      r = next;
    }
  }
  frame.releases = nullptr;
}

}  // namespace

uint32_t RunGuarded(void (*body)(void* context), void* context) {
  if (g_handler == nullptr) {
    body(context);
    return 0;
  }
  GuardFrame frame;
  frame.outer = CurrentFrame();
  frame.releases = nullptr;
  frame.code = 0;
#if defined(__i386__)
  frame.exceptionList = reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList;
#endif
  TlsSetValue(g_slot, &frame);
  if (__builtin_setjmp(frame.jump) == 0) {
    body(context);
    HandOver(frame);
    TlsSetValue(g_slot, frame.outer);
    return 0;
  }
#if defined(__i386__)
  reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList =
      static_cast<EXCEPTION_REGISTRATION_RECORD*>(frame.exceptionList);
#endif
  TlsSetValue(g_slot, frame.outer);
  return frame.code;
}

void RaiseHLLException(uint32_t code) {
  RaiseException(code, 0, 0, nullptr);
  // Only a handler that lets execution go on comes back here; ours never does.
  std::abort();
}

void ProbeWritable(void* bytes, size_t count) {
  auto* p = static_cast<uint8_t*>(bytes);
  auto touch = [](uint8_t* b) {
    uint8_t seen = __atomic_load_n(b, __ATOMIC_RELAXED);
    __atomic_compare_exchange_n(b, &seen, seen, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  };
  for (size_t i = 0; i < count; i = (i | (kPageBytes - 1)) + 1) touch(p + i);
  if (count > 0) touch(p + count - 1);
}

void ProbeReadable(const void* bytes, size_t count) {
  const auto* p = static_cast<const volatile uint8_t*>(bytes);
  for (size_t i = 0; i < count; i = (i | (kPageBytes - 1)) + 1) (void)p[i];
  if (count > 0) (void)p[count - 1];
}

void FaultRelease::Arm(Undo undo, void* owner) {
  if (g_handler == nullptr) return;
  GuardFrame* frame = CurrentFrame();
  if (frame == nullptr) return;
  undo_ = undo;
  owner_ = owner;
  frame_ = frame;
  next_ = frame->releases;
  frame->releases = this;
}

void FaultRelease::Disarm() {
  if (frame_ == nullptr) return;
  for (FaultRelease** link = &frame_->releases; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  frame_ = nullptr;
  next_ = nullptr;
}

void InstallGuardHandler() {
  if (g_handler != nullptr) return;
  g_slot = TlsAlloc();
  if (g_slot == TLS_OUT_OF_INDEXES) return;
  HMODULE own = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&GuardHandler), &own))
    AddModuleRange(own);
  AddModuleRange(GetModuleHandleA("msvcrt.dll"));
  AddModuleRange(GetModuleHandleA("ucrtbase.dll"));
  // First in line: a handler of the application's runtime that ends the
  // process on a fault must not see a fault that is ours.
  g_handler = AddVectoredExceptionHandler(1, GuardHandler);
  if (g_handler == nullptr) {
    TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
  }
}

void RemoveGuardHandler() {
  if (g_handler == nullptr) return;
  RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
  TlsFree(g_slot);
  g_slot = TLS_OUT_OF_INDEXES;
  g_rangeCount = 0;
}
