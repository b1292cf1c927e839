#include "shared/process_life.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/shared_header.h"
#include "shared/trace.h"
#include "shared/vrdapi_list.h"

namespace {

// Serialises the first process's construction of the tables against the last
// process's destruction, so an attach that overlaps the last detach never
// finds half-built or half-destroyed tables.
constexpr char kLifeCycleMutexName[] = "brindleLifeCycle";

struct TableMapping {
  const char* name;
  uint32_t size;
  HANDLE mapping;
  void* view;
};

enum { kSessionTable, kApplicationTable, kVRDAPITable, kTableCount };

struct ProcessState {
  TableMapping tables[kTableCount] = {
      {kSessionListFileName, sizeof(SessionList), nullptr, nullptr},
      {kApplicationListFileName, sizeof(ApplicationList), nullptr, nullptr},
      {kVRDAPIListFileName, sizeof(VRDAPIList), nullptr, nullptr},
  };
  bool tablesOpen = false;  // this process counted itself in LoadCount and has the views
  char sessionMutexNames[kSessionCount][kSessionMutexNameSize] = {};
  HANDLE sessionMutexHandles[kSessionCount] = {};
  char callMutexName[kCallMutexNameSize] = {};
  HANDLE callMutexHandle = nullptr;
  HANDLE listMutexHandles[3] = {};
  HANDLE lifeCycleMutexHandle = nullptr;
  uint32_t msgVRDHLL = 0;
  bool sessionsRegistered = false;
};

ProcessState g_state;

void UnmapTables() {
  // The order of the unmaps: session control, applications, sessions.
  for (int i = kTableCount - 1; i >= 0; --i) UnmapHLLMapping(&g_state.tables[i].view, &g_state.tables[i].mapping);
}

// First process: create, map and construct the three tables in place.
bool BuildTables() {
  for (TableMapping& table : g_state.tables) {
    table.mapping = CreateHLLMapping(table.size, table.name);
    table.view = MapHLLMapping(&table.mapping, table.name);
    if (table.view == nullptr) {
      WriteTraceLine("AttachProcess - cannot create %s, gle=%lu", table.name, GetLastError());
      return false;
    }
  }
  SessionList* sessions = new (g_state.tables[kSessionTable].view) SessionList();
  ApplicationList* applications = new (g_state.tables[kApplicationTable].view) ApplicationList();
  VRDAPIList* vrdapis = new (g_state.tables[kVRDAPITable].view) VRDAPIList();
  g_state.listMutexHandles[0] = sessions->ListMutexHandle();
  g_state.listMutexHandles[1] = applications->ListMutexHandle();
  g_state.listMutexHandles[2] = vrdapis->ListMutexHandle();
  AtomicStore(&Header()->MsgVRDAPICall, RegisterHLLMessage(kMsgVRDAPICallName));
  AtomicStore(&Header()->ListsReady, uint8_t{1});
  return true;
}

// Later process: open the tables by name. False when one of them is gone (every
// process that held it ended without detaching); the caller then builds anew.
bool OpenTables() {
  for (TableMapping& table : g_state.tables) {
    table.view = MapHLLMapping(&table.mapping, table.name);
    if (table.view == nullptr) {
      WriteTraceLine("AttachProcess - cannot open %s, gle=%lu", table.name, GetLastError());
      UnmapTables();
      return false;
    }
  }
  g_state.listMutexHandles[0] = CreateHLLMutex(kSessionListMutexName);
  g_state.listMutexHandles[1] = CreateHLLMutex(kApplicationListMutexName);
  g_state.listMutexHandles[2] = CreateHLLMutex(kVRDAPIListMutexName);
  return true;
}

bool JoinTables() {
  const uint32_t before = AtomicFetchAdd(&Header()->LoadCount, 1);
  bool open = false;
  if (before == 0) {
    WriteTraceLine("AttachProcess - FIRST LOAD...  Initialize Session and Application Lists");
    open = BuildTables();
  } else {
    // The construction ran under the life-cycle lock that we now hold, so the
    // flag is already set unless the constructing process died half-way.
    open = AtomicLoad(&Header()->ListsReady) != 0 && OpenTables();
    if (!open) {
      WriteTraceLine("AttachProcess - tables missing, building them again");
      open = BuildTables();
    }
  }
  if (!open) {
    UnmapTables();
    AtomicFetchAdd(&Header()->LoadCount, -1);
  }
  return open;
}

// Locks of these names wait on this process's own handles from now on.
void KeepMutexHandles() {
  for (int i = 0; i < kSessionCount; ++i) KeepHLLMutexHandle(g_state.sessionMutexNames[i], g_state.sessionMutexHandles[i]);
  KeepHLLMutexHandle(g_state.callMutexName, g_state.callMutexHandle);
  KeepHLLMutexHandle(kSessionListMutexName, g_state.listMutexHandles[0]);
  KeepHLLMutexHandle(kApplicationListMutexName, g_state.listMutexHandles[1]);
  KeepHLLMutexHandle(kVRDAPIListMutexName, g_state.listMutexHandles[2]);
}

void CloseProcessHandles() {
  ForgetKeptHLLMutexHandles();
  for (HANDLE& handle : g_state.sessionMutexHandles) {
    CloseHLLHandle(handle);
    handle = nullptr;
  }
  CloseHLLHandle(g_state.callMutexHandle);
  g_state.callMutexHandle = nullptr;
  for (HANDLE& handle : g_state.listMutexHandles) {
    CloseHLLHandle(handle);
    handle = nullptr;
  }
}

}  // namespace

