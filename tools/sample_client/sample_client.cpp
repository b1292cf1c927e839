// sample_client.exe: a first EHLLAPI program.
//
// It shows how an ordinary Windows application drives an emulator session:
// load the library, find its EHLLAPI entry by ordinal, and make calls of the
// form (function number, data buffer, length, return code). Nothing here
// needs a header of the library: the entries are declared below, as any
// application declares them.
//
// What it does, against a session A that shows a sign-on screen:
//   Query Sessions (10)          which sessions the emulator serves
//   Connect (1)                  connect to session A's presentation space
//   Query Session Status (22)    its size in rows and columns
//   Send Key (3)                 type a user id, tab to the password, type it, press Enter
//   Wait (4)                     wait until the host has answered
//   Copy Presentation Space (5)  read the whole screen and print it
//   Search (6), Find Field Position (31), Copy Field to String (34)
//                                read one field: the user id the host shows
//   session control (213, 219)   the emulator's own view of its sessions
//   Disconnect (2)               give the presentation space back
//   Send File (90)               copy a small file of this computer to the host
//   window services (101-106)    move session A's window, rename it and back
//   host notification (23-25)    hear of the host's updates by polling
//
// Every call prints its return code and what it means, so a failing step is
// easy to see.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The EHLLAPI entry, ordinal 113. All four parameters are passed by
// reference: the library reads and writes them. __stdcall (WINAPI) in
// 32-bit programs; the 64-bit convention needs no keyword.
typedef int(WINAPI* EhllapiEntry)(int* function, void* data, int* length, int* rc);

// Session-control entries: the emulator's status of one session (ordinal
// 213) and the list of its sessions (ordinal 219, 8 bytes per session).
typedef uint32_t(WINAPI* QueryEmulatorStatusEntry)(char session);
typedef uint32_t(WINAPI* QuerySessionListEntry)(uint32_t count, void* buffer);

#ifdef _WIN64
const char kLibrary[] = "brindle64.dll";
#else
const char kLibrary[] = "brindle.dll";
#endif

// EHLLAPI function numbers used here.
enum {
  kConnect = 1,
  kDisconnect = 2,
  kSendKey = 3,
  kWait = 4,
  kCopyPS = 5,
  kSearchPS = 6,
  kQuerySessions = 10,
  kQuerySessionStatus = 22,
  kFindFieldPosition = 31,
  kCopyFieldToString = 34,
  kSendFile = 90,
};

// What a return code says. The codes are shared by all functions; a few
// mean something more specific for one function.
const char* Meaning(int function, int rc) {
  if (function == kWait && rc == 4) return "the host did not answer in time (keyboard still inhibited)";
  if (function == kWait && rc == 5) return "the keyboard is locked";
  if (function == 24 && rc >= 21 && rc <= 23) return "the host updated the session";
  if (function == kSendFile && rc == 3) return "the file was transferred";
  switch (rc) {
    case 0:
      return "ok";
    case 1:
      return "no such session, or not connected";
    case 2:
      return "parameter error";
    case 4:
      return "the host is busy";
    case 5:
      return "input inhibited or the target is protected";
    case 6:
      return "data truncated";
    case 7:
      return "position not valid";
    case 9:
      return "system error";
    case 10:
      return "function not supported (yet) by this library";
    case 11:
      return "the session is in use by another application";
    case 24:
      return "not found";
    case 28:
      return "field of length 0";
    default:
      return "see the EHLLAPI return codes";
  }
}

EhllapiEntry g_hllapi = nullptr;

