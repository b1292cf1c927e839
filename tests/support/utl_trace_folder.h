// In-process tests of the utility interface's trace: each case runs in a
// fresh current folder of its own, with UTL_DEBUG set to yes and the trace
// mutex created as the library's attach creates it; the folder, the mutex
// and UTL_DEBUG are put back afterwards.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "utlapi/utl_process_hook.h"
#include "utlapi/utl_trace.h"

class UTLTraceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char dir[MAX_PATH];
    std::snprintf(dir, sizeof(dir), "%sbrindle-utltrace-%lu", temp, GetCurrentProcessId());
    dir_ = dir;
    CreateDirectoryA(dir_.c_str(), nullptr);
    GetCurrentDirectoryA(MAX_PATH, saved_);
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    DeleteFileA(kUTLTraceFileName);
    RemoveDirectoryA(kUTLTraceFileName);
    hadDebug_ = GetEnvironmentVariableA("UTL_DEBUG", savedDebug_, sizeof(savedDebug_)) > 0;
    Debug("yes");
    UTLProcessHook(nullptr, DLL_PROCESS_ATTACH, nullptr);
  }
  void TearDown() override {
    UTLProcessHook(nullptr, DLL_PROCESS_DETACH, nullptr);
    SetEnvironmentVariableA("UTL_DEBUG", hadDebug_ ? savedDebug_ : nullptr);
    DeleteFileA(kUTLTraceFileName);
    RemoveDirectoryA(kUTLTraceFileName);
    SetCurrentDirectoryA(saved_);
    RemoveDirectoryA(dir_.c_str());
  }
  static void Debug(const char* value) { SetEnvironmentVariableA("UTL_DEBUG", value); }

 private:
  std::string dir_;
  char saved_[MAX_PATH] = "";
  char savedDebug_[256] = "";
  bool hadDebug_ = false;
};