void SetUpTraceFromEnvironment() {
  std::string value;
  if (!GetHLLEnvironment("EHLLAPI_TRACE", &value)) return;
  char fileName[260];
  if (TraceFileNameFromSetting(value.c_str(), GetHLLProcessId(), fileName, sizeof(fileName))) OpenTraceFile(fileName);
}

void AttachProcess() {
  WriteTraceLine("AttachProcess enter");
  if (!HeaderMapped()) {
    WriteTraceLine("Failed to connect to shared memory: %u %x", HeaderCreationError(), HeaderCreationError());
    return;
  }

  g_state.lifeCycleMutexHandle = CreateHLLMutex(kLifeCycleMutexName);
  {
    MutexGuard lifeCycle(kLifeCycleMutexName, kLifeCycleWaitMs);
    if (lifeCycle.Held()) {
      g_state.tablesOpen = JoinTables();
    } else {
      WriteTraceLine("AttachProcess - gave up waiting for the tables");
    }
  }
  if (g_state.tablesOpen) {
    // Any block that carries our process id was left by a dead process that
    // had the same id; it must not be taken for ours.
    const uint32_t pid = GetHLLProcessId();
    Applications()->ReclaimBlocksOfProcess(pid);
    VRDAPIs()->ReclaimBlocksOfProcess(pid);
    Sessions()->ReclaimSessionsOfProcess(pid);
  }

  for (int i = 0; i < kSessionCount; ++i) {
    FormatSessionMutexName(g_state.sessionMutexNames[i], static_cast<char>('A' + i));
    g_state.sessionMutexHandles[i] = CreateHLLMutex(g_state.sessionMutexNames[i]);
    WriteTraceLine("Adding HANDLE %s in position %d", g_state.sessionMutexNames[i], i);
  }
  FormatCallMutexName(g_state.callMutexName, GetHLLProcessId());
  WriteTraceLine("Ehllapi Application  - name=[%s]", g_state.callMutexName);
  g_state.callMutexHandle = CreateHLLMutex(g_state.callMutexName);
  g_state.msgVRDHLL = RegisterHLLMessage(kMsgVRDHLLName);
  KeepMutexHandles();
  WriteTraceLine("AttachProcess return - LoadCount is now [%d]",
                 static_cast<int>(AtomicLoad(&Header()->LoadCount)));
}

void DetachProcess(bool processExiting, void (*endEmulatorSide)(bool processExiting)) {
  if (!HeaderMapped()) return;
  WriteTraceLine("DetachProcess enter");
  if (endEmulatorSide != nullptr) endEmulatorSide(processExiting);

  if (g_state.tablesOpen) {
    MutexGuard lifeCycle(kLifeCycleMutexName, kLifeCycleWaitMs);
    // Without the lock the count still goes down, but the tables are left
    // standing: destroying them might pull them from under an attach.
    const uint32_t after = AtomicFetchAdd(&Header()->LoadCount, -1) - 1;
    WriteTraceLine("DetachProcess - LoadCount down to [%d]", static_cast<int>(after));
    if (after == 0 && lifeCycle.Held()) {
      VRDAPIs()->~VRDAPIList();
      Applications()->~ApplicationList();
      Sessions()->~SessionList();
      AtomicStore(&Header()->ListsReady, uint8_t{0});
    }
    UnmapTables();
    g_state.tablesOpen = false;
  }
  CloseProcessHandles();
  CloseHLLHandle(g_state.lifeCycleMutexHandle);
  g_state.lifeCycleMutexHandle = nullptr;
  WriteTraceLine("DetachProcess return");
}

SessionList* Sessions() {
  return g_state.tablesOpen ? static_cast<SessionList*>(g_state.tables[kSessionTable].view) : nullptr;
}

ApplicationList* Applications() {
  return g_state.tablesOpen ? static_cast<ApplicationList*>(g_state.tables[kApplicationTable].view) : nullptr;
}

VRDAPIList* VRDAPIs() {
  return g_state.tablesOpen ? static_cast<VRDAPIList*>(g_state.tables[kVRDAPITable].view) : nullptr;
}

bool TablesOpen() { return g_state.tablesOpen; }

const char* SessionMutexName(int index) {
  return (index >= 0 && index < kSessionCount) ? g_state.sessionMutexNames[index] : "";
}

const char* CallMutexName() { return g_state.callMutexName; }

uint32_t MsgVRDHLL() { return g_state.msgVRDHLL; }
void MarkSessionsRegistered() { g_state.sessionsRegistered = true; }
bool SessionsRegisteredHere() { return g_state.sessionsRegistered; }
