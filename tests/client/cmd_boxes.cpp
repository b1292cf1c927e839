// The message-box watcher: every dialog box ("#32770") of this process that
// shows the static text control 0xFFFF is recorded as caption|text and
// closed with IDOK, so a call that shows a warning box returns. "boxes"
// answers count=N and one box= line per box seen since the last "boxes".
// "box-hold 1" leaves boxes open (the thread that shows one waits) until
// "box-hold 0"; it answers open=<boxes of this process now open>.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

constexpr DWORD kPollMs = 20;

std::mutex g_boxesLock;
std::vector<std::string> g_boxes;
std::set<HWND> g_closing;  // dismissed, not yet gone
std::atomic<bool> g_hold{false};
std::atomic<int> g_open{0};  // boxes seen in the last round

std::string WindowText(HWND window) {
  char text[1024];
  const int n = GetWindowTextA(window, text, sizeof(text));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

BOOL CALLBACK Visit(HWND window, LPARAM seen) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  char className[16];
  if (GetClassNameA(window, className, sizeof(className)) == 0 || std::string(className) != "#32770") return TRUE;
  reinterpret_cast<std::set<HWND>*>(seen)->insert(window);
  HWND label = GetDlgItem(window, 0xFFFF);
  if (label == nullptr || g_hold.load()) return TRUE;  // still being built, or held open
  std::lock_guard<std::mutex> lock(g_boxesLock);
  if (g_closing.count(window) != 0) return TRUE;
  g_boxes.push_back(WindowText(window) + "|" + WindowText(label));
  g_closing.insert(window);
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

DWORD WINAPI Watch(void*) {
  for (;;) {
    std::set<HWND> seen;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&seen));
    g_open.store(static_cast<int>(seen.size()));
    {
      // A closed box's handle may come back for a later box.
      std::lock_guard<std::mutex> lock(g_boxesLock);
      for (auto it = g_closing.begin(); it != g_closing.end();) {
        it = seen.count(*it) == 0 ? g_closing.erase(it) : std::next(it);
      }
    }
    Sleep(kPollMs);
  }
}

void Boxes(const Args&, Reply& reply) {
  std::vector<std::string> boxes;
  {
    std::lock_guard<std::mutex> lock(g_boxesLock);
    boxes.swap(g_boxes);
  }
  reply.Put("count", static_cast<long long>(boxes.size()));
  for (const std::string& box : boxes) reply.Put("box", box);
}

void BoxHold(const Args& args, Reply& reply) {
  if (args.size() != 2 || (args[1] != "0" && args[1] != "1")) return reply.Put("error", "usage: box-hold 0|1");
  g_hold.store(args[1] == "1");
  // Two rounds of the watcher, so the count is of this moment.
  Sleep(3 * kPollMs);
  reply.Put("open", g_open.load());
}

HLL_CLIENT_COMMAND(boxes, Boxes);
const CommandRegistration g_registerBoxHold("box-hold", BoxHold);

}  // namespace

void StartBoxWatcher() { CloseHandle(CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr)); }

}  // namespace client
