// probe.exe: the child process of the cross-process tests, built in both
// bitnesses. It loads the library of its own build (so DllMain attaches it to
// the system-wide registry), prints "ready", then runs commands read from its
// standard input, one per line, answering each with key=value lines and
// "done". End of input or "quit" unloads the library and exits.
//
// The table commands work on this process's own views of the shared tables,
// mapped by name, with the table operations compiled into this program: the
// library in the same process keeps its own views of the same mappings.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/application_list.h"
#include "shared/atomic_fields.h"
#include "shared/object_names.h"
#include "shared/os_layer.h"
#include "shared/session_list.h"
#include "shared/shared_header.h"
#include "shared/vrdapi_list.h"
#include "tests/probe/layout_dump.h"

namespace {

HMODULE g_library = nullptr;

struct View {
  const char* name;
  HANDLE mapping = nullptr;
  void* view = nullptr;
  void* Get() {
    if (view == nullptr) view = MapHLLMapping(&mapping, name);
    return view;
  }
};
View g_sessions{kSessionListFileName};
View g_applications{kApplicationListFileName};
View g_vrdapis{kVRDAPIListFileName};

SessionList* ProbeSessions() { return static_cast<SessionList*>(g_sessions.Get()); }
ApplicationList* ProbeApplications() { return static_cast<ApplicationList*>(g_applications.Get()); }
VRDAPIList* ProbeVRDAPIs() { return static_cast<VRDAPIList*>(g_vrdapis.Get()); }

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

void PrintHeader() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kSharedHeaderName);
  if (mapping == nullptr) {
    Say("header=none");
    return;
  }
  auto* header = static_cast<SharedHeader*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  Say("loadcount=%u", AtomicLoad(&header->LoadCount));
  Say("listsready=%u", AtomicLoad(&header->ListsReady));
  Say("hllapiloaded=%u", AtomicLoad(&header->jHLLAPILoaded));
  Say("msgvrdapicall=%u", AtomicLoad(&header->MsgVRDAPICall));
  UnmapViewOfFile(header);
  CloseHandle(mapping);
}

uint32_t Number(const std::vector<std::string>& words, size_t i) {
  return i < words.size() ? static_cast<uint32_t>(std::strtoul(words[i].c_str(), nullptr, 0)) : 0;
}

// Fills every byte of a record but its identity fields with a pattern that
// depends on the byte's offset and the seed.
void FillPattern(void* record, size_t size, uint32_t seed, size_t keepFrom, size_t keepTo) {
  auto* bytes = static_cast<uint8_t*>(record);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    if (i >= keepFrom && i < keepTo) continue;
    bytes[i] = static_cast<uint8_t>(x >> 16);
  }
}

