/*
 * Reads the four signed 32-bit edges out of window-coordinate text by cutting it at each marker in
 * turn and converting each piece with ToEdge.
 */
#include "emulator/window_coords.h"

#include <cstring>
#include <string_view>

namespace {

// A whole field of optional '-' and digits, within 32 bits.
bool ToEdge(std::string_view field, int32_t* out) {
  bool negative = false;
  if (!field.empty() && field.front() == '-') {
    negative = true;
    field.remove_prefix(1);
  }
  if (field.empty()) return false;
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // The bound allows INT32_MAX + 1 so that "-2147483648" still fits; a positive value that large
    // is refused after the sign is applied.
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ParseWindowEdges(const char* text, size_t length, size_t limit, WindowEdges* edges) {
  if (text == nullptr) return false;
  std::string_view rest(text, length);
  const size_t start = rest.find(" L");
  if (start == std::string_view::npos) return false;
  // substr clamps `limit` to what remains, so a short text is never read past its end.
  rest = rest.substr(start + 2, limit);
  const char* const ends[] = {" B", " R", " T", "W"};
  WindowEdges read{};
  int32_t* const into[] = {&read.Left, &read.Bottom, &read.Right, &read.Top};
  for (int i = 0; i < 4; ++i) {
    const size_t end = rest.find(ends[i]);
    if (end == std::string_view::npos || !ToEdge(rest.substr(0, end), into[i])) return false;
    // Skipping the marker's own length starts the next search past it; " L10 B20 R30 T5W" gives
    // 10, 20, 30, 5.
    rest.remove_prefix(end + std::strlen(ends[i]));
  }
  *edges = read;
  return true;
}
