// Guarded calls: a piece of code whose exceptions come back as a code
// instead of ending the process. Part of the operating-system layer (it
// installs the process's exception handler and raises the library's own
// exception codes).
//
// The compiler offers no structured exception handling here, so one
// vectored exception handler of the process turns an exception into a jump
// back to the innermost guarded call of the faulting thread. It takes:
//   - the library's private codes (anything below 0x10000, raised with
//     RaiseHLLException: no system exception uses that range), wherever
//     they are raised;
//   - machine faults (every 0xC0000000-class code: 32-bit Wine under qemu
//     reports an access violation as an illegal instruction) raised in the
//     library's own code or in the C runtime it calls. A fault in any other
//     module (a window procedure of the application running inside a
//     message box of ours, a system routine that catches its own faults)
//     is left to that module's own handlers.
// Everything else (C++ exceptions, debugger output, ...) passes on as if no
// guard were there.
//
// A jump skips the destructors of the frames it leaves, so whatever holds a
// lock arms a FaultRelease: the handler runs its undo step before the jump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A code passed to RaiseHLLException: below this bound.
constexpr uint32_t kPrivateCodeLimit = 0x10000;

inline bool IsPrivateCode(uint32_t code) { return code != 0 && code < kPrivateCodeLimit; }
inline bool IsMachineFault(uint32_t code) { return (code & 0xF0000000u) == 0xC0000000u; }

// Runs body(context). Returns 0 when it ran to its end, else the exception
// code that ended it. Guards nest: an exception ends the innermost one.
// Without the process's handler (it could not be installed) the body runs
// unguarded.
uint32_t RunGuarded(void (*body)(void* context), void* context);

// The same for any callable: Guarded([&] { ... }).
template <typename F>
uint32_t Guarded(F&& body) {
  using Body = std::remove_reference_t<F>;
  return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); },
                    const_cast<void*>(static_cast<const void*>(&body)));
}

// RaiseException with the code, no flags, no arguments. Only inside a
// guarded call: unguarded, it ends the process as any unhandled exception.
[[noreturn]] void RaiseHLLException(uint32_t code);

// Touches the bytes as a write would (an atomic exchange of each probed
// byte with itself: a concurrent writer loses nothing), one byte on each
// page of the range: a range that cannot be written faults here, inside
// the caller's guard, before anything has been done with it.
void ProbeWritable(void* bytes, size_t count);
// The same for reading.
void ProbeReadable(const void* bytes, size_t count);

// An undo step (release a lock) that the handler runs when an exception
// ends the innermost guarded call while the step is armed. Arm and Disarm
// on the same thread, in nested order (a scope's lock).
class FaultRelease {
 public:
  using Undo = void (*)(void* owner);
  FaultRelease() = default;
  ~FaultRelease() { Disarm(); }
  FaultRelease(const FaultRelease&) = delete;
  FaultRelease& operator=(const FaultRelease&) = delete;

  // Does nothing outside a guarded call.
  void Arm(Undo undo, void* owner);
  void Disarm();

  // The guard's list; only guarded_call.cpp touches these.
  Undo undo_ = nullptr;
  void* owner_ = nullptr;
  FaultRelease* next_ = nullptr;  // armed before this one in the same frame
  struct GuardFrame* frame_ = nullptr;
};

// The process's handler: installed by a static initialiser before DllMain
// runs, removed after its process detach (see exports/process_statics.cpp),
// so no handler outlives the library's code.
void InstallGuardHandler();
void RemoveGuardHandler();
