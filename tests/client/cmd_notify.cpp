// What an application needs to receive notifications:
//   window               a window of this process with its own message pump
//                        thread (made once): hwnd=<decimal handle>
//   messages [N [MS]]    the "VRDHLL" messages the window received: first
//                        every message already posted to it is taken in (a
//                        marker posted behind them comes through), then up to
//                        MS ms (default 0) for at least N of them; answers
//                        count= and one msg=<wParam>,<lParam hex> per message,
//                        oldest first, and forgets them
//   completions [N [MS]] the same for the WinHLLAPI completion messages:
//                        msg=async|transfer,<wParam hex>,<lParam hex>
//   close-window         destroys the window: hwnd=0 afterwards
//   event-wait ADDR MS   reads the handle in the slot at ADDR (the address a
//                        Start returned, in this process's view of the
//                        table) and waits up to MS ms on it: handle=<hex>
//                        signalled=1|0 (never resets it: a wait on a
//                        manual-reset event leaves it set)
//   keydrain ORD L MAX   Get Key on session L through entry ORD until it
//                        answers something other than 0 or 31, at most MAX
//                        calls: keys=<keys taken> rc<N>=<how many answered N>
//                        last=<the last answer>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shared/object_names.h"
#include "tests/client/client.h"

namespace client {

namespace {

constexpr UINT kMarker = WM_APP + 1;
constexpr DWORD kMarkerWaitMs = 10000;

struct Receiver {
  std::mutex mu;
  std::condition_variable changed;
  HWND window = nullptr;
  DWORD threadId = 0;
  bool started = false;
  UINT vrdhll = 0;
  UINT async = 0;     // "WinHLLAPIAsync"
  UINT transfer = 0;  // "WinHLLAPIAsyncFileTransfer"
  std::vector<std::pair<WPARAM, LPARAM>> messages;
  std::vector<std::string> completions;
  WPARAM markerSeen = 0;
  WPARAM markerSent = 0;
};

Receiver& TheReceiver() {
  static Receiver receiver;
  return receiver;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI PumpMain(void*) {
  Receiver& r = TheReceiver();
  WNDCLASSA cls{};
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = "hll_client_notify";
  RegisterClassA(&cls);
  HWND window = CreateWindowExA(0, cls.lpszClassName, "hll_client notifications", WS_OVERLAPPED, 0, 0, 100, 100,
                                nullptr, nullptr, cls.hInstance, nullptr);
  {
    std::lock_guard<std::mutex> lock(r.mu);
    r.window = window;
    r.threadId = GetCurrentThreadId();
    r.started = true;
  }
  r.changed.notify_all();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == r.vrdhll) {
      std::lock_guard<std::mutex> lock(r.mu);
      r.messages.emplace_back(msg.wParam, msg.lParam);
    } else if (msg.message == r.async || msg.message == r.transfer) {
      char line[64];
      std::snprintf(line, sizeof(line), "%s,%llx,%llx", msg.message == r.async ? "async" : "transfer",
                    static_cast<unsigned long long>(msg.wParam),
                    static_cast<unsigned long long>(static_cast<uintptr_t>(msg.lParam)));
      std::lock_guard<std::mutex> lock(r.mu);
      r.completions.push_back(line);
    } else if (msg.message == kMarker) {
      std::lock_guard<std::mutex> lock(r.mu);
      r.markerSeen = msg.wParam;
    } else {
      DispatchMessageA(&msg);
      continue;
    }
    r.changed.notify_all();
  }
  return 0;
}

}  // namespace

HWND NotifyWindow() {
  Receiver& r = TheReceiver();
  std::unique_lock<std::mutex> lock(r.mu);
  if (!r.started) {
    r.vrdhll = RegisterWindowMessageA(kMsgVRDHLLName);
    r.async = RegisterWindowMessageA("WinHLLAPIAsync");
    r.transfer = RegisterWindowMessageA("WinHLLAPIAsyncFileTransfer");
    lock.unlock();
    HANDLE thread = CreateThread(nullptr, 0, PumpMain, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
    lock.lock();
    r.changed.wait_for(lock, std::chrono::milliseconds(kMarkerWaitMs), [&] { return r.started; });
  }
  return r.window;
}

namespace {

void Window(const Args&, Reply& reply) {
  const HWND window = NotifyWindow();
  reply.Put("hwnd", static_cast<long long>(reinterpret_cast<uintptr_t>(window)));
}

void CloseWindowCommand(const Args&, Reply& reply) {
  Receiver& r = TheReceiver();
  HWND window;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    window = r.window;
  }
  // A window is destroyed by its own thread.
  if (window != nullptr) SendMessageA(window, WM_CLOSE, 0, 0);
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (!IsWindow(r.window)) r.window = nullptr;
    reply.Put("hwnd", static_cast<long long>(reinterpret_cast<uintptr_t>(r.window)));
  }
}

