// The coordinates text of the emulator's QueryWindowCoordinates, read within
// its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/window_coords.h"

namespace {

TEST(WindowCoordsText, EdgesAreReadBetweenTheMarkers) {
  // The limit caps the text read after the L marker through W; npos sets no cap.
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    bool wantParsed;
    WindowEdges want;
  };
  const size_t all = std::string::npos;
  const Case kCases[] = {
      {"plain", " L10 B400 R610 T20W", all, true, {10, 400, 610, 20}},
      {"text before and after is ignored", "xyz L-5 B0 R7 T-2147483648Wtail B1", all, true, {-5, 0, 7, INT32_MIN}},
      {"largest edge", " L2147483647 B1 R1 T1W", all, true, {INT32_MAX, 1, 1, 1}},
      {"39 characters after the marker fit", " L100000000 B100000000 R100000000 T10000W", 39, true,
       {100000000, 100000000, 100000000, 10000}},
      {"more than 39 do not", " L100000000 B100000000 R100000000 T100000W", 39, false, {}},
      {"no L", " 10 B400 R610 T20W", all, false, {}},
      {"no B", " L10 400 R610 T20W", all, false, {}},
      {"no R", " L10 B400 610 T20W", all, false, {}},
      {"no T", " L10 B400 R610 20W", all, false, {}},
      {"no W", " L10 B400 R610 T20", all, false, {}},
      {"markers out of order", " L10 R610 B400 T20W", all, false, {}},
      {"an empty edge", " L B400 R610 T20W", all, false, {}},
      {"a lone minus", " L- B400 R610 T20W", all, false, {}},
      {"not a number", " L1x B400 R610 T20W", all, false, {}},
      {"blank inside an edge", " L1 0 B400 R610 T20W", all, false, {}},
      {"too large", " L2147483648 B1 R1 T1W", all, false, {}},
      {"too small", " L-2147483649 B1 R1 T1W", all, false, {}},
      {"empty", "", all, false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Preset to -1 so a failed parse must leave every edge untouched.
    WindowEdges edges{-1, -1, -1, -1};
    EXPECT_EQ(ParseWindowEdges(c.text.data(), c.text.size(), c.limit, &edges), c.wantParsed) << c.text;
    const WindowEdges want = c.wantParsed ? c.want : WindowEdges{-1, -1, -1, -1};
    EXPECT_EQ(edges.Left, want.Left);
    EXPECT_EQ(edges.Bottom, want.Bottom);
    EXPECT_EQ(edges.Right, want.Right);
    EXPECT_EQ(edges.Top, want.Top);
  }
}

// The text's length is the bound, not a NUL: a reply that stops short of
// its markers is not read on into what follows it.
TEST(WindowCoordsText, NothingPastTheLengthIsRead) {
  const char buffer[] = " L10 B400 R610 T20W";
  WindowEdges edges{};
  // One byte short cuts off W, so the parse fails although the array holds it.
  EXPECT_FALSE(ParseWindowEdges(buffer, std::strlen(buffer) - 1, std::string::npos, &edges));
  // Nine bytes, " L10 B400", stop before R.
  EXPECT_FALSE(ParseWindowEdges(buffer, 9, std::string::npos, &edges));
  // Null text of length zero is rejected.
  EXPECT_FALSE(ParseWindowEdges(nullptr, 0, std::string::npos, &edges));
  EXPECT_TRUE(ParseWindowEdges(buffer, std::strlen(buffer), std::string::npos, &edges));
}

}  // namespace
