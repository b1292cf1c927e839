// call16 ORD [HWND] FN LEN RC DATA [SIZE]: one call of a standard-record
// entry: 116, 801, or the asynchronous 809 and 811, which take HWND first.
//   FN, LEN, RC: 16-bit values, each in a guarded 2-byte cell, or
//     "null"      a null pointer
//     "wild"      a pointer into a page that cannot be read or written
//     "ro:N"      a read-only page holding N
//   DATA: hexadecimal bytes placed at the start of the buffer; "-" a null
//     pointer, "+" a buffer with no bytes placed, "wild" a pointer into a
//     page without access, "ro:HEX" the bytes on a read-only page.
//   SIZE: the buffer's size (default: the DATA bytes); the rest is 0xCC.
//   HWND: "win" (this process's notification window), "gone" (a window
//     made and destroyed again), or a number.
// Answers result= (for 809 and 811 the task), fn=, len=, rc= (the cells
// after the call: "null" or "wild" when not readable), data= (all SIZE
// bytes; absent for a pointer that is not a buffer), guards=ok|broken and
// ms=.
//
// resources: handles=<open handle values of this process> heap=<busy heap
// blocks of all its heaps>, for counting what calls leave behind.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

using StandardEntry = DWORD(WINAPI*)(WORD* function, void* data, WORD* length, WORD* rc);
using Ordinal116 = DWORD(WINAPI*)(WORD, void*, WORD* function, void* data, WORD* length, WORD* rc);
using AsyncEntry = DWORD(WINAPI*)(HWND window, WORD* function, void* data, WORD* length, WORD* rc);

// A page that cannot be read or written, made once.
uint8_t* WildPage() {
  static uint8_t* page =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
  return page;
}

// A page of its own holding the bytes, read-only once filled; freed with it.
class ReadOnlyPage {
 public:
  explicit ReadOnlyPage(const void* bytes, size_t count) {
    page_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::memcpy(page_, bytes, count < 4096 ? count : 4096);
    DWORD old = 0;
    VirtualProtect(page_, 4096, PAGE_READONLY, &old);
  }
  ~ReadOnlyPage() { VirtualFree(page_, 0, MEM_RELEASE); }
  uint8_t* Data() const { return page_; }

 private:
  uint8_t* page_;
};

// A WORD argument.
struct WordCell {
  std::unique_ptr<GuardedBuffer> cell;
  std::unique_ptr<ReadOnlyPage> readOnly;
  bool wild = false;
  bool Parse(const std::string& token) {
    if (token == "null") return true;
    if (token == "wild") return wild = true;
    long long value = 0;
    const bool ro = token.rfind("ro:", 0) == 0;
    if (!ParseInt(ro ? token.substr(3) : token, &value)) return false;
    const WORD v = static_cast<WORD>(value);
    if (ro) {
      readOnly = std::make_unique<ReadOnlyPage>(&v, sizeof(v));
    } else {
      cell = std::make_unique<GuardedBuffer>(sizeof(WORD));
      std::memcpy(cell->Data(), &v, sizeof(v));
    }
    return true;
  }
  WORD* Pointer() const {
    if (wild) return reinterpret_cast<WORD*>(WildPage() + 16);
    if (readOnly) return reinterpret_cast<WORD*>(readOnly->Data());
    return cell ? reinterpret_cast<WORD*>(cell->Data()) : nullptr;
  }
  std::string Text() const {
    if (wild) return "wild";
    const WORD* p = Pointer();
    return p != nullptr ? std::to_string(*p) : "null";
  }
  bool GuardsOk() const { return !cell || cell->GuardsOk(); }
};

