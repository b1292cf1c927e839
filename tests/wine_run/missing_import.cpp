// A program Wine's loader cannot start: the library it imports is not beside
// it nor on the path, so it ends before its main, as a start failure does.
#include <cstdio>

extern "C" __declspec(dllimport) int VanishingEntry();

int main() {
  std::printf("ran=%d\n", VanishingEntry());
  return 0;
}
