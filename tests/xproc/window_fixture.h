// What the window-service tests share: the emulator host's frame windows as
// this process sees them through the window functions, the window fields of
// the shared session table, and the records of functions 103 to 106 built
// byte by byte, as an application lays them out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "shared/object_names.h"
#include "shared/session_list.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"

// The host titles its frames "<profile> - <letter>", profile "Session".
inline std::string FrameTitle(char letter) { return std::string("Session - ") + letter; }
inline HWND FindFrame(char letter) { return FindWindowA("SunAWTFrame", FrameTitle(letter).c_str()); }
inline uint64_t HandleValue(HWND window) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)); }

inline RECT RectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

inline std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

// True when `upper` comes before `lower` in the z-order of the top-level windows.
inline bool IsAbove(HWND upper, HWND lower) {
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (w == lower) return true;
  return false;
}

// A session's window fields in the shared table, through a read-only view
// that is closed at once.
struct WindowFields {
  bool read = false;
  std::string title;
  uint64_t handle = 0;
  std::string connectedWin;
};

inline WindowFields ReadWindowFields(char letter) {
  WindowFields fields;
  // Raw bytes: the block's constructors belong to the library.
  alignas(SessionBlock) unsigned char raw[sizeof(SessionBlock)];
  if (!CopyFromMapping(kSessionListFileName, offsetof(SessionList, Blocks) + (letter - 'A') * sizeof(SessionBlock),
                       sizeof(raw), raw))
    return fields;
  const SessionBlock& block = *reinterpret_cast<const SessionBlock*>(raw);
  fields.read = true;
  fields.title.assign(block.WindowTitle, strnlen(block.WindowTitle, sizeof(block.WindowTitle)));
  fields.handle = block.WindowHandle.Value;
  fields.connectedWin.assign(block.ConnectedWinName, strnlen(block.ConnectedWinName, sizeof(block.ConnectedWinName)));
  return fields;
}

// Little-endian fields of a record.
template <typename T>
void PutAt(std::string& bytes, size_t offset, T value) {
  std::memcpy(&bytes[offset], &value, sizeof(value));
}
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The flags of a Window Status record.
constexpr uint16_t kResize = 0x0001, kMove = 0x0002, kZOrder = 0x0004, kShow = 0x0008, kHide = 0x0010,
                   kFront = 0x0080, kBack = 0x0100, kMinimize = 0x0400, kMaximize = 0x0800, kRestore = 0x1000;

// Window Status: letter at 0, option at 4, flags at 6, x 8, y 12, cx 16,
// cy 20, insert-after 24; the reserved bytes carry marks that must come back.
inline std::string StatusRecord(char letter, uint8_t option, uint16_t flags, int32_t x = 0, int32_t y = 0,
                                int32_t cx = 0, int32_t cy = 0, uint32_t insertAfter = 0) {
  std::string r(28, '\0');
  r[0] = letter;
  r[1] = 'r';
  r[2] = 's';
  r[3] = 'v';
  r[4] = static_cast<char>(option);
  r[5] = 'q';
  PutAt<uint16_t>(r, 6, flags);
  PutAt<int32_t>(r, 8, x);
  PutAt<int32_t>(r, 12, y);
  PutAt<int32_t>(r, 16, cx);
  PutAt<int32_t>(r, 20, cy);
  PutAt<uint32_t>(r, 24, insertAfter);
  return r;
}

// Change Switch List Name / Change PS Window Name: letter, option at 4, name at 5.
inline std::string NameRecord(char letter, uint8_t option, const std::string& name) {
  std::string r(68, '\0');
  r[0] = letter;
  r[4] = static_cast<char>(option);
  std::memcpy(&r[5], name.data(), name.size() < 63 ? name.size() : 63);
  return r;
}

// A 64-bit emulator host with sessions A and B and an application of the
// bitness under test, calling the enhanced entry.
class WindowServicesTest : public HostAndClient {
 protected:
  HllCall Call(int fn, const std::optional<std::string>& data, int len, int size = -1) {
    return Client().Call(kEnhancedEntry, fn, data, len, 0, size);
  }
  HllCall Status(const std::string& record) { return Call(104, record, static_cast<int>(record.size())); }
  int StatusRc(const std::string& record) { return RcOf(Status(record)); }
  void ConnectWindow(char letter) {
    ASSERT_EQ(RcOf(Call(101, std::string(1, letter), 1)), 0) << "connect window services " << letter;
  }
  // The frame back in its normal state at a known place, shown.
  void Settle(char letter, int x = 100, int y = 80, int cx = 600, int cy = 400) {
    ASSERT_EQ(StatusRc(StatusRecord(letter, 1, kRestore | kShow)), 0) << "restore and show";
    ASSERT_EQ(StatusRc(StatusRecord(letter, 1, kResize | kMove, x, y, cx, cy)), 0) << "move and size";
  }
};