// One EHLLAPI call. `rc` goes in as well: some functions take a
// presentation-space position there. Returns the return code.
int Hllapi(int function, const char* name, void* data, int* length, int rc = 0) {
  int fn = function;
  g_hllapi(&fn, data, length, &rc);
  std::printf("  %-29s (%3d): rc=%d (%s), length %d\n", name, function, rc, Meaning(function, rc), *length);
  return rc;
}

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PrintScreen(const char* text, int rows, int cols) {
  std::printf("  +");
  for (int c = 0; c < cols; ++c) std::printf("-");
  std::printf("+\n");
  for (int r = 0; r < rows; ++r) {
    std::printf("  |");
    for (int c = 0; c < cols; ++c) {
      const unsigned char ch = static_cast<unsigned char>(text[r * cols + c]);
      std::printf("%c", ch >= 0x20 && ch < 0x7F ? ch : ' ');
    }
    std::printf("|\n");
  }
  std::printf("  +");
  for (int c = 0; c < cols; ++c) std::printf("-");
  std::printf("+\n");
}

// ---- File transfer -------------------------------------------------------
// Send File (90): the data is a transfer string, "PC-file [L:]name type mode
// [options]". The PC file name may be quoted (it may hold blanks); "a:" names
// the session; the three host words name the host's file. A finished transfer
// answers 3. Nothing comes back in the buffer; the length stays as it was.
void SendFileStep() {
  std::printf("\nFile transfer: send a small file to the host\n");
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const int bits = static_cast<int>(sizeof(void*) * 8);
  char pcFile[MAX_PATH + 32];
  std::snprintf(pcFile, sizeof pcFile, "%sbrindle-demo-%d.txt", folder, bits);
  HANDLE file = CreateFileA(pcFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("  cannot write %s (error %lu)\n", pcFile, GetLastError());
    return;
  }
  char text[96];
  const int textLength = std::snprintf(text, sizeof text, "Hello from the %d-bit sample client.\r\n", bits);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(textLength), &written, nullptr);
  CloseHandle(file);

  char request[MAX_PATH + 96];
  std::snprintf(request, sizeof request, "\"%s\" a: demo%d text a ascii crlf", pcFile, bits);
  std::printf("     transfer string: %s\n", request);
  int length = static_cast<int>(std::strlen(request));
  Hllapi(kSendFile, "Send File", request, &length);
  DeleteFileA(pcFile);
}

