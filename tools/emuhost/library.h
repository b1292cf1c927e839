// The library as the emulator's Java classes see it: loaded by name from the
// emulator host's own folder, each native found by its ordinal, called with
// the argument lists of the generated JNI headers (JNICALL is stdcall).
#pragma once

#include <jni.h>
#include <windows.h>

#include <string>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "com_orvane_kestrix_hllbridge_VRDAPIEnabler.h"

#define EMUHOST_HLL_NATIVE(name) decltype(&Java_com_orvane_kestrix_hllbridge_HLLBridge_##name)
#define EMUHOST_VRD_NATIVE(name) decltype(&Java_com_orvane_kestrix_hllbridge_VRDAPIEnabler_##name)

struct BridgeLibrary {
  HMODULE module = nullptr;
  std::string path;

  EMUHOST_HLL_NATIVE(cppGetAvailableSessionID) GetAvailableSessionID = nullptr;        // 2
  EMUHOST_HLL_NATIVE(cppGetAvailableSessionIDMap) GetAvailableSessionIDMap = nullptr;  // 3
  EMUHOST_HLL_NATIVE(cppGetVersion) GetVersion = nullptr;                              // 4
  EMUHOST_HLL_NATIVE(cppInterruptWait) InterruptWait = nullptr;                        // 5
  EMUHOST_HLL_NATIVE(cppRegisterEHLLAPI) RegisterEHLLAPI = nullptr;                    // 6
  EMUHOST_HLL_NATIVE(cppSendClosingNotifications) SendClosingNotifications = nullptr;  // 8
  EMUHOST_HLL_NATIVE(cppSendKeyNotifications) SendKeyNotifications = nullptr;          // 9
  EMUHOST_HLL_NATIVE(cppSendOIANotifications) SendOIANotifications = nullptr;          // 10
  EMUHOST_HLL_NATIVE(cppSendPSNotifications) SendPSNotifications = nullptr;            // 11
  EMUHOST_HLL_NATIVE(cppSetRawData) SetRawData = nullptr;                              // 12
  EMUHOST_HLL_NATIVE(cppSetRawDataString) SetRawDataString = nullptr;                  // 13
  EMUHOST_HLL_NATIVE(cppUnregisterEHLLAPI) UnregisterEHLLAPI = nullptr;                // 14
  EMUHOST_VRD_NATIVE(cppRegisterVRDAPI) RegisterVRDAPI = nullptr;                      // 15
  EMUHOST_VRD_NATIVE(cppSetVRDAPIData) SetVRDAPIData = nullptr;                        // 16
  EMUHOST_VRD_NATIVE(cppUnregisterVRDAPI) UnregisterVRDAPI = nullptr;                  // 17
  EMUHOST_HLL_NATIVE(cppSetRawDataUnicodePS) SetRawDataUnicodePS = nullptr;            // 18

  // Loads the library of this build from the folder of the running program.
  // False with a message when it cannot be loaded or lacks the natives that
  // registration needs (6, 12 and 14); other missing ordinals leave their
  // pointer null and are listed in `missing` ("9,15").
  bool Load(std::string* error);
  void Unload();
  std::string missing;
};

#undef EMUHOST_HLL_NATIVE
#undef EMUHOST_VRD_NATIVE
