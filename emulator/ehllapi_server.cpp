// Session registration by the emulator's HLLBridge objects, the session's
// server thread, and the dispatch of a request to its serving operation.
#include "emulator/ehllapi_server.h"

#include <atomic>
#include <cstring>

#include "com_orvane_kestrix_hllbridge_HLLBridge.h"
#include "emulator/host_events.h"
#include "emulator/jni_bridge.h"
#include "emulator/serving.h"
#include "shared/atomic_fields.h"
#include "shared/build_date.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

// How long unregistering waits for a server thread that is still inside a
// Java call; the thread ends by itself when the call returns.
constexpr DWORD kServerStopWaitMs = 10000;

// How long an unload waits for a server thread to leave the library's code.
constexpr DWORD kServerLeaveWaitMs = 2000;

std::atomic<bool> g_stopServer[kSessionCount];
std::atomic<bool> g_serverLeft[kSessionCount];
HANDLE g_serverThreads[kSessionCount];
// Per session: the caller's block while its request is served (CallerInService).
std::atomic<ApplicationBlock*> g_inService[kSessionCount];
std::atomic<bool> g_stripProgressOption{true};

// The letter an HLLBridge object serves, from its Java method getSessionID;
// 0 when it cannot be had.
char SessionIdOf(JNIEnv* env, jobject self) {
  if (env == nullptr || self == nullptr) return 0;
  jclass cls = env->GetObjectClass(self);
  jmethodID method = cls != nullptr ? env->GetMethodID(cls, "getSessionID", "()C") : nullptr;
  if (method == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return 0;
  }
  const jchar letter = env->CallCharMethod(self, method);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return 0;
  }
  return static_cast<char>(letter & 0xFF);
}

// The block named `name`. Most requests come from the caller served last, so
// its block is tried first, without the list lock: a slot carries a name
// only while it is that caller's (names are unique), and whatever is found
// is served only if it waits on this session.
ApplicationBlock* CallerBlock(const char* name, ApplicationBlock*& last) {
  if (last != nullptr && name[0] != '\0' && last->OwnerPid != 0 &&
      std::strncmp(last->BlockName, name, kApplNameSize) == 0)
    return last;
  last = Applications()->GetApplicationBlock(name);
  return last;
}

DWORD WINAPI EHLLAPIThreadProc(void* argument) {
  const char letter = static_cast<char>(reinterpret_cast<uintptr_t>(argument));
  const int index = letter - 'A';
  const SessionBlock session = Sessions()->GetSession(letter);
  HANDLE request = SessionEventHandle(session, SessionEvent::HLL);
  ApplicationBlock* lastCaller = nullptr;
  for (;;) {
    if (AwaitHLLEvent(request, INFINITE) != WAIT_OBJECT_0) {
      // A wait that fails would fail again at once: end instead of spinning.
      WriteTraceLine("VUzi:EHLLAPIThreadProc - wait failed (gle=%lu), session %c ends its server", GetLastError(),
                     letter);
      break;
    }
    if (g_stopServer[index].load()) break;
    char caller[kApplNameSize];
    Sessions()->CallerNameOf(letter, caller);
    ApplicationBlock* block = CallerBlock(caller, lastCaller);
    // Only a caller that waits on this session is served; a name left from
    // an earlier request finds nobody waiting.
    if (block == nullptr || !WaitsOn(*block, letter)) continue;
    // What the serving reads of the session stays as registered; the window
    // services read what changes (title, window) afresh.
    g_inService[index].store(block);
    ProcessEHLLAPICall(*block, session);
    g_inService[index].store(nullptr);
    // The caller stopped waiting, or the session's end answered it first:
    // a signal now would be left for its next request.
    if (!ClaimReply(*block, letter)) {
      WriteTraceLine("VUzi:EHLLAPIThreadProc - %s no longer waits, answer dropped", block->BlockName);
      continue;
    }
    HANDLE reply = GetHLLEvent(block->ReplyEventName);
    WriteTraceLine("VUzi:EHLLAPIThreadProc - TriggerEvent %s, Session ID %c", block->ReplyEventName, letter);
    TriggerHLLEvent(reply);
    FreeHLLEvent(reply);
  }
  // Last touch of the library's code: an unload waits for this, not for the
  // thread's end, which the loader lock holds back.
  g_serverLeft[index].store(true);
  return 0;
}

}  // namespace

bool StripProgressOption() { return g_stripProgressOption.load(); }

ApplicationBlock* CallerInService(char letter) {
  return IsUpperSessionLetter(letter) ? g_inService[letter - 'A'].load() : nullptr;
}

void ProcessEHLLAPICall(ApplicationBlock& block, const SessionBlock& session) {
  WriteTraceLine("ProcessEHLLAPICall enter");
  ServingOperation operation = ServingOperationFor(block.FunctionNumber);
  block.ReturnCode = operation != nullptr ? static_cast<uint32_t>(operation(block, session)) : 10u;
}

