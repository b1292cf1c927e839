// Driving a dialog of this process from the command thread while another
// thread of it runs the dialog (start that call with "async"):
//   chooser find CAPTION MS   waits up to MS ms for a dialog ("#32770") of
//                             this process with that caption (hex bytes; "-"
//                             any) and a list box 1000: hwnd=<decimal>
//                             caption= owner=<decimal> style=<hex>
//                             exstyle=<hex> count=<lines> selected=<index>,
//                             one line=<text> per list-box line and one
//                             control=<id>,<class>,<text>,<style hex> per
//                             child window; found=0 on time-out
//   chooser pick HWND INDEX ok|cancel|close
//                             selects line INDEX (-1: none), then clicks OK
//                             or Cancel, or closes the dialog as its close
//                             box does: picked=1
//   module NAME               loaded=0|1 path=<file> of a module of this process
//   module-free NAME          frees the module until it is gone: frees=<how
//                             many FreeLibrary calls that took> (its load count)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

constexpr int kListId = 1000;
constexpr DWORD kPollMs = 20;

std::string TextOf(HWND window) {
  char text[1024];
  const int n = GetWindowTextA(window, text, sizeof(text));
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string ClassOf(HWND window) {
  char name[64];
  const int n = GetClassNameA(window, name, sizeof(name));
  return std::string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llX", value);
  return text;
}

struct Search {
  bool any;
  std::string caption;
  HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || ClassOf(window) != "#32770" || GetDlgItem(window, kListId) == nullptr)
    return TRUE;
  if (!search->any && TextOf(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK ListChild(HWND child, LPARAM param) {
  auto* reply = reinterpret_cast<Reply*>(param);
  reply->Put("control", std::to_string(GetDlgCtrlID(child)) + "," + ClassOf(child) + "," + TextOf(child) + "," +
                            Hex(static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE))));
  return TRUE;
}

void Find(const Args& args, Reply& reply) {
  long long ms = 0;
  if (args.size() != 4 || !ParseInt(args[3], &ms)) return reply.Put("error", "usage: chooser find CAPTION MS");
  Search search;
  search.any = args[2] == "-";
  std::vector<uint8_t> caption;
  if (!search.any && !FromHex(args[2], &caption)) return reply.Put("error", "bad caption hex");
  search.caption.assign(caption.begin(), caption.end());
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);
  // Taken once it is shown: its WM_INITDIALOG has filled it by then.
  HWND dialog = nullptr;
  for (;;) {
    search.found = nullptr;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr && IsWindowVisible(search.found)) {
      dialog = search.found;
      break;
    }
    if (GetTickCount64() >= deadline) return reply.Put("found", 0);
    Sleep(kPollMs);
  }
  reply.Put("found", 1);
  reply.Put("hwnd", static_cast<long long>(reinterpret_cast<uintptr_t>(dialog)));
  reply.Put("caption", TextOf(dialog));
  reply.Put("owner", static_cast<long long>(reinterpret_cast<uintptr_t>(GetWindow(dialog, GW_OWNER))));
  reply.Put("style", Hex(static_cast<unsigned long>(GetWindowLongA(dialog, GWL_STYLE))));
  reply.Put("exstyle", Hex(static_cast<unsigned long>(GetWindowLongA(dialog, GWL_EXSTYLE))));
  HWND list = GetDlgItem(dialog, kListId);
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  reply.Put("count", static_cast<long long>(count));
  reply.Put("selected", static_cast<long long>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::string line(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(length > 0 ? static_cast<size_t>(length) : 0);
    reply.Put("line", line);
  }
  EnumChildWindows(dialog, ListChild, reinterpret_cast<LPARAM>(&reply));
}

void Pick(const Args& args, Reply& reply) {
  long long hwnd = 0, index = 0;
  if (args.size() != 5 || !ParseInt(args[2], &hwnd) || !ParseInt(args[3], &index))
    return reply.Put("error", "usage: chooser pick HWND INDEX ok|cancel|close");
  HWND dialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd));
  if (!IsWindow(dialog)) return reply.Put("error", "no such window");
  SendMessageA(GetDlgItem(dialog, kListId), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  const std::string& action = args[4];
  if (action == "ok" || action == "cancel") {
    // As a click of the button does it.
    HWND button = GetDlgItem(dialog, action == "ok" ? IDOK : IDCANCEL);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  } else if (action == "close") {
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    return reply.Put("error", "ok, cancel or close");
  }
  reply.Put("picked", 1);
}

void Chooser(const Args& args, Reply& reply) {
  if (args.size() >= 2 && args[1] == "find") return Find(args, reply);
  if (args.size() >= 2 && args[1] == "pick") return Pick(args, reply);
  reply.Put("error", "usage: chooser find|pick ...");
}

void Module(const Args& args, Reply& reply) {
  if (args.size() != 2) return reply.Put("error", "usage: module NAME");
  HMODULE module = GetModuleHandleA(args[1].c_str());
  reply.Put("loaded", module != nullptr ? 1 : 0);
  char path[MAX_PATH] = "";
  if (module != nullptr) GetModuleFileNameA(module, path, sizeof(path));
  reply.Put("path", path);
}

void ModuleFree(const Args& args, Reply& reply) {
  if (args.size() != 2) return reply.Put("error", "usage: module-free NAME");
  long long frees = 0;
  for (HMODULE module; (module = GetModuleHandleA(args[1].c_str())) != nullptr && frees < 100; ++frees)
    FreeLibrary(module);
  reply.Put("frees", frees);
}

HLL_CLIENT_COMMAND(chooser, Chooser);
HLL_CLIENT_COMMAND(module, Module);
const CommandRegistration g_registerModuleFree("module-free", ModuleFree);

}  // namespace

}  // namespace client
