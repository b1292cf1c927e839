/*
 * Implements CallEntry. In the 32-bit build it copies the arguments into 32-bit slots and hands
 * them to an assembly routine. That routine pushes them, calls the entry, and reports how far the
 * stack pointer rose during the call. In the 64-bit build it casts the entry to an ordinary
 * function taking count pointer-size arguments, so popped keeps its default of -1.
 */
#include "tests/client/stdcall_call.h"

#if BRINDLE_BITS == 32
// uint32_t PushAndCall(void* entry, const uint32_t* args, uint32_t count, uint32_t* popped), cdecl:
// pushes args[count-1] .. args[0], calls the entry, stores in *popped how far
// the stack pointer moved back up during the call, and restores it.
asm(".text\n"
    ".globl _PushAndCall\n"
    "_PushAndCall:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl 12(%ebp), %esi\n"
    "  movl 16(%ebp), %ecx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl %esp, %edi\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %edx\n"
    "  subl %edi, %edx\n"
    "  movl 20(%ebp), %ecx\n"
    "  movl %edx, (%ecx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");
// The asm defines _PushAndCall with a leading underscore, the usual 32-bit C name decoration, so
// this extern "C" declaration links to it. Inside, edi holds the stack pointer after the pushes,
// and edx is the stack pointer after the call minus that value. leal -12(%ebp) then puts the stack
// back to the saved registers, whatever the entry removed.
extern "C" uint32_t PushAndCall(void* entry, const uint32_t* args, uint32_t count, uint32_t* popped);
#endif

namespace client {

EntryCall CallEntry(FARPROC entry, const uintptr_t* args, size_t count) {
  EntryCall call;
  void* address = reinterpret_cast<void*>(entry);
#if BRINDLE_BITS == 32
  // Slots past count stay zero, and the copy stops at kMaxEntrySlots so it never writes past the
  // array.
  uint32_t slots[kMaxEntrySlots] = {};
  for (size_t i = 0; i < count && i < kMaxEntrySlots; ++i) slots[i] = static_cast<uint32_t>(args[i]);
  uint32_t popped = 0;
  // The entry's eax is left untouched, so it comes back as PushAndCall's own result. For example,
  // three arguments given to a stdcall entry leave popped at 12, while a cdecl entry leaves it at
  // 0.
  call.result = PushAndCall(address, slots, static_cast<uint32_t>(count), &popped);
  call.popped = popped;
#else
  using S = uintptr_t;
  const S* a = args;
  // The 64-bit convention has the caller clean up, so a cast to a function of exactly count
  // uintptr_t parameters places each slot where the entry expects it. A count above eight matches
  // no case and leaves result at 0.
  switch (count) {
    case 0: call.result = reinterpret_cast<S (*)()>(address)(); break;
    case 1: call.result = reinterpret_cast<S (*)(S)>(address)(a[0]); break;
    case 2: call.result = reinterpret_cast<S (*)(S, S)>(address)(a[0], a[1]); break;
    case 3: call.result = reinterpret_cast<S (*)(S, S, S)>(address)(a[0], a[1], a[2]); break;
    case 4: call.result = reinterpret_cast<S (*)(S, S, S, S)>(address)(a[0], a[1], a[2], a[3]); break;
    case 5: call.result = reinterpret_cast<S (*)(S, S, S, S, S)>(address)(a[0], a[1], a[2], a[3], a[4]); break;
    case 6:
      call.result = reinterpret_cast<S (*)(S, S, S, S, S, S)>(address)(a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case 7:
      call.result =
          reinterpret_cast<S (*)(S, S, S, S, S, S, S)>(address)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
      break;
    case 8:
      call.result =
          reinterpret_cast<S (*)(S, S, S, S, S, S, S, S)>(address)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
  }
#endif
  return call;
}

}  // namespace client