void Run(const std::vector<std::string>& words) {
  const std::string& command = words[0];
  if (command == "header") {
    PrintHeader();
  } else if (command == "pid") {
    Say("pid=%lu", GetCurrentProcessId());
  } else if (command == "add-appl") {
    // add-appl TID PERPROCESS: a block for this process and the given thread id
    ApplicationBlock* block = ProbeApplications()->AddApplicationBlock(GetCurrentProcessId(), Number(words, 1),
                                                                  static_cast<uint8_t>(Number(words, 2)));
    Say("added=%d", block != nullptr ? 1 : 0);
    if (block != nullptr) Say("name=%.28s", block->BlockName);
  } else if (command == "fill-appl") {
    // fill-appl TID SEED: pattern over the whole block but its owner ids and names
    ApplicationBlock* block = ProbeApplications()->FindApplicationBlock(GetCurrentProcessId(), Number(words, 1));
    if (block == nullptr) return Say("found=0");
    const uint32_t pid = block->OwnerPid, tid = block->OwnerTid;
    char names[2 * kApplNameSize];
    std::memcpy(names, block->ReplyEventName, sizeof(names));
    FillPattern(block, sizeof(*block), Number(words, 2), 0, 0);
    block->OwnerPid = pid;
    block->OwnerTid = tid;
    std::memcpy(block->ReplyEventName, names, sizeof(names));
    Say("found=1");
    DumpApplicationBlock(*block);
  } else if (command == "dump-appl") {
    // dump-appl NAME: the block of that name as this build sees it
    ApplicationBlock* block = ProbeApplications()->GetApplicationBlock(words.size() > 1 ? words[1].c_str() : "");
    Say("found=%d", block != nullptr ? 1 : 0);
    if (block != nullptr) DumpApplicationBlock(*block);
  } else if (command == "fill-sess") {
    // fill-sess LETTER SEED: pattern over the session's block but Index and ShortName
    const char letter = words.size() > 1 ? words[1][0] : 'A';
    SessionBlock* block = &ProbeSessions()->Blocks[letter - 'A'];
    FillPattern(block, sizeof(*block), Number(words, 2), offsetof(SessionBlock, Index),
                offsetof(SessionBlock, ShortName) + 1);
    DumpSessionBlock(*block);
  } else if (command == "dump-sess") {
    SessionBlock copy = ProbeSessions()->GetSession(words.size() > 1 ? words[1][0] : 'A');
    DumpSessionBlock(copy);
  } else if (command == "add-vrd") {
    VRDAPIBlock* block = ProbeVRDAPIs()->AddVRDAPIBlock(GetCurrentProcessId(), Number(words, 1));
    Say("added=%d", block != nullptr ? 1 : 0);
    if (block != nullptr) Say("name=%.32s", block->BlockName);
  } else if (command == "fill-vrd") {
    VRDAPIBlock* block = ProbeVRDAPIs()->FindVRDAPIBlock(GetCurrentProcessId(), Number(words, 1));
    if (block == nullptr) return Say("found=0");
    FillPattern(block, sizeof(*block), Number(words, 2), 0, offsetof(VRDAPIBlock, EventName) + kVRDAPINameSize);
    Say("found=1");
    DumpVRDAPIBlock(*block);
  } else if (command == "dump-vrd") {
    VRDAPIBlock* block = ProbeVRDAPIs()->GetVRDAPIBlock(words.size() > 1 ? words[1].c_str() : "");
    Say("found=%d", block != nullptr ? 1 : 0);
    if (block != nullptr) DumpVRDAPIBlock(*block);
  } else if (command == "count-appl") {
    int used = 0;
    for (int i = 0; i < 26; ++i) used += ProbeApplications()->Blocks[i].OwnerPid != 0 ? 1 : 0;
    Say("used=%d", used);
  } else if (command == "count-vrd") {
    int used = 0;
    for (int i = 0; i < 26; ++i) used += ProbeVRDAPIs()->Blocks[i].OwnerPid != 0 ? 1 : 0;
    Say("used=%d", used);
  } else if (command == "get-session") {
    SessionBlock copy = ProbeSessions()->GetSession(words.size() > 1 ? words[1][0] : 'A');
    Say("shortname=%c", copy.ShortName != 0 ? copy.ShortName : '0');
  } else if (command == "lock-and-die") {
    // Takes a named mutex and ends the process without releasing it.
    HANDLE held = LockHLLMutex(words.size() > 1 ? words[1].c_str() : "", INFINITE);
    Say("held=%d", held != nullptr ? 1 : 0);
    TerminateProcess(GetCurrentProcess(), 3);
  } else if (command == "crash") {
    // Ends without DllMain's detach, as a crashed process would.
    TerminateProcess(GetCurrentProcess(), 3);
  } else {
    Say("error=unknown command %s", command.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A process this one starts (Wine's desktop, say) must not hold our
  // output pipe open after we end.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string library = self;
  library = library.substr(0, library.find_last_of('\\') + 1) + BRINDLE_DLL_NAME;
  g_library = LoadLibraryA(library.c_str());
  Say("loaded=%d", g_library != nullptr ? 1 : 0);
  Say("ready");

  char line[1024];
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    std::vector<std::string> words;
    for (char* word = std::strtok(line, " \r\n"); word != nullptr; word = std::strtok(nullptr, " \r\n"))
      words.emplace_back(word);
    if (words.empty()) continue;
    if (words[0] == "quit") break;
    Run(words);
    Say("done");
  }
  if (g_library != nullptr) FreeLibrary(g_library);
  Say("unloaded");
  return 0;
}
