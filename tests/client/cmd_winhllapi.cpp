// The WinHLLAPI entries besides the record calls:
//   startup VERSION [null|wild]  WinHLLAPIStartup (808) with a 130-byte record
//                        (poisoned), a null or a wild one: result=, and for a
//                        record version=<its u16> text=<its text>
//   entry ORD [ARG...]   calls the entry with up to seven integer arguments
//                        (decimal or 0x hexadecimal; "win" the notification
//                        window): result=<the return register, unsigned>
//   popcheck             32-bit build: calls every WinHLLAPI entry and inner
//                        entry with harmless arguments through a thunk that
//                        reads the stack pointer around the call:
//                        pop<ORD>=<bytes the entry removed> args<ORD>=<bytes
//                        pushed>; the 64-bit build answers popcheck=none
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

#if defined(__i386__)
// MeasurePop(fn, args, count): pushes the `count` arguments (args[0] last,
// so it lies on top), calls fn, and answers how many bytes fn removed from
// the stack; the stack pointer is put back whatever fn did.
extern "C" uint32_t MeasurePop(void* fn, const uint32_t* args, uint32_t count);
asm(R"(
  .text
  .globl _MeasurePop
_MeasurePop:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %eax
  subl %edi, %eax
  movl 16(%ebp), %ecx
  leal (%eax,%ecx,4), %eax
  movl %edi, %esp
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");
#endif

constexpr int kMaxArgs = 7;

bool ParseArg(const std::string& token, uintptr_t* value) {
  if (token == "win") {
    *value = reinterpret_cast<uintptr_t>(NotifyWindow());
    return true;
  }
  long long parsed = 0;
  if (!ParseInt(token, &parsed)) return false;
  *value = static_cast<uintptr_t>(parsed);
  return true;
}

uintptr_t CallWith(FARPROC fn, const uintptr_t* a, size_t n) {
  using U = uintptr_t;
  void* p = reinterpret_cast<void*>(fn);
  switch (n) {
    case 0: return reinterpret_cast<U(WINAPI*)()>(p)();
    case 1: return reinterpret_cast<U(WINAPI*)(U)>(p)(a[0]);
    case 2: return reinterpret_cast<U(WINAPI*)(U, U)>(p)(a[0], a[1]);
    case 3: return reinterpret_cast<U(WINAPI*)(U, U, U)>(p)(a[0], a[1], a[2]);
    case 4: return reinterpret_cast<U(WINAPI*)(U, U, U, U)>(p)(a[0], a[1], a[2], a[3]);
    case 5: return reinterpret_cast<U(WINAPI*)(U, U, U, U, U)>(p)(a[0], a[1], a[2], a[3], a[4]);
    case 6: return reinterpret_cast<U(WINAPI*)(U, U, U, U, U, U)>(p)(a[0], a[1], a[2], a[3], a[4], a[5]);
    default: return reinterpret_cast<U(WINAPI*)(U, U, U, U, U, U, U)>(p)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
}

void EntryCommand(const Args& args, Reply& reply) {
  long long ordinal = 0;
  if (args.size() < 2 || args.size() > 2 + kMaxArgs || !ParseInt(args[1], &ordinal))
    return reply.Put("error", "usage: entry ORD [ARG...] (at most seven)");
  uintptr_t values[kMaxArgs] = {};
  for (size_t i = 2; i < args.size(); ++i)
    if (!ParseArg(args[i], &values[i - 2])) return reply.Put("error", "bad argument " + args[i]);
  FARPROC fn = Entry(static_cast<int>(ordinal));
  if (fn == nullptr) return reply.Put("error", "no entry " + args[1]);
  const uintptr_t result = CallWith(fn, values, args.size() - 2);
  reply.Put("result", std::to_string(static_cast<unsigned long long>(result)));
}

void Startup(const Args& args, Reply& reply) {
  long long version = 0;
  if (args.size() < 2 || args.size() > 3 || !ParseInt(args[1], &version))
    return reply.Put("error", "usage: startup VERSION [null|wild]");
  using StartupEntry = DWORD(WINAPI*)(WORD, void*);
  auto startup = EntryAs<StartupEntry>(808);
  if (startup == nullptr) return reply.Put("error", "no entry 808");
  const std::string kind = args.size() == 3 ? args[2] : "";
  GuardedBuffer record(130);
  void* pointer = record.Data();
  if (kind == "null") pointer = nullptr;
  if (kind == "wild")
    pointer = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  reply.Put("result", static_cast<long long>(startup(static_cast<WORD>(version), pointer)));
  if (kind == "wild") VirtualFree(pointer, 0, MEM_RELEASE);
  if (!kind.empty()) return;
  WORD offered;
  std::memcpy(&offered, record.Data(), sizeof(offered));
  reply.Put("version", static_cast<long long>(offered));
  const char* text = reinterpret_cast<const char*>(record.Data() + 2);
  reply.Put("text", std::string(text, strnlen(text, 128)));
  reply.Put("guards", record.GuardsOk() ? "ok" : "broken");
}

void PopCheck(const Args&, Reply& reply) {
#if defined(__i386__)
  // Cells the record entries may read and write; function 0 asks nothing of
  // the emulator, a null window makes the asynchronous entries refuse.
  static WORD function16 = 0, length16 = 0, rc16 = 0;
  static int function32 = 0, length32 = 0, rc32 = 0;
  static uint8_t record[256];
  const auto w = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  struct Probe {
    int ordinal;
    std::vector<uint32_t> args;
  };
  const Probe kProbes[] = {
      {116, {0, 0, w(&function16), w(record), w(&length16), w(&rc16)}},
      {801, {w(&function16), w(record), w(&length16), w(&rc16)}},
      {802, {w(&function32), w(record), w(&length32), w(&rc32)}},
      {803, {0xFFFF, 0}},
      {804, {}},
      {805, {}},
      {806, {}},
      {807, {}},
      {808, {0x0101, w(record)}},
      {809, {0, w(&function16), w(record), w(&length16), w(&rc16)}},
      {810, {0}},
      {811, {0, w(&function16), w(record), w(&length16), w(&rc16)}},
      {812, {0, 0}},
      {321, {117, 0, 0}},
      {387, {0}},
      {388, {}},
      {389, {}},
      {390, {}},
      {391, {}},
      {392, {0}},
      {393, {0, 0}},
      {396, {}},
      {397, {0}},
      {398, {}},
      {399, {0, w(&function16), 0}},
      {402, {0, 0, 0, 0, 0, 5, 0x6D}},
  };
  for (const Probe& probe : kProbes) {
    const std::string ordinal = std::to_string(probe.ordinal);
    FARPROC fn = Entry(probe.ordinal);
    if (fn == nullptr) {
      reply.Put("missing" + ordinal, 1);
      continue;
    }
    function16 = 0;
    function32 = 0;
    const uint32_t popped = MeasurePop(reinterpret_cast<void*>(fn), probe.args.data(),
                                       static_cast<uint32_t>(probe.args.size()));
    reply.Put("pop" + ordinal, static_cast<long long>(popped));
    reply.Put("args" + ordinal, static_cast<long long>(4 * probe.args.size()));
  }
#else
  reply.Put("popcheck", "none");
#endif
}

HLL_CLIENT_COMMAND(startup, Startup);
const CommandRegistration g_registerEntry("entry", EntryCommand);
HLL_CLIENT_COMMAND(popcheck, PopCheck);

}  // namespace

}  // namespace client
