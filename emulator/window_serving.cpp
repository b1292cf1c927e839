// The window services on the emulator's side: they ask the session's Java
// object for its window's title, place, visibility and font, and move, size
// and raise the frame window whose handle Connect Window Services recorded.
//
// That handle comes from the shared table, which every process can write:
// the frame is acted on or reported only while the handle is a window of
// this very process, so a stale or planted handle never reaches anybody
// else's window.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ehllapi/request_road.h"
#include "ehllapi/window_records.h"
#include "emulator/jni_bridge.h"
#include "emulator/ps_serving.h"
#include "emulator/serving.h"
#include "emulator/window_coords.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/trace.h"

namespace {

// ChangeWindowName's text for "leave the title as it is".
constexpr char kKeepTitle[] = "@@@@@DO***NOTHING@@@@@";
// Option 1 could not act on the window.
constexpr int kRcWindowFailed = 1;

constexpr uint32_t kResizeFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW;  // 0x46
constexpr uint32_t kMoveFlags = SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW;    // 0x45
constexpr uint32_t kToBackFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;    // 0x13
static_assert(kResizeFlags == 0x46 && kMoveFlags == 0x45 && kToBackFlags == 0x13);

uint32_t HandleBits(HWND window) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)); }

bool IsOwnWindow(HWND window) { return window != nullptr && GetHLLWindowProcessId(window) == GetHLLProcessId(); }

// The text a reply native left for the request: within DataBuffer and its
// ReplyCount, which the serving operation clears before the Java call.
std::string_view ReplyText(const ApplicationBlock& block) {
  const uint32_t count = std::min(block.ReplyCount, kDataBufferSize - 1);
  const char* text = reinterpret_cast<const char*>(block.DataBuffer);
  return std::string_view(text, strnlen(text, count));
}

// A title read from DataBuffer stays within it.
static_assert(kWindowTitleSize - 1 <= kDataBufferSize);

void PutRecord(ApplicationBlock& block, const WindowStatusRecord& record) {
  std::memcpy(block.DataBuffer, &record, sizeof(record));
}

// What QueryWindowCoordinates answered: Rc is the call's code, or 9 when no
// edges could be read; FirstByte is what the reply left at the start of
// DataBuffer.
struct EdgesReply {
  int Rc;
  WindowEdges Edges;
  uint8_t FirstByte;
};

// Asks for the frame's edges, reading at most `limit` characters after " L".
// Once the call has run, DataBuffer is cleared; when nothing could be read,
// the caller's `request` (its own record) is put back for it.
EdgesReply AskWindowEdges(JavaCallContext& java, ApplicationBlock& block, size_t limit, const void* request,
                          size_t requestSize) {
  EdgesReply reply{};
  block.ReplyCount = 0;
  reply.Rc = CallForCode(java, "QueryWindowCoordinates");
  if (reply.Rc != kRcOk) return reply;
  reply.FirstByte = block.DataBuffer[0];
  const std::string_view text = ReplyText(block);
  const bool parsed = ParseWindowEdges(text.data(), text.size(), limit, &reply.Edges);
  std::memset(block.DataBuffer, 0, kDataBufferSize);
  if (!parsed) {
    std::memcpy(block.DataBuffer, request, requestSize);
    reply.Rc = kRcSystemError;
  }
  return reply;
}

// ---- Window Status option 1 ------------------------------------------------

int Stopped(int rc) {
  WriteTraceLine("WindowStatus - nRet=%d", rc);
  return rc;
}

// False when the system would not make it the foreground window.
bool ToFront(HWND window) {
  if (!SetHLLForegroundWindow(window)) {
    WriteTraceLine("WindowStatus - SetForegroundWindow nRet=%d", 0);
    return false;
  }
  char text[100];
  GetHLLWindowText(window, text, sizeof(text));
  WriteTraceLine("WindowStatus - hWnd [%08X] SetForegroundWindow of [%s] successful!", HandleBits(window), text);
  return true;
}