// ---- Window services -----------------------------------------------------
// Connect Window Services (101) takes charge of the session's frame window
// (one application at a time: 11 when another holds it). Window Status (104)
// works on a 28-byte record: letter at 0, option at 4 (1 set, 2 query),
// flags at 6, then x, y, width, height as 32-bit numbers from offset 8. Query
// Window Coordinates (103) answers left, bottom, right and top from offset 4.
// Change PS Window Name (106): letter, option at 4 (1 set, 2 restore), the
// name from offset 5. Disconnect Window Services (102) lets the window go.
void WindowStep() {
  std::printf("\nWindow services: move session A's window and rename it\n");
  char session[4] = "A";
  int length = 1;
  if (Hllapi(101, "Connect Window Services", session, &length) != 0) return;

  unsigned char status[28] = {'A'};
  auto i32 = [](const unsigned char* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  status[4] = 2;  // query
  length = sizeof status;
  if (Hllapi(104, "Window Status (query)", status, &length) == 0) {
    std::printf("     at %d,%d, %d x %d, %s\n", i32(status + 8), i32(status + 12), i32(status + 16), i32(status + 20),
                (U16(status + 6) & 0x0008) != 0 ? "visible" : "hidden");
  }
  std::memset(status, 0, sizeof status);
  status[0] = 'A';
  status[4] = 1;     // set
  status[6] = 0x03;  // move and resize
  const int32_t place[4] = {60, 50, 700, 450};
  std::memcpy(status + 8, place, sizeof place);
  length = sizeof status;
  Hllapi(104, "Window Status (move)", status, &length);

  unsigned char coords[20] = {'A'};
  length = sizeof coords;
  if (Hllapi(103, "Query Window Coordinates", coords, &length) == 0) {
    std::printf("     left %d, bottom %d, right %d, top %d\n", i32(coords + 4), i32(coords + 8), i32(coords + 12),
                i32(coords + 16));
  }

  char name[68] = {'A', 0, 0, 0, 1};
  std::strcpy(name + 5, "Sample client's session");
  length = sizeof name;
  Hllapi(106, "Change PS Window Name", name, &length);
  name[4] = 2;  // back to the title it had
  Hllapi(106, "Change PS Window Name (back)", name, &length);

  length = 1;
  Hllapi(102, "Disconnect Window Services", session, &length);
}

// ---- Host notification ---------------------------------------------------
// Start Host Notification (23) asks to hear of the session's updates. Its
// record: letter at 0, the mode at 4 ('M' a message to a window, 'A' an
// event, any other letter polling for that kind of update: 'B' both, 'P'
// the presentation space, 'O' the operator information area). Query Host
// Update (24) then answers 22 (PS updated), 21 (OIA), 23 (both) or 0 (none
// since the last query); Stop Host Notification (25) ends it.
void HostNotificationStep() {
  std::printf("\nHost notification: ask to hear of session A's updates\n");
  char session[4] = "A";
  int length = 1;
  if (Hllapi(kConnect, "Connect Presentation Space", session, &length) != 0) return;
  char record[24] = {'A', 0, 0, 0, 'B'};
  length = 0;
  if (Hllapi(23, "Start Host Notification", record, &length) == 0) {
    length = 1;
    Hllapi(24, "Query Host Update (nothing yet)", session, &length);
    // The host answers Enter with a screen of its own: an update.
    char keys[] = "@E";
    length = 2;
    Hllapi(kSendKey, "Send Key", keys, &length);
    char none[1] = {0};
    length = 0;
    Hllapi(kWait, "Wait", none, &length);
    length = 1;
    const int update = Hllapi(24, "Query Host Update", session, &length);
    std::printf("     %s\n", update == 22   ? "the presentation space changed"
                            : update == 21 ? "the operator information area changed"
                            : update == 23 ? "both changed"
                                           : "no update seen");
    length = 1;
    Hllapi(25, "Stop Host Notification", session, &length);
  }
  length = 0;
  Hllapi(kDisconnect, "Disconnect Presentation Space", session, &length);
}

}  // namespace

