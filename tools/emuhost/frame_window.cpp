/*
 * Runs one UI thread that registers the frame window class and a hidden message-only control
 * window, then pumps messages until told to stop. Other threads create and destroy frames by
 * sending messages to the control window, so every frame is made on, owned by and tracked on the
 * UI thread in g_frames. CreateFrame answers null until StartFrameThread has made the control
 * window. The remaining helpers act on a frame handle directly from any thread. A user's close of
 * a frame does not destroy it but reports NotifyClosing for the session that owns the frame.
 */
#include "tools/emuhost/frame_window.h"

#include <set>
#include <thread>

#include "tools/emuhost/emulator.h"

namespace {

constexpr char kFrameClass[] = "SunAWTFrame";
constexpr char kControlClass[] = "BrindleEmuHostControl";
// Private messages above WM_APP for the control window; they are sent with SendMessageA, so the
// sender blocks until the UI thread has handled them.
constexpr UINT kCreateFrameMessage = WM_APP + 1;
constexpr UINT kDestroyFrameMessage = WM_APP + 2;
constexpr UINT kStopMessage = WM_APP + 3;
// How long StartFrameThread waits for UiLoop to signal that its setup is done.
constexpr DWORD kStartTimeoutMs = 10000;

// Filled by CreateFrame on its own stack and read by the UI thread; the UI thread writes the new
// handle, or null, back into frame.
struct CreateRequest {
  const std::string* title;
  int x, y, width, height;
  HWND frame;
};

std::thread g_uiThread;
HWND g_control = nullptr;
// Set by UiLoop; FrameProc runs on the UI thread and passes it to NotifyClosing.
JNIEnv* g_uiEnv = nullptr;
// Touched only inside ControlProc on the UI thread, so it needs no lock; the stop message destroys
// whatever frames remain in it.
std::set<HWND> g_frames;  // UI thread only

// Takes mu itself, so it must not be called with mu held; answers 0 when no session holds this
// frame.
char LetterOfFrame(HWND frame) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  for (const auto& [letter, s] : Emu().sessions)
    if (s->frame == frame) return letter;
  return 0;
}

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Returning 0 without calling DefWindowProcA keeps the window from being destroyed.
  if (message == WM_CLOSE) {
    // The user asks to close the session: the emulator tells the library,
    // which tells the applications that intercept closing; the frame stays.
    const char letter = LetterOfFrame(window);
    // Called after LetterOfFrame has released mu, so the native is not sent under mu; the UI
    // thread counts as a host Java thread.
    if (letter != 0) NotifyClosing(g_uiEnv, Caller::JavaThread, letter);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCreateFrameMessage: {
      // lParam points at the CreateRequest on the sender's stack, which stays valid because the
      // sender is blocked in SendMessageA.
      auto* request = reinterpret_cast<CreateRequest*>(lParam);
      request->frame =
          CreateWindowExA(0, kFrameClass, request->title->c_str(), WS_OVERLAPPEDWINDOW, request->x, request->y,
                          request->width, request->height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
      if (request->frame != nullptr) {
        g_frames.insert(request->frame);
        ShowWindow(request->frame, SW_SHOWNORMAL);
      }
      return 0;
    }
    case kDestroyFrameMessage: {
      HWND frame = reinterpret_cast<HWND>(lParam);
      // erase answers 0 for a handle this thread did not create or has already destroyed, so a
      // repeated DestroyFrame does nothing.
      if (g_frames.erase(frame) != 0) DestroyWindow(frame);
      return 0;
    }
    case kStopMessage:
      for (HWND frame : g_frames) DestroyWindow(frame);
      g_frames.clear();
      // Makes GetMessageA answer 0, which ends the loop in UiLoop.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void UiLoop(HANDLE started, std::string* error) {
  g_uiEnv = Emu().vm.JavaThreadEnv();
  WNDCLASSA frameClass{};
  frameClass.lpfnWndProc = FrameProc;
  frameClass.hInstance = GetModuleHandleA(nullptr);
  frameClass.lpszClassName = kFrameClass;
  frameClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  WNDCLASSA controlClass{};
  controlClass.lpfnWndProc = ControlProc;
  controlClass.hInstance = GetModuleHandleA(nullptr);
  controlClass.lpszClassName = kControlClass;
  // On failure the error is written before the event is set, so StartFrameThread reads it;
  // g_control stays null, which makes the start fail.
  if (RegisterClassA(&frameClass) == 0 || RegisterClassA(&controlClass) == 0) {
    *error = "RegisterClass failed (" + std::to_string(GetLastError()) + ")";
    SetEvent(started);
    return;
  }
  g_control =
      CreateWindowExA(0, kControlClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (g_control == nullptr) *error = "the UI thread's control window failed (" + std::to_string(GetLastError()) + ")";
  // Set after g_control is assigned, because StartFrameThread reads g_control once the wait ends.
  SetEvent(started);
  if (g_control == nullptr) return;
  MSG msg;
  // GetMessageA answers -1 on error and 0 on WM_QUIT; the test ends the loop on both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  DestroyWindow(g_control);
}

}  // namespace

bool StartFrameThread(std::string* error) {
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_uiThread = std::thread(UiLoop, started, error);
  // Success needs both the signal within the timeout and a control window.
  const bool ok = WaitForSingleObject(started, kStartTimeoutMs) == WAIT_OBJECT_0 && g_control != nullptr;
  CloseHandle(started);
  // Keeps the message UiLoop wrote; the generic text is only for a start that wrote none, such as
  // a timeout.
  if (!ok && error->empty()) *error = "the UI thread did not start";
  return ok;
}

void StopFrameThread() {
  if (g_control != nullptr) {
    // Blocks until the UI thread has destroyed the frames and posted its quit, so the join below
    // waits only for the loop to end.
    SendMessageA(g_control, kStopMessage, 0, 0);
  }
  if (g_uiThread.joinable()) g_uiThread.join();
  g_control = nullptr;
}

HWND CreateFrame(const std::string& title, int index, int rows, int cols) {
  if (g_control == nullptr) return nullptr;
  // Each index moves the frame 24 pixels down and right; for example index 1 with 24 rows and 80
  // columns gives x = y = 64, width 80*8+16 = 656 and height 24*16+40 = 424.
  CreateRequest request{&title, 40 + 24 * index, 40 + 24 * index, cols * 8 + 16, rows * 16 + 40, nullptr};
  // Sent, not posted: the request lives on this stack until the UI thread has done it.
  SendMessageA(g_control, kCreateFrameMessage, 0, reinterpret_cast<LPARAM>(&request));
  return request.frame;
}

void DestroyFrame(HWND frame) {
  if (frame == nullptr || g_control == nullptr) return;
  SendMessageA(g_control, kDestroyFrameMessage, 0, reinterpret_cast<LPARAM>(frame));
}

std::string FrameText(HWND frame) {
  if (frame == nullptr) return std::string();
  // Titles longer than 511 characters are cut; GetWindowTextA always terminates the buffer.
  char text[512] = {};
  GetWindowTextA(frame, text, sizeof text);
  return text;
}

void SetFrameText(HWND frame, const std::string& text) {
  if (frame != nullptr) SetWindowTextA(frame, text.c_str());
}

void ShowFrame(HWND frame, bool visible) {
  if (frame != nullptr) ShowWindow(frame, visible ? SW_SHOW : SW_HIDE);
}

bool FrameVisible(HWND frame) { return frame != nullptr && IsWindowVisible(frame); }

bool FrameRect(HWND frame, RECT* rect) { return frame != nullptr && GetWindowRect(frame, rect); }

void BringFrameToFront(HWND frame) {
  if (frame == nullptr) return;
  // A frame in the task bar comes back to its place first.
  ShowWindow(frame, IsIconic(frame) ? SW_RESTORE : SW_SHOW);
  BringWindowToTop(frame);
  SetForegroundWindow(frame);
}

bool FrameClientSize(HWND frame, int* width, int* height) {
  RECT r{};
  if (frame == nullptr || !GetClientRect(frame, &r)) return false;
  if (IsIconic(frame)) {
    // In the task bar it has no client area: take the one it comes back with.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    RECT borders{};
    // AdjustWindowRectEx on an empty rectangle yields the frame's border offsets: negative left
    // and top, positive right and bottom.
    if (!GetWindowPlacement(frame, &placement) ||
        !AdjustWindowRectEx(&borders, static_cast<DWORD>(GetWindowLongA(frame, GWL_STYLE)), FALSE,
                            static_cast<DWORD>(GetWindowLongA(frame, GWL_EXSTYLE))))
      return false;
    // Subtracting those offsets shrinks the restored window rectangle to its client area; only its
    // width and height are used, so its coordinate origin does not matter.
    r = placement.rcNormalPosition;
    r.left -= borders.left;
    r.top -= borders.top;
    r.right -= borders.right;
    r.bottom -= borders.bottom;
  }
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

void SetFrameForegroundRefused(HWND frame, bool refused) {
  if (frame == nullptr) return;
  const LONG style = GetWindowLongA(frame, GWL_STYLE);
  // Adds or removes WS_CHILD on the existing style, leaving every other style bit as it was.
  SetWindowLongA(frame, GWL_STYLE, refused ? (style | WS_CHILD) : (style & ~WS_CHILD));
}
