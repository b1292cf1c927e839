// What a cross-process test sees of the system from outside: the test
// program never loads the library; it holds the shared header mapping open
// for the length of a test so it can watch the counts rise and fall.
#pragma once

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/shared_header.h"

class RegistryWatch {
 public:
  RegistryWatch() {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedHeader),
                                  kSharedHeaderName);
    if (mapping_ != nullptr)
      header_ = static_cast<SharedHeader*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~RegistryWatch() {
    if (header_ != nullptr) UnmapViewOfFile(header_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  bool Ok() const { return header_ != nullptr; }
  uint32_t LoadCount() const { return AtomicLoad(&header_->LoadCount); }
  uint8_t ListsReady() const { return AtomicLoad(&header_->ListsReady); }

 private:
  HANDLE mapping_ = nullptr;
  SharedHeader* header_ = nullptr;
};

// True while some process holds the named mapping.
inline bool MappingExists(const char* name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (mapping == nullptr) return false;
  CloseHandle(mapping);
  return true;
}

// Copies `size` bytes at `offset` of the named mapping through a read-only
// view that is closed again at once, so the mapping still goes away with the
// last process that holds it; false when there is no such mapping.
inline bool CopyFromMapping(const char* name, size_t offset, size_t size, void* out) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (mapping == nullptr) return false;
  const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, offset + size));
  if (view != nullptr) {
    std::memcpy(out, view + offset, size);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return view != nullptr;
}

// Polls every 20 ms, at most `timeoutMs`: for what another process does
// after a call returns.
inline bool WaitUntil(const std::function<bool()>& test, DWORD timeoutMs = 10000) {
  for (DWORD waited = 0;; waited += 20) {
    if (test()) return true;
    if (waited >= timeoutMs) return false;
    Sleep(20);
  }
}

// A fresh, empty folder under the temporary folder (Windows path, no trailing backslash).
std::string FreshTempDir(const char* tag);
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