HWND GoneWindow() {
  HWND window = CreateWindowExA(0, "STATIC", "gone", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(window);
  return window;
}

bool ParseWindow(const std::string& token, HWND* window) {
  if (token == "win") {
    *window = NotifyWindow();
    return true;
  }
  if (token == "gone") {
    *window = GoneWindow();
    return true;
  }
  long long value = 0;
  if (!ParseInt(token, &value)) return false;
  *window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
  return true;
}

void Call16(const Args& args, Reply& reply) {
  const char* usage = "usage: call16 ORD [HWND] FN LEN RC DATA [SIZE]";
  long long ordinal = 0;
  if (args.size() < 2 || !ParseInt(args[1], &ordinal)) return reply.Put("error", usage);
  const bool async = ordinal == 809 || ordinal == 811;
  const size_t first = async ? 3 : 2;
  if (args.size() < first + 4 || args.size() > first + 5) return reply.Put("error", usage);
  HWND window = nullptr;
  if (async && !ParseWindow(args[2], &window)) return reply.Put("error", "bad HWND");
  WordCell function, length, rc;
  if (!function.Parse(args[first]) || !length.Parse(args[first + 1]) || !rc.Parse(args[first + 2]))
    return reply.Put("error", "bad FN, LEN or RC");

  const std::string& dataToken = args[first + 3];
  const bool roData = dataToken.rfind("ro:", 0) == 0;
  const bool noBuffer = dataToken == "-" || dataToken == "wild";
  std::vector<uint8_t> bytes;
  if (!noBuffer && dataToken != "+" && !FromHex(roData ? dataToken.substr(3) : dataToken, &bytes))
    return reply.Put("error", "bad DATA");
  long long size = static_cast<long long>(bytes.size());
  if (args.size() == first + 5 &&
      (!ParseInt(args[first + 4], &size) || size < static_cast<long long>(bytes.size()) || size > (1 << 24)))
    return reply.Put("error", "bad SIZE");
  GuardedBuffer data(static_cast<size_t>(size));
  if (!bytes.empty()) std::memcpy(data.Data(), bytes.data(), bytes.size());
  std::unique_ptr<ReadOnlyPage> roPage;
  if (roData) roPage = std::make_unique<ReadOnlyPage>(data.Data(), data.Size());
  void* dataPointer = dataToken == "-"      ? nullptr
                      : dataToken == "wild" ? static_cast<void*>(WildPage() + 64)
                      : roData              ? static_cast<void*>(roPage->Data())
                                            : static_cast<void*>(data.Data());

  if (Entry(static_cast<int>(ordinal)) == nullptr) return reply.Put("error", "no entry " + args[1]);
  const double start = NowMs();
  DWORD result;
  if (async) {
    result = EntryAs<AsyncEntry>(static_cast<int>(ordinal))(window, function.Pointer(), dataPointer,
                                                            length.Pointer(), rc.Pointer());
  } else if (ordinal == 116) {
    result = EntryAs<Ordinal116>(116)(0, nullptr, function.Pointer(), dataPointer, length.Pointer(), rc.Pointer());
  } else {
    result = EntryAs<StandardEntry>(static_cast<int>(ordinal))(function.Pointer(), dataPointer, length.Pointer(),
                                                               rc.Pointer());
  }
  const double elapsed = NowMs() - start;

  reply.Put("result", static_cast<long long>(result));
  reply.Put("fn", function.Text());
  reply.Put("len", length.Text());
  reply.Put("rc", rc.Text());
  if (!noBuffer) reply.Put("data", ToHex(roData ? roPage->Data() : data.Data(), data.Size()));
  const bool guards = data.GuardsOk() && function.GuardsOk() && length.GuardsOk() && rc.GuardsOk();
  reply.Put("guards", guards ? "ok" : "broken");
  char ms[32];
  std::snprintf(ms, sizeof(ms), "%.1f", elapsed);
  reply.Put("ms", ms);
}

long long BusyHeapBlocks() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  long long busy = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) ++busy;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

long long OpenHandles() {
  long long open = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
  }
  return open;
}

void Resources(const Args&, Reply& reply) {
  reply.Put("handles", OpenHandles());
  reply.Put("heap", BusyHeapBlocks());
}

HLL_CLIENT_COMMAND(call16, Call16);
HLL_CLIENT_COMMAND(resources, Resources);

}  // namespace

}  // namespace client
