// Session-control extras:
//   vrd-nullbuf ORD L        Query Workstation Profile (214) or Query Connection
//                            Info (221) with a null buffer pointer: result=
//   post-thread TID MSG WP   PostThreadMessageA(TID, MSG, WP, 0): posted=0|1
//                            (stages messages the session-control server
//                            thread did not expect)
#include <windows.h>

#include <cstdint>
#include <string>

#include "tests/client/client.h"

namespace client {

namespace {

using LetterBufferEntry = uint32_t(WINAPI*)(char letter, void* buffer);

void VrdNullBuffer(const Args& args, Reply& reply) {
  long long ordinal = 0;
  if (args.size() != 3 || !ParseInt(args[1], &ordinal) || (ordinal != 214 && ordinal != 221) || args[2].size() != 1)
    return reply.Put("error", "usage: vrd-nullbuf 214|221 L");
  auto entry = EntryAs<LetterBufferEntry>(static_cast<int>(ordinal));
  if (entry == nullptr) return reply.Put("error", "no entry " + args[1]);
  reply.Put("result", static_cast<long long>(entry(args[2][0], nullptr)));
}

void PostThread(const Args& args, Reply& reply) {
  long long thread = 0, message = 0, wParam = 0;
  if (args.size() != 4 || !ParseInt(args[1], &thread) || !ParseInt(args[2], &message) || !ParseInt(args[3], &wParam))
    return reply.Put("error", "usage: post-thread TID MSG WPARAM");
  const BOOL posted = PostThreadMessageA(static_cast<DWORD>(thread), static_cast<UINT>(message),
                                         static_cast<WPARAM>(wParam), 0);
  reply.Put("posted", posted ? 1 : 0);
}

// The names carry a dash, so they are registered without the macro.
const CommandRegistration g_registerVrdNullBuffer("vrd-nullbuf", VrdNullBuffer);
const CommandRegistration g_registerPostThread("post-thread", PostThread);

}  // namespace

}  // namespace client