// When the frame is the active window, the next one in the z-order takes
// the focus, so that the frame can go back.
void PassFocusOn(HWND window) {
  if (GetHLLActiveWindow() != window) return;
  HWND next = GetHLLRelatedWindow(window, GW_HWNDNEXT);
  if (!IsOwnWindow(next)) return;
  WriteTraceLine("WindowStatus - Give GW_HWNDNEXT focus");
  SetHLLActiveWindow(next);
  SetHLLFocus(next);
}

// Each step runs only for its flag, in this order; a step that needs the
// window while there is none of ours fails the request with 1.
int SetWindowState(const WindowStatusRecord& record, HWND window, const SessionBlock& session) {
  WriteTraceLine("WindowStatus - cwin_option=1");
  const uint16_t flags = record.cwin_flags;
  const bool own = IsOwnWindow(window);
  bool refusedFront = false;

  if (flags & kWinResize) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0001 / ResizeWindow");
    if (!own || !SetHLLWindowPos(window, nullptr, 0, 0, record.cwin_cx, record.cwin_cy, kResizeFlags))
      return Stopped(kRcWindowFailed);
  }
  if (flags & kWinMove) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0002 / MoveWindow");
    if (!own || !SetHLLWindowPos(window, nullptr, record.cwin_x, record.cwin_y, 0, 0, kMoveFlags))
      return Stopped(kRcWindowFailed);
  }
  if (flags & kWinZOrder) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0004 / SendTo...");
    const bool known = record.cwin_insert_after == kWinInsertTop || record.cwin_insert_after == kWinInsertBottom;
    if (known && !own) return Stopped(kRcWindowFailed);
    if (record.cwin_insert_after == kWinInsertTop) refusedFront = !ToFront(window);
    if (record.cwin_insert_after == kWinInsertBottom) PassFocusOn(window);
  } else if (flags & kWinFront) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0080 / SendToFront");
    if (!own) return Stopped(kRcWindowFailed);
    refusedFront = !ToFront(window);
  } else if (flags & kWinBack) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0100 / SendToBack");
    if (!own) return Stopped(kRcWindowFailed);
    PassFocusOn(window);
    if (!SetHLLWindowPos(window, GetHLLRelatedWindow(window, GW_HWNDLAST), 0, 0, 0, 0, kToBackFlags))
      return Stopped(kRcWindowFailed);
  }
  if (flags & (kWinShow | kWinHide)) {
    WriteTraceLine("WindowStatus - cwin_flags & 0x0008 or 00010 / SetVisible");
    JavaCallContext java(SessionObject(session));
    jlong result = 0;
    const jboolean show = (flags & kWinShow) != 0 ? JNI_TRUE : JNI_FALSE;
    const int rc = java.CallLong("SetVisible", "(Z)J", &result, show) ? JavaResult(result) : kRcSystemError;
    if (rc != kRcOk) return Stopped(rc);
  }
  if ((flags & (kWinResize | kWinMove)) == 0) {
    WriteTraceLine("WindowStatus - not cwin_flags & 0x0001 and 2 / Min,Max,Restore");
    uint32_t showCmd = 0;
    if (flags & kWinMinimize) {
      WriteTraceLine("WindowStatus - Let's Minimize");
      showCmd = SW_MINIMIZE;
    } else if (flags & kWinMaximize) {
      WriteTraceLine("WindowStatus - Let's Maximize");
      showCmd = SW_MAXIMIZE;
    } else if (flags & kWinRestore) {
      WriteTraceLine("WindowStatus - Let's Restore");
      showCmd = SW_RESTORE;
    }
    if (showCmd != 0) {
      if (!own) return Stopped(kRcWindowFailed);
      SetHLLWindowShowCmd(window, showCmd);
    }
  }
  // The calling application brings the window to the top itself.
  return Stopped(refusedFront ? kRcBringToTop : kRcOk);
}

// ---- Window Status options 2 and 3 -----------------------------------------

