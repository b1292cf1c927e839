// registry_view.exe: loads the library of its own build and prints what this
// process sees of the system-wide registry: the shared header, the sessions
// the emulator has registered and the callers that hold blocks.
// With --hold it keeps the library loaded until its input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/session_list.h"
#include "shared/shared_header.h"
#include "shared/vrdapi_list.h"

namespace {

// The table is mapped through the library's os layer, and the view is returned as T. The caller
// treats a null result as a table that is not open.
template <typename T>
T* MapTable(const char* name) {
  HANDLE mapping = nullptr;
  return static_cast<T*>(MapHLLMapping(&mapping, name));
}

void PrintRegistry() {
  const int bits = static_cast<int>(sizeof(void*) * 8);
  // The header is opened read-only and never created, so a missing header means no process
  // currently holds it.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kSharedHeaderName);
  auto* header = mapping != nullptr ? static_cast<SharedHeader*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))
                                    : nullptr;
  std::printf("[%d-bit process %lu]\n", bits, GetCurrentProcessId());
  if (header == nullptr) {
    std::printf("  no shared header\n");
    return;
  }
  // Header fields are read with AtomicLoad because other processes may update them while this one
  // reads.
  std::printf("  shared header: LoadCount=%u ListsReady=%u jHLLAPILoaded=%u VRDAPIThreadId=%u MsgVRDAPICall=0x%X\n",
              AtomicLoad(&header->LoadCount), AtomicLoad(&header->ListsReady), AtomicLoad(&header->jHLLAPILoaded),
              AtomicLoad(&header->VRDAPIThreadId), AtomicLoad(&header->MsgVRDAPICall));
  auto* sessions = MapTable<SessionList>(kSessionListFileName);
  auto* applications = MapTable<ApplicationList>(kApplicationListFileName);
  auto* vrdapis = MapTable<VRDAPIList>(kVRDAPIListFileName);
  if (sessions == nullptr || applications == nullptr || vrdapis == nullptr) {
    std::printf("  tables not open\n");
    return;
  }
  std::printf("  sessions registered: %d\n", sessions->SessionCount);
  // Only blocks marked InUse are printed. The title is capped at 127 characters.
  for (const SessionBlock& s : sessions->Blocks)
    if (s.InUse) std::printf("    session %c  emulator pid %u  title \"%.127s\"\n", s.ShortName, s.ProcessID, s.WindowTitle);
  int used = 0;
  for (const ApplicationBlock& a : applications->Blocks) {
    // An OwnerPid of 0 marks a free application block.
    if (a.OwnerPid == 0) continue;
    ++used;
    std::printf("    application block %.28s  connected to %c\n", a.BlockName, a.ConnectedLetter ? a.ConnectedLetter : '-');
  }
  std::printf("  application blocks in use: %d of 26\n", used);
  used = 0;
  for (const VRDAPIBlock& v : vrdapis->Blocks) used += v.OwnerPid != 0 ? 1 : 0;
  std::printf("  session-control blocks in use: %d of 26\n", used);
}

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
  // The library is loaded before anything is read, so the registry is viewed from a process that
  // has it loaded.
  HMODULE library = LoadLibraryA(BRINDLE_DLL_NAME);
  if (library == nullptr) {
    std::printf("cannot load %s (error %lu)\n", BRINDLE_DLL_NAME, GetLastError());
    return 1;
  }
  PrintRegistry();
  // Output is flushed before --hold starts blocking on input, so a reader on a pipe sees it
  // straight away.
  std::fflush(stdout);
  if (hold) {
    char line[64];
    // The loop keeps the library loaded until input ends or a line starting with "quit" arrives.
    while (std::fgets(line, sizeof(line), stdin) != nullptr && std::strncmp(line, "quit", 4) != 0) {
    }
  }
  FreeLibrary(library);
  return 0;
}
