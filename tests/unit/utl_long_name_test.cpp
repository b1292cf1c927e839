// The long name of a session: the file name part of its workstation profile path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utlapi/utl_sessions.h"

namespace {

TEST(UTLLongName, IsTheFileNameWithoutItsExtension) {
  struct Case {
    const char* path;
    std::string want;
  };
  const Case kCases[] = {
      {"C:\\profiles\\alpha.ws", "\\alpha"},
      {"C:\\profiles\\alpha.bak.ws", "\\alpha.bak"},
      {"D:\\x.y\\charlie", "\\charlie"},  // the only dot is a folder's
      {"alpha.ws", "alpha"},
      {"alpha", "alpha"},
      {".ws", ""},
      {"C:\\profiles\\", "\\"},
      {"C:\\profiles\\.ws", "\\"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    char name[kUTLProfileSlotSize];
    std::memset(name, 0x5A, sizeof(name));
    EXPECT_EQ(UTLLongNameOf(c.path, name), c.want.size()) << c.path;
    EXPECT_EQ(std::string(name), c.want) << c.path;
  }
}

TEST(UTLLongName, IsCutTo255Characters) {
  const std::string path = "\\" + std::string(257, 'n');
  char name[kUTLProfileSlotSize];
  EXPECT_EQ(UTLLongNameOf(path.c_str(), name), 255u);
  EXPECT_EQ(std::string(name), "\\" + std::string(254, 'n'));
}

}  // namespace
