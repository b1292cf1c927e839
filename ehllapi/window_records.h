// The data records of the window-service functions. They travel from the
// application's buffer through the block's DataBuffer to the emulator's
// server thread and back, between processes of either build, so the shapes
// are pinned here for both.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Window Status (104). The emulator side always works on all 28 bytes; an
// application of the 32-bit build moves 24 for option 3, whose window
// handle is 4 bytes there.
struct WindowStatusRecord {
  char SessionLetter;
  uint8_t Reserved1[3];
  uint8_t cwin_option;  // 1 set, 2 query, 3 extended query
  uint8_t Reserved5;
  uint16_t cwin_flags;
  int32_t cwin_x;
  int32_t cwin_y;
  int32_t cwin_cx;
  int32_t cwin_cy;
  uint32_t cwin_insert_after;  // with kWinZOrder: 3 top, 4 bottom
};
static_assert(sizeof(WindowStatusRecord) == 28);
static_assert(offsetof(WindowStatusRecord, cwin_option) == 4);
static_assert(offsetof(WindowStatusRecord, cwin_flags) == 6);
static_assert(offsetof(WindowStatusRecord, cwin_x) == 8);
static_assert(offsetof(WindowStatusRecord, cwin_y) == 12);
static_assert(offsetof(WindowStatusRecord, cwin_cx) == 16);
static_assert(offsetof(WindowStatusRecord, cwin_cy) == 20);
static_assert(offsetof(WindowStatusRecord, cwin_insert_after) == 24);
static_assert(std::is_standard_layout_v<WindowStatusRecord> && std::is_trivial_v<WindowStatusRecord>);

// Option 3 lays its answers over the fields of options 1 and 2: the font
// cell as two u16 at 8 and 10, two u16 of 1 at 16 and 18, and cwin_handle,
// 8 bytes at 20 in both builds (a 32-bit reader takes the low 4).
constexpr size_t kWinFontOffset = 8;
constexpr size_t kWinOnesOffset = 16;
constexpr size_t kWinHandleOffset = 20;
static_assert(kWinHandleOffset + sizeof(uint64_t) == sizeof(WindowStatusRecord));

// cwin_flags: what option 1 asks for, and what options 2 and 3 report.
constexpr uint16_t kWinResize = 0x0001;
constexpr uint16_t kWinMove = 0x0002;
constexpr uint16_t kWinZOrder = 0x0004;
constexpr uint16_t kWinShow = 0x0008;   // reported: visible
constexpr uint16_t kWinHide = 0x0010;   // reported: not visible
constexpr uint16_t kWinFront = 0x0080;  // reported: the foreground window
constexpr uint16_t kWinBack = 0x0100;   // reported: not the foreground window
constexpr uint16_t kWinMinimize = 0x0400;
constexpr uint16_t kWinMaximize = 0x0800;
constexpr uint16_t kWinRestore = 0x1000;

constexpr uint32_t kWinInsertTop = 3;
constexpr uint32_t kWinInsertBottom = 4;

inline void PutWindowHandle(WindowStatusRecord& record, HWND window) {
  const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + kWinHandleOffset, &value, sizeof(value));
}

inline void PutWindowU16(WindowStatusRecord& record, size_t offset, uint16_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof(value));
}

// Query Window Coordinates (103).
struct WindowCoordsRecord {
  uint8_t First;  // byte 0 of the emulator's reply, kept
  uint8_t Reserved1[3];
  int32_t Left;
  int32_t Bottom;
  int32_t Right;
  int32_t Top;
};
static_assert(sizeof(WindowCoordsRecord) == 20);
static_assert(offsetof(WindowCoordsRecord, Left) == 4);
static_assert(offsetof(WindowCoordsRecord, Bottom) == 8);
static_assert(offsetof(WindowCoordsRecord, Right) == 12);
static_assert(offsetof(WindowCoordsRecord, Top) == 16);
static_assert(std::is_standard_layout_v<WindowCoordsRecord> && std::is_trivial_v<WindowCoordsRecord>);

// Change Switch List Name (105) and Change PS Window Name (106).
constexpr size_t kWindowNameSize = 63;
struct WindowNameRecord {
  char SessionLetter;
  uint8_t Reserved1[3];
  uint8_t Option;              // 1 set the name, 2 restore the recorded title
  char Name[kWindowNameSize];  // NUL-terminated, or cut at the record's end
};
static_assert(sizeof(WindowNameRecord) == 68);
static_assert(offsetof(WindowNameRecord, Option) == 4);
static_assert(offsetof(WindowNameRecord, Name) == 5);
static_assert(std::is_standard_layout_v<WindowNameRecord> && std::is_trivial_v<WindowNameRecord>);

constexpr uint8_t kWinNameSet = 1;
constexpr uint8_t kWinNameRestore = 2;