int main() {
  std::printf("sample client, %d-bit, library %s\n", static_cast<int>(sizeof(void*) * 8), kLibrary);
  // The library is found next to this program or on the PATH.
  HMODULE library = LoadLibraryA(kLibrary);
  if (library == nullptr) {
    std::printf("cannot load %s (error %lu)\n", kLibrary, GetLastError());
    return 1;
  }
  g_hllapi = reinterpret_cast<EhllapiEntry>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(113))));
  if (g_hllapi == nullptr) {
    std::printf("%s has no EHLLAPI entry (ordinal 113)\n", kLibrary);
    return 1;
  }

  // Query Sessions: 16 bytes per session (letter, long name, type, size);
  // the length comes back as the number of sessions.
  std::printf("\n1. Which sessions are there?\n");
  unsigned char sessions[16 * 26] = {};
  int length = sizeof sessions;
  if (Hllapi(kQuerySessions, "Query Sessions", sessions, &length) == 0) {
    for (int i = 0; i < length && i < 26; ++i) {
      const unsigned char* s = sessions + 16 * i;
      std::printf("     session %c  type %c  %u positions\n", s[0], s[12] != 0 ? s[12] : '?', U16(s + 14));
    }
  }

  // Connect: the data names the session by its letter.
  std::printf("\n2. Connect to session A and learn its size\n");
  char session[4] = "A";
  length = 1;
  const bool connected = Hllapi(kConnect, "Connect Presentation Space", session, &length) == 0;

  int rows = 24, cols = 80;
  if (connected) {
    // Query Session Status: 20 bytes back; rows at offset 14, columns at 16.
    unsigned char status[20] = {'A'};
    length = sizeof status;
    if (Hllapi(kQuerySessionStatus, "Query Session Status", status, &length) == 0 && U16(status + 14) != 0) {
      rows = U16(status + 14);
      cols = U16(status + 16);
    }
    std::printf("     %d rows x %d columns\n", rows, cols);

    // Send Key: plain text is typed at the cursor; @T is the Tab key, @E Enter.
    // The cursor starts in the USERID field of the sign-on screen.
    std::printf("\n3. Sign on: type the user id and password, press Enter\n");
    char keys[] = "DEMO@Tsecret@E";
    length = static_cast<int>(std::strlen(keys));
    Hllapi(kSendKey, "Send Key", keys, &length);

    // Wait: returns when the host has answered and the keyboard is free.
    char none[1] = {0};
    length = 0;
    Hllapi(kWait, "Wait", none, &length);

    // Copy Presentation Space: the whole screen, rows x columns characters.
    std::printf("\n4. The screen the host sent back\n");
    static char screen[10240];
    length = rows * cols;
    if (Hllapi(kCopyPS, "Copy Presentation Space", screen, &length) == 0) PrintScreen(screen, rows, cols);

    // One field: find the label, take the field after it, copy that field.
    // Positions count from 1 at the top left, row by row; functions 31 and
    // 34 take the position in the return-code parameter.
    std::printf("\n5. Read the user id field of the menu\n");
    char label[] = "Signed on as";
    length = static_cast<int>(std::strlen(label));
    if (Hllapi(kSearchPS, "Search Presentation Space", label, &length) == 0) {
      const int labelPos = length;
      char code[4] = "N ";  // the next field after the position
      length = 2;
      if (Hllapi(kFindFieldPosition, "Find Field Position", code, &length, labelPos) == 0) {
        const int fieldPos = length;
        char field[81] = {};
        length = 80;
        if (Hllapi(kCopyFieldToString, "Copy Field to String", field, &length, fieldPos) == 0 && length <= 80) {
          field[length] = '\0';
          std::printf("     field at position %d: \"%s\"\n", fieldPos, field);
        }
      }
    }
  }

  // Session control: the emulator's status of session A (bit 1 started,
  // bit 2 connected to the host, bit 4 registered for EHLLAPI; 9 means no
  // session-control server runs) and the list of its sessions.
  std::printf("\n6. Ask the emulator about its sessions\n");
  auto queryStatus = reinterpret_cast<QueryEmulatorStatusEntry>(
      reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(213))));
  auto queryList =
      reinterpret_cast<QuerySessionListEntry>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(219))));
  if (queryStatus == nullptr || queryList == nullptr) {
    std::printf("  the session-control entries (213, 219) are not exported by this build\n");
  } else {
    const uint32_t status = queryStatus('A');
    std::printf("  %-29s (213): status of A = %u\n", "QueryEmulatorStatusEntry", status);
    if (status == 9) {
      std::printf("     (9: no session-control server is running in the emulator)\n");
    } else {
      // First ask how many there are, then fetch that many 8-byte entries:
      // the letter, three bytes of padding, a 32-bit status.
      const uint32_t count = queryList(0, nullptr);
      std::printf("  %-29s (219): %u session(s)\n", "QuerySessionListEntry", count);
      unsigned char list[8 * 26] = {};
      const uint32_t wanted = count < 26 ? count : 26;
      queryList(wanted, list);
      for (uint32_t i = 0; i < wanted; ++i) {
        uint32_t entry = 0;
        std::memcpy(&entry, list + 8 * i + 4, 4);
        std::printf("     session %c  status %u\n", list[8 * i], entry);
      }
    }
  }

  // Disconnect: gives the presentation space back for other applications.
  std::printf("\n7. Disconnect\n");
  if (connected) {
    length = 0;
    Hllapi(kDisconnect, "Disconnect Presentation Space", session, &length);
  }

  // File transfer: needs no connection, the string names the session.
  SendFileStep();

  WindowStep();

  HostNotificationStep();

  FreeLibrary(library);
  return 0;
}
