// call ORD FN LEN RC DATA [SIZE]: one call of an EHLLAPI entry (113, 115, or
// the asynchronous 114, which gets the same four pointers and a null fifth).
//   FN, LEN, RC: integers, or "null" for a null pointer; each value lives in
//     a guarded 4-byte cell.
//   DATA: hexadecimal bytes placed at the start of the buffer; "-" passes a
//     null data pointer; "+" a buffer with no bytes placed.
//   SIZE: the buffer's size (default: the number of DATA bytes); the bytes
//     not placed are 0xCC.
// Answers result=, rc=, len= (the cells after the call, "null" when not
// passed), data= (all SIZE bytes; absent for "-"), guards=ok|broken (buffer
// and cells) and ms= (how long the call took, measured here).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/client/client.h"

namespace client {

namespace {

// An int argument: a guarded cell, or none for "null".
struct IntCell {
  std::unique_ptr<GuardedBuffer> cell;
  bool Parse(const std::string& token) {
    if (token == "null") return true;
    long long value = 0;
    if (!ParseInt(token, &value)) return false;
    cell = std::make_unique<GuardedBuffer>(sizeof(int));
    const int v = static_cast<int>(value);
    std::memcpy(cell->Data(), &v, sizeof(v));
    return true;
  }
  int* Pointer() { return cell ? reinterpret_cast<int*>(cell->Data()) : nullptr; }
  std::string Text() const {
    if (!cell) return "null";
    int v;
    std::memcpy(&v, cell->Data(), sizeof(v));
    return std::to_string(v);
  }
  bool GuardsOk() const { return !cell || cell->GuardsOk(); }
};

void Call(const Args& args, Reply& reply) {
  if (args.size() < 6 || args.size() > 7) return reply.Put("error", "usage: call ORD FN LEN RC DATA|-|+ [SIZE]");
  long long ordinal = 0;
  if (!ParseInt(args[1], &ordinal)) return reply.Put("error", "bad ordinal");
  IntCell function, length, rc;
  if (!function.Parse(args[2]) || !length.Parse(args[3]) || !rc.Parse(args[4]))
    return reply.Put("error", "bad FN, LEN or RC");
  const bool nullData = args[5] == "-";
  std::vector<uint8_t> bytes;
  if (!nullData && args[5] != "+" && !FromHex(args[5], &bytes)) return reply.Put("error", "bad DATA");
  long long size = static_cast<long long>(bytes.size());
  if (args.size() == 7 && (!ParseInt(args[6], &size) || size < static_cast<long long>(bytes.size()) ||
                           size > (1 << 24)))
    return reply.Put("error", "bad SIZE");
  GuardedBuffer data(static_cast<size_t>(size));
  if (!bytes.empty()) std::memcpy(data.Data(), bytes.data(), bytes.size());

  if (Entry(static_cast<int>(ordinal)) == nullptr) return reply.Put("error", "no entry " + args[1]);
  void* dataPointer = nullData ? nullptr : data.Data();
  const double start = NowMs();
  int result;
  if (ordinal == 114) {
    result = EntryAs<AsyncEhllapiEntry>(114)(function.Pointer(), dataPointer, length.Pointer(),
                                                         rc.Pointer(), nullptr);
  } else {
    result = EntryAs<EhllapiEntry>(static_cast<int>(ordinal))(function.Pointer(), dataPointer, length.Pointer(), rc.Pointer());
  }
  const double elapsed = NowMs() - start;

  reply.Put("result", result);
  reply.Put("rc", rc.Text());
  reply.Put("len", length.Text());
  if (!nullData) reply.Put("data", ToHex(data.Data(), data.Size()));
  const bool guards = data.GuardsOk() && function.GuardsOk() && length.GuardsOk() && rc.GuardsOk();
  reply.Put("guards", guards ? "ok" : "broken");
  char ms[32];
  std::snprintf(ms, sizeof(ms), "%.1f", elapsed);
  reply.Put("ms", ms);
}

HLL_CLIENT_COMMAND(call, Call);

}  // namespace

}  // namespace client
