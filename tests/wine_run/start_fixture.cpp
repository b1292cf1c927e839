// A program whose start the wrapper of the suite's programs must tell apart:
// it counts its runs in a file and, by mode, ends at once without a word the
// first time (as a program Wine failed to start does) or prints and fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int runs = 0;
  if (FILE* in = std::fopen(argv[1], "r")) {
    if (std::fscanf(in, "%d", &runs) != 1) runs = 0;
    std::fclose(in);
  }
  ++runs;
  if (FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%d\n", runs);
    std::fclose(out);
  }
  if (std::strcmp(argv[2], "silent-first") == 0) {
    if (runs == 1) return 7;
    std::printf("ran\n");
    return 0;
  }
  if (std::strcmp(argv[2], "silent-always") == 0) return 7;
  std::printf("ran\n");  // "loud-fail"
  return 3;
}
