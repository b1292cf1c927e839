// utl ORD ARGS...: one call of a utility-interface export, its arguments read
// by the export's signature (kSignatures; one row per export):
//   h  the client handle: an integer, all 64 bits of it in the 64-bit build
//   w  a WORD: an integer, passed whole in its slot (the export must use
//      only the low 16 bits)
//   t  an input text: hexadecimal bytes, a NUL added after them; "." an
//      empty text; "-" a null pointer; "HH*N" N copies of the byte HH
//   b  an output buffer: its size in bytes (poisoned with 0xCC, guarded); "-"
//      a null pointer
//   d  an in-out buffer: exactly its hexadecimal bytes, no NUL added (guarded);
//      "." a buffer of no bytes; "-" a null pointer
//   i  a pointer to an int cell holding the integer; "-" a null pointer
// Answers result= (the signed 32-bit result), ms= (how long the call took,
// in whole milliseconds), popped= in the 32-bit build (the argument bytes
// the export removed from the stack), with a buffer data= (all of it after
// the call) and guards=ok|broken (texts and buffer), and cell<N>= for each
// int cell after the call (N counts the cells from 0; "-" for a null one).
//
// utl-loop N HANDLE: N rounds of register (596), read parameter 12 (514) and
// unregister (597) of the handle, as fast as they go; failed= the number of
// calls that did not answer 1, 64 and 1.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/client.h"
#include "tests/client/stdcall_call.h"

