// vrd ORD ARGS...: one call of a session-control entry, its arguments read by
// the entry's C signature:
//   213 L            216 L OPTION      219 COUNT SIZE    299 (no arguments)
//   214 L            217 L             220 L VALUE
//   215 PROFILE L STATE                218 L             221 L
// L: one character, or 0xNN for any byte. PROFILE: hexadecimal bytes (a NUL
// is added after them) or "-" for a null pointer. 214 gets a 260-byte buffer,
// 221 a 64-byte one, 219 one of SIZE bytes (0 or "-": a null pointer); each is
// poisoned with 0xCC and guarded.
// Answers result= (the u32 the entry returned) and, with a buffer, data= (all
// of it) and guards=ok|broken.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

// Argument kinds: c a character, w a u16, u a u32, p an input text, b an
// output buffer of the fixed size, s an output buffer whose size is given,
// z a null pointer.
struct Signature {
  int ordinal;
  const char* kinds;
  size_t fixedBuffer;
};

constexpr Signature kSignatures[] = {
    {213, "c", 0},  {214, "cb", 260}, {215, "pcw", 0}, {216, "cw", 0},   {217, "c", 0},
    {218, "c", 0},  {219, "us", 0},   {220, "cw", 0},  {221, "cb", 64},  {299, "wwwz", 0},
};

bool ParseLetter(const std::string& token, uintptr_t* out) {
  if (token.size() == 1) {
    *out = static_cast<unsigned char>(token[0]);
    return true;
  }
  long long value = 0;
  if (token.size() == 4 && token.rfind("0x", 0) == 0 && ParseInt(token, &value)) {
    *out = static_cast<uintptr_t>(value & 0xFF);
    return true;
  }
  return false;
}

// Every argument of these entries fits one pointer-sized slot, in both
// builds (stdcall pushes each as one slot; x64 passes each in a register).
using Slot = uintptr_t;
uint32_t Invoke(FARPROC address, const std::vector<Slot>& a) {
  void* entry = reinterpret_cast<void*>(address);
  switch (a.size()) {
    case 1: return static_cast<uint32_t>(reinterpret_cast<Slot(WINAPI*)(Slot)>(entry)(a[0]));
    case 2: return static_cast<uint32_t>(reinterpret_cast<Slot(WINAPI*)(Slot, Slot)>(entry)(a[0], a[1]));
    case 3:
      return static_cast<uint32_t>(reinterpret_cast<Slot(WINAPI*)(Slot, Slot, Slot)>(entry)(a[0], a[1], a[2]));
    case 4:
      return static_cast<uint32_t>(
          reinterpret_cast<Slot(WINAPI*)(Slot, Slot, Slot, Slot)>(entry)(a[0], a[1], a[2], a[3]));
  }
  return 0xFFFFFFFF;
}

void Vrd(const Args& args, Reply& reply) {
  long long ordinal = 0;
  if (args.size() < 2 || !ParseInt(args[1], &ordinal)) return reply.Put("error", "usage: vrd ORD ARGS...");
  const Signature* signature = RowOfOrdinal(kSignatures, ordinal);
  if (signature == nullptr) return reply.Put("error", "no signature for " + args[1]);
  const std::string kinds = signature->kinds;
  // Entries without a given argument get 0 for it (only 299 relies on that).
  std::vector<Slot> slots;
  std::unique_ptr<GuardedBuffer> profile;
  std::unique_ptr<GuardedBuffer> buffer;
  size_t next = 2;
  for (char kind : kinds) {
    const bool given = next < args.size();
    const std::string token = given ? args[next] : "0";
    long long value = 0;
    Slot slot = 0;
    switch (kind) {
      case 'c':
        if (!given || !ParseLetter(token, &slot)) return reply.Put("error", "bad letter");
        ++next;
        break;
      case 'w':
      case 'u':
        if (!ParseInt(token, &value)) return reply.Put("error", "bad number " + token);
        slot = static_cast<Slot>(kind == 'w' ? (value & 0xFFFF) : (value & 0xFFFFFFFF));
        if (given) ++next;
        break;
      case 'p':
        if (!given) return reply.Put("error", "profile expected");
        ++next;
        if (token != "-") {
          std::vector<uint8_t> bytes;
          if (!FromHex(token, &bytes)) return reply.Put("error", "bad profile hex");
          profile = std::make_unique<GuardedBuffer>(bytes.size() + 1);
          if (!bytes.empty()) std::memcpy(profile->Data(), bytes.data(), bytes.size());
          profile->Data()[bytes.size()] = 0;
          slot = reinterpret_cast<Slot>(profile->Data());
        }
        break;
      case 'b':
        buffer = std::make_unique<GuardedBuffer>(signature->fixedBuffer);
        slot = reinterpret_cast<Slot>(buffer->Data());
        break;
      case 's':
        if (given) ++next;
        if (token != "-" && (!ParseInt(token, &value) || value < 0 || value > (1 << 20)))
          return reply.Put("error", "bad size");
        if (token != "-" && value > 0) {
          buffer = std::make_unique<GuardedBuffer>(static_cast<size_t>(value));
          slot = reinterpret_cast<Slot>(buffer->Data());
        }
        break;
      case 'z':
        break;
    }
    slots.push_back(slot);
  }
  if (next < args.size()) return reply.Put("error", "too many arguments");
  FARPROC entry = Entry(static_cast<int>(ordinal));
  if (entry == nullptr) return reply.Put("error", "no entry " + args[1]);
  const uint32_t result = Invoke(entry, slots);
  reply.Put("result", static_cast<long long>(result));
  if (buffer) {
    reply.Put("data", ToHex(buffer->Data(), buffer->Size()));
    reply.Put("guards", buffer->GuardsOk() && (!profile || profile->GuardsOk()) ? "ok" : "broken");
  } else if (profile) {
    reply.Put("guards", profile->GuardsOk() ? "ok" : "broken");
  }
}

HLL_CLIENT_COMMAND(vrd, Vrd);

}  // namespace

}  // namespace client
