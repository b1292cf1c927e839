// Whether a named mutex exists, asked from a process that holds none of it.
#pragma once

#include <windows.h>

#include <string>

// "mutex" while a mutex of that name exists, "none" when nothing has the
// name, else the error of the open. The probe closes its handle at once, so
// it never keeps the mutex alive itself.
inline std::string NamedMutexState(const char* name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return "mutex";
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND ? "none" : "error " + std::to_string(error);
}