// Visibility from the Java side; placement and foreground from the window,
// when there is one of ours.
int ReportState(JavaCallContext& java, WindowStatusRecord& record, HWND window) {
  record.cwin_flags = 0;
  const int visible = CallForCode(java, "IsVisible");
  if (visible == kRcSystemError) return kRcSystemError;
  record.cwin_flags |= visible == 1 ? kWinShow : kWinHide;
  if (IsOwnWindow(window)) {
    if (IsHLLWindowIconic(window)) {
      record.cwin_flags |= kWinMinimize;
    } else if (IsHLLWindowZoomed(window)) {
      record.cwin_flags |= kWinMaximize;
    }
    record.cwin_flags |= GetHLLForegroundWindow() == window ? kWinFront : kWinBack;
  }
  return kRcOk;
}

int QueryWindowState(ApplicationBlock& block, WindowStatusRecord record, HWND window, const SessionBlock& session) {
  WriteTraceLine("WindowStatus - cwin_option=2");
  const WindowStatusRecord request = record;
  JavaCallContext java(SessionObject(session));
  int rc = ReportState(java, record, window);
  if (rc != kRcOk) return rc;
  // The reply's own length is the only bound here.
  const EdgesReply reply = AskWindowEdges(java, block, kDataBufferSize, &request, sizeof(request));
  if (reply.Rc != kRcOk) return reply.Rc;
  const WindowEdges& edges = reply.Edges;
  record.cwin_x = edges.Left;
  record.cwin_y = edges.Top;
  // Wrapping, never overflowing, for edges far apart.
  record.cwin_cx = static_cast<int32_t>(static_cast<uint32_t>(edges.Right) - static_cast<uint32_t>(edges.Left));
  record.cwin_cy = static_cast<int32_t>(static_cast<uint32_t>(edges.Bottom) - static_cast<uint32_t>(edges.Top));
  PutRecord(block, record);
  return kRcOk;
}

int QueryExtendedState(ApplicationBlock& block, WindowStatusRecord record, HWND window, const SessionBlock& session) {
  WriteTraceLine("WindowStatus - cwin_option=3");
  JavaCallContext java(SessionObject(session));
  const int rc = ReportState(java, record, window);
  if (rc != kRcOk) return rc;
  jlong font = 0;
  if (!java.CallLong("GetFontDimensions", "()J", &font)) return kRcSystemError;
  const uint32_t cell = static_cast<uint32_t>(font);
  PutWindowU16(record, kWinFontOffset, static_cast<uint16_t>(cell >> 16));
  PutWindowU16(record, kWinFontOffset + 2, static_cast<uint16_t>(cell & 0xFFFF));
  PutWindowU16(record, kWinOnesOffset, 1);
  PutWindowU16(record, kWinOnesOffset + 2, 1);
  // An application may use the handle itself: it gets none that is not ours.
  PutWindowHandle(record, IsOwnWindow(window) ? window : nullptr);
  PutRecord(block, record);
  return kRcOk;
}

}  // namespace

int ConnectWindowServices(ApplicationBlock& block, const SessionBlock& session) {
  const std::string request = TextBeforeNul(block.DataBuffer, kDataBufferSize);
  WriteTraceLine("ConnectWindowServices enter - window [%s]", request.c_str());
  // The title comes back through a reply native: the request's bytes must
  // not pass for it.
  std::memset(block.DataBuffer, 0, kDataBufferSize);
  int rc;
  {
    JavaCallContext java(SessionObject(session));
    rc = CallForCode(java, "GetWindowTitle");
  }
  HWND window = nullptr;
  // Only what the Java side answered is recorded.
  if (rc == kRcOk) {
    const std::string title = TextBeforeNul(block.DataBuffer, kWindowTitleSize - 1);
    Sessions()->SetWindowTitle(session.ShortName, title.c_str());
    WriteTraceLine("ConnectWindowServices shortN [%c] input [%s]", session.ShortName, title.c_str());
    // An empty title would match any untitled window.
    window = FindEmulatorFrameWindow(title.c_str());
    if (window == nullptr && !title.empty()) window = FindHLLWindow(nullptr, title.c_str());
    WriteTraceLine("ConnectWindowServices - HWND [%08X]", HandleBits(window));
    Sessions()->SetWindowHandle(session.ShortName, window);
  }
  WriteTraceLine("ConnectWindowServices return - nRet [%d] hWnd [%08X]", rc, HandleBits(window));
  return rc;
}

