// The registry, outside libraries and dialogs of the operating-system layer.
#include "shared/os_layer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

HKEY OpenHLLMachineKeyForReading(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool ReadHLLRegistryValueStart(HKEY key, const char* name, void* data, uint32_t capacity, uint32_t* size) {
  DWORD bytes = capacity;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(data), &bytes);
  // Longer data is not handed out in part: it is read whole and its start
  // kept. Each miss tells the size the value has by then, so a value that
  // keeps growing meanwhile is given up after a few tries.
  for (int attempt = 0; status == ERROR_MORE_DATA && attempt < 3; ++attempt) {
    std::unique_ptr<BYTE[]> whole(new (std::nothrow) BYTE[bytes]);
    if (!whole) return false;
    status = RegQueryValueExA(key, name, nullptr, nullptr, whole.get(), &bytes);
    if (status == ERROR_SUCCESS) {
      bytes = std::min<DWORD>(bytes, capacity);
      std::memcpy(data, whole.get(), bytes);
    }
  }
  if (status != ERROR_SUCCESS) return false;
  *size = std::min<DWORD>(bytes, capacity);
  return true;
}

void CloseHLLRegistryKey(HKEY key) {
  if (key != nullptr) RegCloseKey(key);
}

HMODULE LoadHLLLibraryFromTrustedFolders(const char* fileName) {
  return LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FARPROC FindHLLLibraryEntry(HMODULE module, const char* name) {
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

intptr_t RunHLLDialog(HMODULE module, uint16_t resourceId, HWND owner, DLGPROC procedure, LPARAM parameter) {
  return DialogBoxParamA(module, MAKEINTRESOURCEA(resourceId), owner, procedure, parameter);
}

void EndHLLDialog(HWND dialog, intptr_t result) { EndDialog(dialog, result); }
HWND GetHLLDialogItem(HWND dialog, int id) { return GetDlgItem(dialog, id); }

LRESULT SendHLLMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(window, message, wParam, lParam);
}

void SetHLLWindowText(HWND window, const char* text) { SetWindowTextA(window, text); }

void SetHLLDialogData(HWND dialog, void* data) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
}

void* GetHLLDialogData(HWND dialog) { return reinterpret_cast<void*>(GetWindowLongPtrA(dialog, DWLP_USER)); }
