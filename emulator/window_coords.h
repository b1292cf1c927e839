// The emulator's answer to QueryWindowCoordinates: the text
// " L<left> B<bottom> R<right> T<top>W", each edge a decimal integer that may
// be negative; text before " L" and after "W" is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

struct WindowEdges {
  int32_t Left;
  int32_t Bottom;
  int32_t Right;
  int32_t Top;
};

// Function 103 reads at most this many characters after " L".
constexpr size_t kCoordsTextLimit = 39;

// Reads the edges from the `length` bytes at `text`, looking at no more than
// `limit` characters after " L". False when a marker is missing or out of
// order, or an edge is no decimal 32-bit number; nothing outside the text is
// read either way.
bool ParseWindowEdges(const char* text, size_t length, size_t limit, WindowEdges* edges);
