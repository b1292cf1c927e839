// The HLLBridge methods of the frame window.
#include <cstdio>
#include <cstring>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/frame_window.h"
#include "tools/emuhost/java_calls.h"

namespace {

using jvm_standin::JavaInvocation;

// ChangeWindowName's text for "leave the title alone".
constexpr char kKeepTitle[] = "@@@@@DO***NOTHING@@@@@";

// Reads the session's frame under the lock; the result is null once the frame has been destroyed.
HWND FrameOf(char letter) {
  std::lock_guard<std::mutex> lock(Emu().mu);
  return FindSession(letter)->frame;
}

// Reports kOk whether or not the session currently has a frame.
jvalue SendToFront(char letter, const JavaInvocation&) {
  BringFrameToFront(FrameOf(letter));
  return JavaResult(kOk);
}

jvalue GetWindowTitle(char letter, const JavaInvocation& inv) {
  Reply(inv, letter, FrameText(FrameOf(letter)));
  return JavaResult(kOk);
}

// " L<left> B<bottom> R<right> T<top>W", or the text a test staged.
jvalue QueryWindowCoordinates(char letter, const JavaInvocation& inv) {
  // Text staged by the "coords" command takes precedence over the real window rectangle.
  std::string staged;
  if (StagedCoordinates(letter, &staged)) {
    Reply(inv, letter, staged);
    return JavaResult(kOk);
  }
  RECT r{};
  // A missing frame or a failed rectangle query gives kSystemError.
  if (!FrameRect(FrameOf(letter), &r)) return JavaResult(kSystemError);
  char text[96];
  // For left 10, bottom 300, right 400 and top 20 the reply is " L10 B300 R400 T20W".
  std::snprintf(text, sizeof text, " L%ld B%ld R%ld T%ldW", static_cast<long>(r.left), static_cast<long>(r.bottom),
                static_cast<long>(r.right), static_cast<long>(r.top));
  Reply(inv, letter, text);
  return JavaResult(kOk);
}

jvalue IsVisible(char letter, const JavaInvocation&) {
  HWND frame = FrameOf(letter);
  // Answers 1 or 0 as a plain number rather than a result code; kSystemError only when there is no
  // frame.
  if (frame == nullptr) return JavaLong(kSystemError);
  return JavaLong(FrameVisible(frame) ? 1 : 0);
}

// The character cell the frame's client area gives each position: width in
// bits 16-31, height in bits 0-15; 0 without a frame.
jvalue GetFontDimensions(char letter, const JavaInvocation&) {
  int width = 0, height = 0, rows = 0, cols = 0;
  {
    std::lock_guard<std::mutex> lock(Emu().mu);
    const Session& s = *FindSession(letter);
    rows = s.screen.Rows();
    cols = s.screen.Cols();
  }
  // Gives 0 when the client size is unknown or the screen has no rows or columns, so no division
  // by zero happens.
  if (!FrameClientSize(FrameOf(letter), &width, &height) || rows <= 0 || cols <= 0) return JavaLong(0);
  // A 640x480 client area with 80 columns and 24 rows gives width 8 and height 20, that is (8 <<
  // 16) | 20 = 524308.
  return JavaLong((static_cast<jlong>((width / cols) & 0xFFFF) << 16) | ((height / rows) & 0xFFFF));
}

jvalue SetVisible(char letter, const JavaInvocation& inv) {
  HWND frame = FrameOf(letter);
  if (frame == nullptr) return JavaResult(kSystemError);
  ShowFrame(frame, BoolArg(inv, 0));
  return JavaResult(kOk);
}

// With save the previous title goes back first, for a later restore.
jvalue ChangeWindowName(char letter, const JavaInvocation& inv) {
  const std::string name = BytesArg(inv, 0);
  // Compared before the frame is looked up, so this text returns kOk even for a session without a
  // frame.
  if (name == kKeepTitle) return JavaResult(kOk);
  HWND frame = FrameOf(letter);
  if (frame == nullptr) return JavaResult(kSystemError);
  // With save set, the old title is replied before the new one replaces it.
  if (BoolArg(inv, 1)) Reply(inv, letter, FrameText(frame));
  SetFrameText(frame, name);
  return JavaResult(kOk);
}

struct Row {
  const char* name;
  BridgeMethod method;
};

// Maps the Java method names to handlers; FindWindowMethod compares names exactly.
constexpr Row kMethods[] = {
    {"SendToFront", SendToFront},
    {"GetWindowTitle", GetWindowTitle},
    {"QueryWindowCoordinates", QueryWindowCoordinates},
    {"IsVisible", IsVisible},
    {"GetFontDimensions", GetFontDimensions},
    {"SetVisible", SetVisible},
    {"ChangeWindowName", ChangeWindowName},
};

}  // namespace

// Linear search through the table; null for any name it does not list.
BridgeMethod FindWindowMethod(const char* name) {
  for (const Row& row : kMethods)
    if (std::strcmp(row.name, name) == 0) return row.method;
  return nullptr;
}
