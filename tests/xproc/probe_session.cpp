/*
 * Runs a probe child of a chosen bitness as a question-and-answer partner. The constructor starts
 * probe.exe and waits for its "ready" line. Each Ask then writes one command, waits for "done" and
 * parses only the output added since the previous answer, which answered_ marks. Quit and
 * AskAndWaitForEnd end the child. Beside the class are the four bitness pairings for parameterized
 * tests and small temp-directory and file helpers.
 */
#include "tests/xproc/probe_session.h"

#include <cstdio>

#include "tests/xproc/registry_watch.h"

const BitsPair kAllPairs[4] = {
    {Bits::k64, Bits::k64}, {Bits::k64, Bits::k32}, {Bits::k32, Bits::k64}, {Bits::k32, Bits::k32}};

std::string PairName(const ::testing::TestParamInfo<BitsPair>& info) {
  return std::string("first") + BitsName(info.param.first) + "_then" + BitsName(info.param.second);
}

Probe::Probe(Bits bits, const std::vector<std::string>& env, const char* workDir) : bits_(bits) {
  if (!child_.Start(bits, "probe.exe", {}, env, workDir)) return;
  ready_ = child_.WaitForLine("ready", 60000);
  // Skips the start-up output, so the first answer holds only that command's lines.
  answered_ = child_.Output().size();
}

std::map<std::string, std::string> Probe::Ask(const std::string& command, DWORD timeoutMs) {
  // On a failed write or a time-out answered_ stays put, so any late lines land in the next
  // answer.
  if (!child_.WriteLine(command) || !child_.WaitForLine("done", timeoutMs)) return {};
  const std::string answer = child_.Output().substr(answered_);
  answered_ = child_.Output().size();
  return KeyValues(answer);
}

bool Probe::Quit(DWORD timeoutMs) {
  child_.WriteLine("quit");
  DWORD code = 1;
  // Success needs all three: an exit within the time, exit code 0, and "unloaded" somewhere in the
  // output.
  return child_.WaitForExit(timeoutMs, &code) && code == 0 &&
         child_.Output().find("unloaded") != std::string::npos;
}

bool Probe::AskAndWaitForEnd(const std::string& command, DWORD timeoutMs) {
  child_.WriteLine(command);
  return child_.WaitForExit(timeoutMs);
}

std::string FreshTempDir(const char* tag) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  char dir[MAX_PATH];
  // Named from the tag and this process's id. An existing directory is reused, and only its files
  // are deleted, not its subdirectories.
  std::snprintf(dir, sizeof(dir), "%sbrindle-%s-%lu", base, tag, GetCurrentProcessId());
  CreateDirectoryA(dir, nullptr);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(dir) + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((std::string(dir) + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return dir;
}

std::string ReadFileText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
