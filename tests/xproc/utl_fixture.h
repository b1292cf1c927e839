// What the utility-interface tests on the emulator host share: what the
// bridge keeps for one calling thread of an application, read from the shared
// application table, and the fixture whose application thread is known.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shared/application_list.h"
#include "shared/object_names.h"
#include "tests/xproc/dispatcher_fixture.h"
#include "tests/xproc/registry_watch.h"

// The session state the bridge keeps for one calling thread.
struct ThreadState {
  bool found = false;
  char connected = 0;  // the connected session's letter, 0 for none
  uint32_t parmFlags = 0;
  uint32_t timeoutValue = 0;
  uint32_t waitTimeout = 0;
  uint32_t escape = 0;  // the escape character's code
};

inline ThreadState StateOf(DWORD pid, DWORD tid) {
  ThreadState state;
  auto blocks = std::make_unique<ApplicationBlock[]>(kApplicationBlockCount);
  if (!CopyFromMapping(kApplicationListFileName, offsetof(ApplicationList, Blocks),
                       sizeof(ApplicationBlock) * kApplicationBlockCount, blocks.get()))
    return state;
  for (int i = 0; i < kApplicationBlockCount; ++i) {
    const ApplicationBlock& b = blocks[i];
    if (b.OwnerPid != pid || b.OwnerTid != tid) continue;
    state.found = true;
    state.connected = b.ConnectedLetter;
    state.parmFlags = b.ParmFlags;
    state.timeoutValue = b.TimeoutValue;
    state.waitTimeout = b.WaitTimeout;
    state.escape = static_cast<unsigned char>(b.EscapeChar);
  }
  return state;
}

// The host with sessions A and B and an application whose command thread
// (the one every command runs on unless told otherwise) is known by its ids.
class UtlHostAndClient : public HostAndClient {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HostAndClient::SetUp());
    const auto ids = Client().Ask("pid");
    pid_ = static_cast<DWORD>(std::stoul(ids.at("pid")));
    tid_ = static_cast<DWORD>(std::stoul(ids.at("tid")));
  }
  // What the bridge keeps for the command thread.
  ThreadState State() { return StateOf(pid_, tid_); }

  DWORD pid_ = 0;
  DWORD tid_ = 0;
};
