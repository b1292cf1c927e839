// The HLLBridge method of file transfer: SendReceiveFile really copies the
// file between the PC and the host's files, a folder of the emulator host:
// the folder named by the environment variable EMUHOST_HOST_FOLDER, else
// "host" in the current folder (made when first needed). A host file name
// "NAME TYPE MODE" is the file NAME.TYPE.MODE there.
//
// Its answer (a J counted whole): 0 the file was copied; 2 a file name is
// empty or the file to copy is not there; 9 the copy failed; 27 a time-out of
// 0 (the transfer timed out before it began). The six arguments and the
// answer of the last transfer of a session show in "info L" as transfer=.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/emuhost/emulator.h"
#include "tools/emuhost/java_calls.h"

namespace {

using jvm_standin::JavaInvocation;

constexpr int kTransferDone = 0;
constexpr int kTransferTimedOut = 27;

std::string HostFolder() {
  char folder[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("EMUHOST_HOST_FOLDER", folder, sizeof folder);
  if (n > 0 && n < sizeof folder) return folder;
  return "host";
}

// The host's file of a host file name: blanks become dots, characters a
// Windows file name cannot hold become '_'.
std::string HostFile(const std::string& hostFileName) {
  std::string name;
  for (char c : hostFileName) {
    if (c == ' ')
      name += '.';
    else if (std::strchr("\\/:*?\"<>|", c) != nullptr || static_cast<unsigned char>(c) < 0x20)
      name += '_';
    else
      name += c;
  }
  return HostFolder() + "\\" + name;
}

int Transfer(int timeout, const std::string& pcFile, const std::string& hostFileName, bool send) {
  if (timeout == 0) return kTransferTimedOut;
  if (pcFile.empty() || hostFileName.empty()) return kParameterError;
  CreateDirectoryA(HostFolder().c_str(), nullptr);
  const std::string hostFile = HostFile(hostFileName);
  const std::string& from = send ? pcFile : hostFile;
  const std::string& to = send ? hostFile : pcFile;
  if (GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) return kParameterError;
  return CopyFileA(from.c_str(), to.c_str(), FALSE) ? kTransferDone : kSystemError;
}

jvalue SendReceiveFile(char letter, const JavaInvocation& inv) {
  const int timeout = IntArg(inv, 0);
  const std::string pcFile = StringArg(inv, 1);
  const std::string hostFileName = StringArg(inv, 2);
  const std::string options = StringArg(inv, 3);
  const bool send = BoolArg(inv, 4);
  const bool clear = BoolArg(inv, 5);
  const int rc = Transfer(timeout, pcFile, hostFileName, send);
  char text[1400];
  std::snprintf(text, sizeof text, "send=%d timeout=%d pc=\"%s\" host=\"%s\" options=\"%s\" clear=%d rc=%d",
                send ? 1 : 0, timeout, pcFile.c_str(), hostFileName.c_str(), options.c_str(), clear ? 1 : 0, rc);
  std::lock_guard<std::mutex> lock(Emu().mu);
  if (Session* s = FindSession(letter)) s->transfer = text;
  return JavaLong(rc);
}

}  // namespace

BridgeMethod FindTransferMethod(const char* name) {
  return std::strcmp(name, "SendReceiveFile") == 0 ? SendReceiveFile : nullptr;
}
