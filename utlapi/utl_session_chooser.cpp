// The "Choose a Session" dialog (resource UTL_CHOOSER_DIALOG of the library)
// and the export that runs it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "utlapi/utl_call.h"
#include "utlapi/utl_process_hook.h"
#include "utlapi/utl_sessions.h"
#include "utlapi/utl_trace.h"

namespace {

constexpr WORD kMinChooserLength = 11;
constexpr WORD kTypeConfigured = 1;

// The owner of the dialog: the client handle when it is a window of this
// process. A client handle may be any number (the extension entries use
// thread ids), and a modal dialog disables its owner while it runs: it must
// never be a stranger's window.
HWND OwnerOf(UTLHandle handle) {
  HWND window = reinterpret_cast<HWND>(handle);
  if (handle == 0 || !IsHLLWindow(window) || GetHLLWindowProcessId(window) != GetHLLProcessId()) return nullptr;
  return window;
}

bool ListsConnectedSessions(WORD type) { return type == 2 || type == 3 || type == 4 || type == 11 || type == 12; }

void AddEntry(UTLListSessionsBlock& block, char letter, const char* name) {
  if (block.EntryCount >= static_cast<int32_t>(kUTLSessionLetters)) return;
  std::snprintf(block.Entries[block.EntryCount], kUTLChooserEntrySize, "%c %s", letter, name);
  ++block.EntryCount;
}

// Fills the block with the sessions to offer; -9 when the connected
// sessions are asked for and no session-control server runs, else 1.
int OfferSessions(UTLListSessionsBlock& block, char* buffer, WORD length, WORD type) {
  if (type == kTypeConfigured) {
    UTLConfiguredSessions configured;
    getConfiguredSessions(&configured);
    for (uint32_t i = 0; i < kUTLSessionLetters; ++i)
      if (configured.Profiles[i][0] != '\0') AddEntry(block, static_cast<char>('A' + i), configured.Profiles[i]);
    return kUTLOk;
  }
  UTLSessionListEntry entries[kUTLSessionLetters];
  const int n = UTLReadSessionList(entries);
  if (n < 0) return n;
  if (n == 0) return kUTLOk;
  std::memset(buffer, 0, length);
  for (int i = 0; i < n && ListsConnectedSessions(type); ++i) {
    if ((entries[i].Status & 3) != kUTLSessionListConnected || !IsUpperSessionLetter(entries[i].Letter)) continue;
    char name[kUTLProfileSlotSize];
    getSessionLongName(entries[i].Letter, name);
    AddEntry(block, entries[i].Letter, name);
  }
  return kUTLOk;
}

int ListSessions(HWND owner, char* buffer, WORD length, const char* title, WORD type) {
  if (buffer == nullptr || length < kMinChooserLength) return kUTLBadArgument;
  // About 7 KB: the dialog's whole state, on this thread's stack while it runs.
  UTLListSessionsBlock block;
  std::memset(&block, 0, sizeof(block));
  block.Title = title;
  const int offered = OfferSessions(block, buffer, length, type);
  if (offered != kUTLOk) return offered;
  // A dialog that cannot be made ends as if nothing was chosen.
  const intptr_t ended = RunHLLDialog(UTLModuleHandle(), UTL_CHOOSER_DIALOG, owner, ListSessionsProc,
                                      reinterpret_cast<LPARAM>(&block));
  if (ended != IDOK) return 0;
  const size_t n = strnlen(block.Selected, std::min<size_t>(sizeof(block.Selected), length - 1u));
  std::memcpy(buffer, block.Selected, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// An entry "L name" is shown as "L  name": its letter, a blank, then the
// entry from its second character on.
void AddLine(HWND list, const char* entry) {
  char line[kUTLChooserSelectedSize] = {};
  line[0] = entry[0];
  line[1] = ' ';
  if (entry[0] != '\0') std::snprintf(line + 2, sizeof(line) - 2, "%s", entry + 1);
  SendHLLMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
}

void InitDialog(HWND dialog, HWND list, UTLListSessionsBlock* block) {
  SetHLLDialogData(dialog, block);
  if (block == nullptr) return;
  if (block->Title != nullptr && block->Title[0] != '\0') SetHLLWindowText(dialog, block->Title);
  const int32_t count = std::min<int32_t>(block->EntryCount, kUTLSessionLetters);
  for (int32_t i = 0; i < count; ++i) AddLine(list, block->Entries[i]);
  SendHLLMessage(list, LB_SETCURSEL, 0, 0);
}

void KeepSelectedLine(HWND list, UTLListSessionsBlock* block) {
  if (block == nullptr) return;
  const LRESULT index = SendHLLMessage(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return;
  // LB_GETTEXT takes no size: the line is measured first.
  const LRESULT length = SendHLLMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR || length < 0 || static_cast<size_t>(length) >= sizeof(block->Selected)) return;
  SendHLLMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(block->Selected));
}

}  // namespace

INT_PTR CALLBACK ListSessionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND list = GetHLLDialogItem(dialog, UTL_CHOOSER_LIST);
  UTLTrace({"ListSessionsProc Enter"});
  INT_PTR result = FALSE;
  if (message == WM_INITDIALOG) {
    InitDialog(dialog, list, reinterpret_cast<UTLListSessionsBlock*>(lParam));
  } else if (message == WM_COMMAND) {
    // The control id: an accelerator's OK carries 1 in the high word.
    const WORD id = LOWORD(wParam);
    if (id == IDOK) KeepSelectedLine(list, static_cast<UTLListSessionsBlock*>(GetHLLDialogData(dialog)));
    if (id == IDOK || id == IDCANCEL) {
      EndHLLDialog(dialog, id);
      result = TRUE;
    }
  }
  UTLTrace({"ListSessionsProc Exit\r\nRet Code=", UTLTraceNumber(static_cast<int>(result))});
  return result;
}

extern "C" int WINAPI UTLListSessions(UTLHandle owner, char* buffer, WORD length, char* title, WORD type) {
  UTLTrace({"UTLListSessions Enter\r\nHWND=", UTLTraceHandle(owner), "\r\nBuffer Length=", UTLTraceNumber(length),
            "\r\nTitle=", title, "\r\nType=", UTLTraceNumber(type)});
  const int result = ListSessions(OwnerOf(owner), buffer, length, title, type);
  UTLTrace({"UTLListSessions Exit\r\nList=", UTLTraceText(buffer, length), "\r\nRet Code=", UTLTraceNumber(result)});
  return result;
}
