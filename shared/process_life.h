// Process attach and detach: how a process of either build joins and leaves
// the system-wide registry in the shared mappings.
#pragma once

#include <windows.h>

// Reads EHLLAPI_TRACE and opens the trace file it asks for.
void SetUpTraceFromEnvironment();

void AttachProcess();
// `processExiting`: the process is ending (the system has already stopped its
// other threads), rather than unloading the library while it runs on.
// `endEmulatorSide` ends what an emulator process registered (its sessions,
// its session-control server) while the tables still stand.
void DetachProcess(bool processExiting, void (*endEmulatorSide)(bool processExiting));

// How long attach and detach wait for another process's attach or detach to
// finish with the tables. Both run under the loader lock, so they never wait
// without limit; a process that gives up works without the tables.
constexpr DWORD kLifeCycleWaitMs = 10000;
