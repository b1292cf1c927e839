/*
 * Loads the bridge library from the running program's folder and fills each native pointer by
 * export ordinal. Load must succeed before any pointer is used. Bind lists each ordinal the
 * library does not export in `missing`, and only the three registration natives are required for
 * Load to succeed.
 */
#include "tools/emuhost/library.h"

namespace {

// One native by ordinal, as the Java runtime would bind it.
template <typename Fn>
void Bind(BridgeLibrary& lib, Fn* slot, int ordinal) {
  *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib.module, MAKEINTRESOURCEA(ordinal))));
  if (*slot == nullptr) {
    // Comma-separated: ordinals 9 and then 15 missing give "9,15".
    if (!lib.missing.empty()) lib.missing += ",";
    lib.missing += std::to_string(ordinal);
  }
}

}  // namespace

bool BridgeLibrary::Load(std::string* error) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  path = self;
  // Keeps everything up to the last backslash; with none, npos + 1 wraps to 0 and only the library
  // name remains.
  path = path.substr(0, path.find_last_of('\\') + 1) + BRINDLE_DLL_NAME;
  module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // Cleared so that a repeated Load lists only the gaps of this load.
  missing.clear();
  Bind(*this, &GetAvailableSessionID, 2);
  Bind(*this, &GetAvailableSessionIDMap, 3);
  Bind(*this, &GetVersion, 4);
  Bind(*this, &InterruptWait, 5);
  Bind(*this, &RegisterEHLLAPI, 6);
  Bind(*this, &SendClosingNotifications, 8);
  Bind(*this, &SendKeyNotifications, 9);
  Bind(*this, &SendOIANotifications, 10);
  Bind(*this, &SendPSNotifications, 11);
  Bind(*this, &SetRawData, 12);
  Bind(*this, &SetRawDataString, 13);
  Bind(*this, &UnregisterEHLLAPI, 14);
  Bind(*this, &RegisterVRDAPI, 15);
  Bind(*this, &SetVRDAPIData, 16);
  Bind(*this, &UnregisterVRDAPI, 17);
  Bind(*this, &SetRawDataUnicodePS, 18);
  if (RegisterEHLLAPI == nullptr || UnregisterEHLLAPI == nullptr || SetRawData == nullptr) {
    *error = path + " lacks the registration natives (ordinals 6, 12, 14)";
    Unload();
    return false;
  }
  return true;
}

void BridgeLibrary::Unload() {
  if (module != nullptr) FreeLibrary(module);
  module = nullptr;
}