int QueryWindowCoordinates(ApplicationBlock& block, const SessionBlock& session) {
  WindowCoordsRecord request;
  std::memcpy(&request, block.DataBuffer, sizeof(request));
  EdgesReply reply;
  {
    JavaCallContext java(SessionObject(session));
    reply = AskWindowEdges(java, block, kCoordsTextLimit, &request, sizeof(request));
  }
  if (reply.Rc != kRcOk) return reply.Rc;
  WindowCoordsRecord record{};
  record.First = reply.FirstByte;
  record.Left = reply.Edges.Left;
  record.Bottom = reply.Edges.Bottom;
  record.Right = reply.Edges.Right;
  record.Top = reply.Edges.Top;
  std::memcpy(block.DataBuffer, &record, sizeof(record));
  return kRcOk;
}

int WindowStatus(ApplicationBlock& block, const SessionBlock& registered) {
  WriteTraceLine("WindowStatus entry");
  WindowStatusRecord record;
  std::memcpy(&record, block.DataBuffer, sizeof(record));
  // The window as the last connect recorded it.
  const SessionBlock session = Sessions()->GetSession(registered.ShortName);
  const HWND window = session.WindowHandle.As<HWND>();
  int rc = kRcOk;
  switch (record.cwin_option) {
    case 1:
      rc = SetWindowState(record, window, session);
      break;
    case 2:
      rc = QueryWindowState(block, record, window, session);
      break;
    case 3:
      rc = QueryExtendedState(block, record, window, session);
      break;
    default:
      break;
  }
  WriteTraceLine("WindowStatus return nRet=%d", rc);
  return rc;
}

int ChangeWindowName(ApplicationBlock& block, const SessionBlock& registered) {
  // The title as the last connect or rename recorded it.
  const SessionBlock session = Sessions()->GetSession(registered.ShortName);
  // The record as far as the caller's length reaches, never past its end.
  WindowNameRecord record{};
  const int32_t length = static_cast<int32_t>(block.DataLength);
  const size_t given = length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof(record));
  std::memcpy(&record, block.DataBuffer, given);

  const std::string recorded(session.WindowTitle, strnlen(session.WindowTitle, sizeof(session.WindowTitle)));
  bool save = recorded.empty();
  std::string name;
  if (record.Option == kWinNameSet) {
    name.assign(record.Name, strnlen(record.Name, sizeof(record.Name)));
  } else if (record.Option == kWinNameRestore && !recorded.empty()) {
    name = recorded;
  } else {
    name = kKeepTitle;
    save = false;
  }
  // With save the Java side leaves the previous title here; nothing else may
  // pass for it.
  if (save) std::memset(block.DataBuffer, 0, kDataBufferSize);
  int rc;
  {
    JavaCallContext java(SessionObject(session));
    jbyteArray bytes = java.NewByteArray(name.data(), name.size());
    jlong result = 0;
    const jboolean saveArg = save ? JNI_TRUE : JNI_FALSE;
    rc = bytes != nullptr && java.CallLong("ChangeWindowName", "([BZ)J", &result, bytes, saveArg) ? JavaResult(result)
                                                                                                   : kRcSystemError;
  }
  // Recorded only from a call that succeeded, so that a later restore puts
  // back the title the window really had.
  if (save && rc == kRcOk) {
    const std::string previous = TextBeforeNul(block.DataBuffer, kWindowTitleSize - 1);
    Sessions()->SetWindowTitle(session.ShortName, previous.c_str());
  }
  return rc;
}