void StopSessionServer(char letter, ServerStop how) {
  if (!IsUpperSessionLetter(letter)) return;
  const int index = letter - 'A';
  HANDLE thread = g_serverThreads[index];
  if (thread == nullptr) return;
  g_serverThreads[index] = nullptr;
  if (how != ServerStop::kProcessExiting && GetThreadId(thread) != GetCurrentThreadId()) {
    g_stopServer[index].store(true);
    const SessionBlock session = Sessions()->GetSession(letter);
    TriggerHLLEvent(SessionEventHandle(session, SessionEvent::HLL));
    bool stopped;
    if (how == ServerStop::kJoin) {
      stopped = WaitForSingleObject(thread, kServerStopWaitMs) == WAIT_OBJECT_0;
    } else {
      for (DWORD waited = 0; !g_serverLeft[index].load() && waited < kServerLeaveWaitMs; waited += 10) HLLSleep(10);
      stopped = g_serverLeft[index].load();
    }
    if (!stopped)
      WriteTraceLine("StopSessionServer - the server of session %c is still busy; it ends after its call", letter);
  }
  CloseHLLHandle(thread);
}

extern "C" {

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppRegisterEHLLAPI(JNIEnv* env, jobject self,
                                                                                      jobject extra) {
  WriteTraceLine("cppRegisterEHLLAPI enter - javEnv=[%x]",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
  if (!TablesOpen()) {
    WriteTraceLine("cppRegisterEHLLAPI return");
    return;
  }
  MarkSessionsRegistered();
  SessionBlock sessionTemplate;
  sessionTemplate.InUse = 1;
  sessionTemplate.ProcessID = GetHLLProcessId();
  WriteTraceLine("cppRegisterEHLLAPI - sb.ProcessID=[%x]", sessionTemplate.ProcessID);

  jobject ref = env->NewGlobalRef(self);
  const char letter = SessionIdOf(env, ref);
  WriteTraceLine("cppRegisterEHLLAPI - SessID=[%c]", letter);
  if (!IsUpperSessionLetter(letter) || Sessions()->AddNamedSession(sessionTemplate, letter) == 0) {
    env->DeleteGlobalRef(ref);
    return;
  }
  const int index = letter - 'A';
  JniBridgeState& state = BridgeState();
  state.SessionRefs[index] = ref;
  state.SessionArgRefs[index] = extra != nullptr ? env->NewGlobalRef(extra) : nullptr;

  g_stopServer[index].store(false);
  g_serverLeft[index].store(false);
  HANDLE thread = CreateHLLThread(EHLLAPIThreadProc, reinterpret_cast<void*>(static_cast<uintptr_t>(letter)));
  g_serverThreads[index] = thread;
  Sessions()->SetNativeThreadHandle(letter, thread);

  WriteTraceLine("cppRegisterEHLLAPI - jHLLAPILoaded for this session");
  AtomicStore(&Header()->jHLLAPILoaded, uint8_t{1});
  WriteTraceLine("cppRegisterEHLLAPI return");
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppUnregisterEHLLAPI(JNIEnv* env, jobject self,
                                                                                        jobject) {
  const char letter = SessionIdOf(env, self);
  WriteTraceLine("cppUnregisterEHLLAPI - SessID=[%c]", letter);
  WriteTraceLine("cppUnregisterEHLLAPI enter - javEnv=[%x]",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
  if (!IsUpperSessionLetter(letter) || !TablesOpen()) return;
  const SessionBlock copy = Sessions()->GetSession(letter);
  WriteTraceLine("cppUnregisterEHLLAPI - SessionBlock found, session [%c]", copy.ShortName);
  // Only a session this process registered is ended here; a second
  // unregistration finds nothing left to delete.
  if (copy.InUse == 0 || copy.ProcessID != GetHLLProcessId()) {
    WriteTraceLine("cppUnregisterEHLLAPI return");
    return;
  }
  StopSessionServer(letter, ServerStop::kJoin);
  const int index = letter - 'A';
  JniBridgeState& state = BridgeState();
  if (state.SessionArgRefs[index] != nullptr) env->DeleteGlobalRef(state.SessionArgRefs[index]);
  if (state.SessionRefs[index] != nullptr) env->DeleteGlobalRef(state.SessionRefs[index]);
  state.SessionArgRefs[index] = nullptr;
  state.SessionRefs[index] = nullptr;
  AlertWaitingBlocks(GetHLLProcessId(), copy);
  WriteTraceLine("cppUnregisterEHLLAPI return");
}

JNIEXPORT jchar JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppGetAvailableSessionID(JNIEnv*, jobject,
                                                                                             jchar wanted) {
  if (!TablesOpen()) return 0;
  Sessions()->ReclaimEndedSessions();
  char letter = static_cast<char>(wanted & 0xFF);
  if (Sessions()->IsSessionAvailable(&letter)) return static_cast<jchar>(static_cast<unsigned char>(letter));
  return static_cast<jchar>(static_cast<unsigned char>(Sessions()->FindAvailableName()));
}

JNIEXPORT jint JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppGetAvailableSessionIDMap(JNIEnv*, jobject) {
  if (!TablesOpen()) return 0;
  Sessions()->ReclaimEndedSessions();
  jint map = 0;
  for (int i = 0; i < kSessionCount; ++i) {
    char letter = static_cast<char>('A' + i);
    if (Sessions()->IsSessionAvailable(&letter)) map |= static_cast<jint>(1u << i);
  }
  return map;
}

JNIEXPORT jstring JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppGetVersion(JNIEnv* env, jobject) {
  char version[12] = "1.19 ";
  BuildDateDigits(version + 5);
  version[11] = '\0';
  g_stripProgressOption.store(false);
  return env->NewStringUTF(version);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_HLLBridge_cppRetrieveEHLLAPIData(JNIEnv*, jobject) {}

}  // extern "C"
