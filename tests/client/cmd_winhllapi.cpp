// The WinHLLAPI entries besides the record calls:
//   startup VERSION [null|wild]  WinHLLAPIStartup (808) with a 130-byte record
//                        (poisoned), a null or a wild one: result=, and for a
//                        record version=<its u16> text=<its text>
//   entry ORD [ARG...]   calls the entry with up to eight integer arguments
//                        (decimal or 0x hexadecimal; "win" the notification
//                        window): result=<the return register, unsigned>
//   popcheck             32-bit build: calls every WinHLLAPI entry and inner
//                        entry with harmless arguments, measuring the stack
//                        pointer around the call (tests/client/stdcall_call.h):
//                        pop<ORD>=<bytes the entry removed> args<ORD>=<bytes
//                        pushed>; the 64-bit build answers popcheck=none
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/client/client.h"
#include "tests/client/stdcall_call.h"

namespace client {

namespace {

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

void EntryCommand(const Args& args, Reply& reply) {
  long long ordinal = 0;
  if (args.size() < 2 || args.size() > 2 + kMaxEntrySlots || !ParseInt(args[1], &ordinal))
    return reply.Put("error", "usage: entry ORD [ARG...] (at most eight)");
  uintptr_t values[kMaxEntrySlots] = {};
  for (size_t i = 2; i < args.size(); ++i)
    if (!ParseArg(args[i], &values[i - 2])) return reply.Put("error", "bad argument " + args[i]);
  FARPROC fn = Entry(static_cast<int>(ordinal));
  if (fn == nullptr) return reply.Put("error", "no entry " + args[1]);
  const uintptr_t result = CallEntry(fn, values, args.size() - 2).result;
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
  const auto w = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
  struct Probe {
    int ordinal;
    std::vector<uintptr_t> args;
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
    reply.Put("pop" + ordinal, CallEntry(fn, probe.args.data(), probe.args.size()).popped);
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