// Takes in every message posted to the window so far, then waits up to the
// time of "[N [MS]]" for `count()` to reach N. Returns the lock held; false
// (with an error in the reply) for bad arguments.
bool Collect(const Args& args, Reply& reply, const char* usage, const std::function<size_t()>& count,
             std::unique_lock<std::mutex>* held) {
  long long atLeast = 0, waitMs = 0;
  if ((args.size() > 1 && !ParseInt(args[1], &atLeast)) || (args.size() > 2 && !ParseInt(args[2], &waitMs))) {
    reply.Put("error", usage);
    return false;
  }
  NotifyWindow();
  Receiver& r = TheReceiver();
  std::unique_lock<std::mutex> lock(r.mu);
  // Posted messages come through in the order they were posted: once the
  // marker is through, so is everything posted before this command.
  const WPARAM marker = ++r.markerSent;
  const DWORD pumpThread = r.threadId;
  lock.unlock();
  PostThreadMessageA(pumpThread, kMarker, marker, 0);
  lock.lock();
  if (!r.changed.wait_for(lock, std::chrono::milliseconds(kMarkerWaitMs), [&] { return r.markerSeen >= marker; }))
    reply.Put("marker", "lost");
  r.changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                     [&] { return static_cast<long long>(count()) >= atLeast; });
  *held = std::move(lock);
  return true;
}

void Messages(const Args& args, Reply& reply) {
  Receiver& r = TheReceiver();
  std::unique_lock<std::mutex> lock;
  if (!Collect(args, reply, "usage: messages [N [MS]]", [&] { return r.messages.size(); }, &lock)) return;
  reply.Put("count", static_cast<long long>(r.messages.size()));
  for (const auto& [wParam, lParam] : r.messages) {
    char line[64];
    std::snprintf(line, sizeof(line), "%llu,%08llx", static_cast<unsigned long long>(wParam),
                  static_cast<unsigned long long>(static_cast<uintptr_t>(lParam)));
    reply.Put("msg", line);
  }
  r.messages.clear();
}

void Completions(const Args& args, Reply& reply) {
  Receiver& r = TheReceiver();
  std::unique_lock<std::mutex> lock;
  if (!Collect(args, reply, "usage: completions [N [MS]]", [&] { return r.completions.size(); }, &lock)) return;
  reply.Put("count", static_cast<long long>(r.completions.size()));
  for (const std::string& line : r.completions) reply.Put("msg", line);
  r.completions.clear();
}

void EventWait(const Args& args, Reply& reply) {
  long long address = 0, waitMs = 0;
  if (args.size() != 3 || !ParseInt(args[1], &address) || !ParseInt(args[2], &waitMs) || address == 0)
    return reply.Put("error", "usage: event-wait ADDR MS");
  HANDLE handle;
  std::memcpy(&handle, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof(handle));
  char text[32];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  reply.Put("handle", text);
  reply.Put("signalled", WaitForSingleObject(handle, static_cast<DWORD>(waitMs)) == WAIT_OBJECT_0 ? 1 : 0);
}

void KeyDrain(const Args& args, Reply& reply) {
  long long ordinal = 0, max = 0;
  if (args.size() != 4 || !ParseInt(args[1], &ordinal) || args[2].size() != 1 || !ParseInt(args[3], &max))
    return reply.Put("error", "usage: keydrain ORD L MAX");
  auto entry = EntryAs<EhllapiEntry>(static_cast<int>(ordinal));
  if (entry == nullptr) return reply.Put("error", "no entry " + args[1]);
  std::map<int, long long> answers;
  long long keys = 0;
  int last = -1;
  for (long long i = 0; i < max; ++i) {
    char record[16] = {args[2][0]};
    int function = 51, length = 0, rc = 0;
    entry(&function, record, &length, &rc);
    ++answers[rc];
    last = rc;
    if (rc != 0 && rc != 31) break;
    ++keys;
  }
  reply.Put("keys", keys);
  for (const auto& [rc, count] : answers) reply.Put("rc" + std::to_string(rc), count);
  reply.Put("last", last);
}

HLL_CLIENT_COMMAND(window, Window);
HLL_CLIENT_COMMAND(messages, Messages);
HLL_CLIENT_COMMAND(completions, Completions);
const CommandRegistration g_registerCloseWindow("close-window", CloseWindowCommand);
const CommandRegistration g_registerEventWait("event-wait", EventWait);
HLL_CLIENT_COMMAND(keydrain, KeyDrain);

}  // namespace

}  // namespace client
