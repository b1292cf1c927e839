// fill ORD FN LEN RC HEAD BYTE COUNT TAIL: one call of an EHLLAPI entry
// whose data is HEAD, then COUNT copies of BYTE, then TAIL (HEAD, BYTE and
// TAIL hexadecimal, "-" for none) in a guarded buffer of exactly that size:
// requests near the library's 10240-byte limit, which do not fit one input
// line as plain hexadecimal. Answers result=, rc=, len=, guards=ok|broken and
// data= (the buffer after the call) as "call" does.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

constexpr long long kMaxFill = 1 << 20;

bool HexOrNone(const std::string& token, std::vector<uint8_t>* out) {
  out->clear();
  return token == "-" || FromHex(token, out);
}

void Fill(const Args& args, Reply& reply) {
  if (args.size() != 9) return reply.Put("error", "usage: fill ORD FN LEN RC HEAD BYTE COUNT TAIL");
  long long ordinal = 0, fn = 0, len = 0, rc = 0, count = 0;
  std::vector<uint8_t> head, fill, tail;
  if (!ParseInt(args[1], &ordinal) || !ParseInt(args[2], &fn) || !ParseInt(args[3], &len) ||
      !ParseInt(args[4], &rc) || !HexOrNone(args[5], &head) || !FromHex(args[6], &fill) || fill.size() != 1 ||
      !ParseInt(args[7], &count) || count < 0 || count > kMaxFill || !HexOrNone(args[8], &tail))
    return reply.Put("error", "bad argument");
  if (ordinal != 113 && ordinal != 115) return reply.Put("error", "fill takes entry 113 or 115");
  std::vector<uint8_t> bytes(head);
  bytes.insert(bytes.end(), static_cast<size_t>(count), fill[0]);
  bytes.insert(bytes.end(), tail.begin(), tail.end());

  GuardedBuffer data(bytes.size());
  if (!bytes.empty()) std::memcpy(data.Data(), bytes.data(), bytes.size());
  GuardedBuffer cells(3 * sizeof(int));
  int* cell = reinterpret_cast<int*>(cells.Data());
  cell[0] = static_cast<int>(fn);
  cell[1] = static_cast<int>(len);
  cell[2] = static_cast<int>(rc);
  EhllapiEntry entry = EntryAs<EhllapiEntry>(static_cast<int>(ordinal));
  if (entry == nullptr) return reply.Put("error", "no entry " + args[1]);
  const int result = entry(&cell[0], data.Data(), &cell[1], &cell[2]);

  reply.Put("result", result);
  reply.Put("rc", cell[2]);
  reply.Put("len", cell[1]);
  reply.Put("data", ToHex(data.Data(), data.Size()));
  reply.Put("guards", data.GuardsOk() && cells.GuardsOk() ? "ok" : "broken");
}

HLL_CLIENT_COMMAND(fill, Fill);

}  // namespace

}  // namespace client