namespace client {

namespace {

struct Signature {
  int ordinal;
  const char* kinds;
};

constexpr Signature kSignatures[] = {
    {500, "w"},         // UTLNoOp500 .. UTLNoOp707: the do-nothing entries
    {501, "www"},
    {502, "www"},
    {503, "ht"},    // UTLConnectSession
    {504, "h"},     // UTLDisconnectSession
    {505, "ht"},        // UTLSendKey
    {506, "h"},     // UTLWait
    {507, "hwwbw"},  // UTLGetString
    {508, "hwwtw"},  // UTLSearchSession
    {509, "www"},       // UTLRun_____MacroAsync
    {512, "h"},     // UTLGetCursorLocation
    {513, "hwwt"},  // UTLSetParameter
    {514, "hw"},    // UTLGetParameter
    {515, "hbww"},  // UTLGetSessions
    {516, "h"},     // UTLLockKeyboard
    {517, "h"},     // UTLUnlockKeyboard
    {519, "hwwt"},  // UTLSendString
    {520, "ww"},        // UTLOpenConfiguration
    {521, "w"},         // UTLCloseConfiguration
    {522, "hbw"},   // UTLGetConfiguration
    {523, "ww"},        // UTLOpenLayout
    {524, "hbw"},       // UTLGetLayoutName
    {525, "www"},
    {526, "ht"},    // UTLGetSessionHandle
    {527, "htt"},   // UTLStartSession
    {528, "h"},     // UTLStopSession
    {529, "h"},     // UTLSessionOn
    {530, "h"},     // UTLSessionOff
    {531, "w"},         // UTLBlockUpdates
    {532, "w"},         // UTLAllowUpdates
    {533, "hw"},        // UTLPause
    {535, "h"},     // UTLResetSystem
    {536, "h"},     // UTLGetSessionSize
    {537, "hww"},   // UTLSetCursorLocation
    {538, "htw"},       // UTLReceiveFile
    {539, "htw"},       // UTLSendFile
    {540, "w"},
    {541, "h"},         // UTLShowLastError
    {542, "hbw"},       // UTLGetError
    {544, "htw"},   // UTLGetSessionStatus
    {545, "www"},       // UTLRun_____Macro
    {546, "bw"},        // UTLGetUTLAPIVersion
    {548, "hwwt"},  // UTLSearchField
    {549, "hwww"},  // UTLGetFieldPosition
    {550, "hwww"},  // UTLGetFieldLength
    {551, "hwwt"},  // UTLSendStringToField
    {552, "hwwbw"},  // UTLGetStringFromField
    {553, "hbwtw"}, // UTLListSessions
    {555, "hww"},   // UTLRowColumn
    {556, "hwwtw"},   // UTLWaitForString
    {557, "htt"},       // UTLStartHostNotify
    {558, "ht"},        // UTLStopHostNotify
    {559, "ht"},        // UTLQueryHostUpdate
    {560, "htbw"},      // UTLGetKeystroke
    {561, "htw"},       // UTLStartKeystrokeIntercept
    {562, "ht"},        // UTLStopKeystrokeIntercept
    {563, ""},
    {564, "www"},
    {565, "wwww"},
    {566, "wwwwwwww"},
    {567, "www"},
    {568, "www"},
    {569, "www"},
    {570, "hwww"},  // UTLGetFieldInfo
    {571, "hw"},      // UTLGetConnectionStatus
    {572, "hbw"},   // UTLGetOIABytes
    {573, "hww"},     // UTLWaitHostQuiet
    {574, "hwww"},    // UTLWaitForCursor
    {575, "hwwttw"},  // UTLSendAndWait
    {576, "wwww"},
    {577, "htw"},     // UTLWaitForKey
    {578, "hww"},     // UTLAddWait
    {579, "hwwww"},   // UTLAddWaitForCursor
    {580, "hww"},     // UTLAddWaitForCursorMove
    {581, "hwwwwt"},  // UTLAddWaitForString
    {582, "hwwwwt"},  // UTLAddWaitForStringNotAt
    {583, "hwww"},    // UTLAddWaitHostQuiet
    {584, "hww"},     // UTLAddWaitForHostConnect
    {585, "hww"},     // UTLAddWaitForHostDisconnect
    {586, "hwwt"},    // UTLAddWaitForKey
    {587, "hww"},     // UTLDeleteEvent
    {588, "hww"},     // UTLWaitForEvent
    {589, "hw"},      // UTLClearEventTable
    {590, "w"},         // UTLHoldHost
    {591, "w"},         // UTLResumeHost
    {592, "www"},       // UTLExecute
    {593, "hw"},      // UTLWaitForHostConnect
    {594, "hw"},      // UTLWaitForHostDisconnect
    {595, "wwwww"},
    {596, "hw"},    // UTLRegisterClient
    {597, "h"},     // UTLUnregisterClient
    {598, "hbw"},       // UTLGetEmulatorVersion
    {599, "hbw"},       // UTLGetEmulatorPath
    {600, "htt"},       // UTLRunEmulatorMacro
    {601, "hw"},    // UTLWaitForCursorMove
    {602, "wwww"},
    {603, "www"},
    {604, "www"},
    {605, "wwww"},
    {700, "wwww"},
    {702, "wwww"},
    {703, "w"},
    {704, "wwwwwwww"},
    {705, "wwww"},
    {706, "w"},
    {707, "w"},
    {723, "idiiii"},   // UTLExtensionEntry
    {724, "wwwwwww"},  // UTLExtensionAsyncEntry
    {725, "idiiii"},   // UTLExtensionEntryAlt
};

void Utl(const Args& args, Reply& reply) {
  long long ordinal = 0;
  if (args.size() < 2 || !ParseInt(args[1], &ordinal)) return reply.Put("error", "usage: utl ORD ARGS...");
  const Signature* signature = RowOfOrdinal(kSignatures, ordinal);
  if (signature == nullptr) return reply.Put("error", "no signature for " + args[1]);
  const std::string kinds = signature->kinds;
  if (args.size() != kinds.size() + 2) return reply.Put("error", "expected " + kinds + " arguments");

  std::vector<uintptr_t> slots;
  std::vector<std::unique_ptr<GuardedBuffer>> texts;
  std::unique_ptr<GuardedBuffer> buffer;
  std::vector<std::unique_ptr<int>> cells;  // null entries for null pointers
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string& token = args[i + 2];
    long long value = 0;
    uintptr_t slot = 0;
    switch (kinds[i]) {
      case 'h':
      case 'w':
        if (!ParseInt(token, &value)) return reply.Put("error", "bad number " + token);
        slot = static_cast<uintptr_t>(value);
        break;
      case 't': {
        if (token == "-") break;
        std::vector<uint8_t> bytes;
        const size_t star = token.find('*');
        if (star != std::string::npos) {
          if (!FromHex(token.substr(0, star), &bytes) || bytes.size() != 1 ||
              !ParseInt(token.substr(star + 1), &value) || value < 0 || value > (1 << 20))
            return reply.Put("error", "bad repeated text " + token);
          bytes.assign(static_cast<size_t>(value), bytes[0]);
        } else if (token != "." && !FromHex(token, &bytes)) {
          return reply.Put("error", "bad text hex " + token);
        }
        auto text = std::make_unique<GuardedBuffer>(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(text->Data(), bytes.data(), bytes.size());
        text->Data()[bytes.size()] = 0;
        slot = reinterpret_cast<uintptr_t>(text->Data());
        texts.push_back(std::move(text));
        break;
      }
      case 'b':
        if (token == "-") break;
        if (!ParseInt(token, &value) || value < 0 || value > (1 << 20)) return reply.Put("error", "bad size");
        buffer = std::make_unique<GuardedBuffer>(static_cast<size_t>(value));
        slot = reinterpret_cast<uintptr_t>(buffer->Data());
        break;
      case 'd': {
        if (token == "-") break;
        std::vector<uint8_t> bytes;
        if (token != "." && !FromHex(token, &bytes)) return reply.Put("error", "bad data hex " + token);
        buffer = std::make_unique<GuardedBuffer>(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer->Data(), bytes.data(), bytes.size());
        slot = reinterpret_cast<uintptr_t>(buffer->Data());
        break;
      }
      case 'i':
        if (token == "-") {
          cells.emplace_back();
          break;
        }
        if (!ParseInt(token, &value)) return reply.Put("error", "bad number " + token);
        cells.push_back(std::make_unique<int>(static_cast<int>(value)));
        slot = reinterpret_cast<uintptr_t>(cells.back().get());
        break;
    }
    slots.push_back(slot);
  }
  FARPROC entry = Entry(static_cast<int>(ordinal));
  if (entry == nullptr) return reply.Put("error", "no entry " + args[1]);
  const double started = NowMs();
  const EntryCall call = CallEntry(entry, slots.data(), slots.size());
  const double ended = NowMs();
  reply.Put("result", static_cast<long long>(static_cast<int32_t>(call.result)));
  reply.Put("ms", static_cast<long long>(ended - started));
  if (call.popped >= 0) reply.Put("popped", call.popped);
  bool guards = !buffer || buffer->GuardsOk();
  for (const auto& text : texts) guards = guards && text->GuardsOk();
  if (buffer) reply.Put("data", ToHex(buffer->Data(), buffer->Size()));
  if (buffer || !texts.empty()) reply.Put("guards", guards ? "ok" : "broken");
  for (size_t i = 0; i < cells.size(); ++i)
    reply.Put("cell" + std::to_string(i), cells[i] ? std::to_string(*cells[i]) : std::string("-"));
}

using RegisterFn = int(WINAPI*)(uintptr_t, WORD);
using GetParameterFn = int(WINAPI*)(uintptr_t, WORD);
using UnregisterFn = int(WINAPI*)(uintptr_t);

void UtlLoop(const Args& args, Reply& reply) {
  long long rounds = 0, handle = 0;
  if (args.size() != 3 || !ParseInt(args[1], &rounds) || !ParseInt(args[2], &handle))
    return reply.Put("error", "usage: utl-loop N HANDLE");
  auto registerClient = EntryAs<RegisterFn>(596);
  auto getParameter = EntryAs<GetParameterFn>(514);
  auto unregisterClient = EntryAs<UnregisterFn>(597);
  if (registerClient == nullptr || getParameter == nullptr || unregisterClient == nullptr)
    return reply.Put("error", "no entry");
  const auto h = static_cast<uintptr_t>(handle);
  long long failed = 0;
  for (long long i = 0; i < rounds; ++i) {
    failed += registerClient(h, 0) != 1;
    failed += getParameter(h, 12) != 64;
    failed += unregisterClient(h) != 1;
  }
  reply.Put("failed", failed);
}

HLL_CLIENT_COMMAND(utl, Utl);
const CommandRegistration g_registerUtlLoop("utl-loop", UtlLoop);

}  // namespace

}  // namespace client
