// The registry key of configured sessions as the utility-interface tests
// write it: with Wine's reg.exe in a child process, in the registry's 64-bit
// view (where the library reads, from both builds) or in the 32-bit one.
// The key is removed when the fixture is made and when it goes, so no test
// sees another's sessions.
#pragma once

#include <windows.h>

#include <string>

#include "utlapi/utl_sessions.h"

// Runs a program of the system folder with its command line, its output
// dropped; its exit code, or -1 when it could not start or did not end in time.
inline int RunSystemProgram(const std::string& commandLine, DWORD timeoutMs = 60000) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION info{};
  std::string command = commandLine;
  const BOOL started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

enum class RegistryView { k64, k32 };

class ConfiguredSessionsKey {
 public:
  ConfiguredSessionsKey() { Clear(); }
  ~ConfiguredSessionsKey() { Clear(); }
  ConfiguredSessionsKey(const ConfiguredSessionsKey&) = delete;
  ConfiguredSessionsKey& operator=(const ConfiguredSessionsKey&) = delete;

  // One value, as reg.exe takes it: a type such as REG_SZ, REG_BINARY (hex
  // digits), REG_DWORD (a number); an empty name is the key's default value.
  // True when reg.exe wrote it.
  static bool Add(const std::string& name, const std::string& data, const char* type = "REG_SZ",
                  RegistryView view = RegistryView::k64) {
    const std::string valueName = name.empty() ? " /ve" : " /v \"" + name + "\"";
    return RunSystemProgram("reg.exe add \"" + KeyPath() + "\"" + valueName + " /t " + type + " /d \"" + data +
                            "\" /f" + ViewSwitch(view)) == 0;
  }
  // Makes the key with no values, so it can be opened.
  static bool AddEmptyKey() { return RunSystemProgram("reg.exe add \"" + KeyPath() + "\" /f /reg:64") == 0; }
  // Removes every value: the key itself goes, in both views.
  static void Clear() {
    for (RegistryView view : {RegistryView::k64, RegistryView::k32})
      RunSystemProgram("reg.exe delete \"HKLM\\SOFTWARE\\Orvane\" /f" + ViewSwitch(view));
  }

 private:
  static std::string KeyPath() { return std::string("HKLM\\") + kUTLConfiguredSessionsKey; }
  static std::string ViewSwitch(RegistryView view) { return view == RegistryView::k64 ? " /reg:64" : " /reg:32"; }
};
