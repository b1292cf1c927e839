// The emulator's session-control server: the VRDAPIEnabler natives, the one
// server thread that serves the session-control requests of every
// application through the Java object, and the waiters it answers when it ends.
#include "emulator/vrdapi_server.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "com_orvane_kestrix_hllbridge_VRDAPIEnabler.h"
#include "ehllapi/session_control.h"
#include "emulator/jni_bridge.h"
#include "shared/atomic_fields.h"
#include "shared/os_layer.h"
#include "shared/process_state.h"
#include "shared/session_list.h"
#include "shared/shared_header.h"
#include "shared/trace.h"

namespace {

constexpr uint32_t kQuitMessage = 0x12;  // WM_QUIT
// The atom names a block: at most 32 characters.
constexpr uint32_t kAtomNameBuffer = kVRDAPINameSize + 1;
// The frame window's title "<profile> - <letter>" and its NUL.
constexpr size_t kTitleBuffer = 261;
// A stop re-posts its quit this often until the thread has ended: a thread
// that has not made its queue yet would miss a single post.
constexpr uint32_t kStopSliceMs = 100;
// Under the loader lock a thread cannot end; process detach waits only this
// long for the server to leave its loop.
constexpr uint32_t kDetachStopWaitMs = 500;
constexpr uint32_t kDetachSliceMs = 10;
// How long a registration waits for its server to publish its id.
constexpr uint32_t kPublishWaitMs = 5000;
constexpr uint32_t kPublishSliceMs = 1;

// Process-local. g_stopServer is set before the quit is posted and read by
// the server thread after each message, so a stop asked before the thread has
// made its queue or published its id is still seen.
std::atomic<bool> g_stopServer{false};
std::atomic<bool> g_serverLoopLeft{false};
std::atomic<uint32_t> g_serverThreadId{0};
// Bytes the last cppSetVRDAPIData delivered into VRDAPIData.
std::atomic<uint32_t> g_vrdapiDataLength{0};

const char* const kStartSessionSig = "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/String;I)J";
const char* const kLetterBooleanSig = "(Ljava/lang/Object;Ljava/lang/String;)Z";
const char* const kLetterLongSig = "(Ljava/lang/Object;Ljava/lang/String;)J";
const char* const kListSig = "(Ljava/lang/Object;)J";

// Clears the published id only while it is still this server's: another
// emulator may have published its own since.
void ClearPublishedId(uint32_t threadId) {
  if (threadId == 0) return;
  uint32_t expected = threadId;
  __atomic_compare_exchange_n(&Header()->VRDAPIThreadId, &expected, 0u, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// What the step reads back of VRDAPIData is only what the Java side delivered
// during this call, never what an earlier request left.
void ResetVRDAPIData() {
  std::memset(BridgeState().VRDAPIData, 0, kVRDAPIDataSize);
  g_vrdapiDataLength.store(0);
}

uint32_t DeliveredBytes() { return std::min(g_vrdapiDataLength.load(), kVRDAPIDataSize); }

// The block's letter (one character, or none) and profile as the ANSI texts
// they are; null when no Java string can be made.
jstring LetterString(JavaCallContext& java, const VRDAPIBlock& block) {
  return java.NewAnsiString(block.SessionLetter, strnlen(block.SessionLetter, 1));
}

jstring ProfileString(JavaCallContext& java, const VRDAPIBlock& block) {
  return java.NewAnsiString(block.Profile, strnlen(block.Profile, kProfileTextMax));
}

// One Z method taking the block's letter: 1 for true, 0 for false, 9 when the
// call did not run.
uint32_t CallLetterBoolean(VRDAPIBlock& block, const char* method) {
  JniBridgeState& state = BridgeState();
  JavaCallContext java(state.EnablerRef);
  jstring letter = LetterString(java, block);
  uint8_t value = 0;
  if (letter == nullptr || !java.CallBoolean(method, kLetterBooleanSig, &value, state.EnablerArgRef, letter))
    return kVrdSystemError;
  return value != 0 ? 1u : 0u;
}

uint32_t ShowCommandFor(uint32_t windowState) {
  switch (windowState) {
    case 0:
      return SW_HIDE;
    case 2:
      return SW_SHOWMINIMIZED;
    case 3:
      return SW_SHOWMAXIMIZED;
    default:
      return SW_SHOWNORMAL;
  }
}

int StartSession(VRDAPIBlock& block) {
  WriteTraceLine("StartSession enter");
  JniBridgeState& state = BridgeState();
  uint32_t result = kVrdSystemError;
  {
    JavaCallContext java(state.EnablerRef);
    jstring profile = ProfileString(java, block);
    jstring letter = LetterString(java, block);
    jlong value = 0;
    if (profile != nullptr && letter != nullptr &&
        java.CallLong("startSession", kStartSessionSig, &value, state.EnablerArgRef, profile, letter,
                      static_cast<jint>(block.WindowState)))
      result = static_cast<uint32_t>(value);
  }
  block.Result = result;
  // A title that does not fit is cut, never a reason to stop.
  char title[kTitleBuffer] = {};
  std::snprintf(title, sizeof(title), "%.*s - %.*s", static_cast<int>(kProfileTextMax), block.Profile, 1,
                block.SessionLetter);
  HWND window = FindEmulatorFrameWindow(title);
  if (result == 0 && window != nullptr) SetHLLWindowShowCmd(window, ShowCommandFor(block.WindowState));
  WriteTraceLine("StartSession returns %d", static_cast<int>(result));
  return static_cast<int>(result);
}

int StopSession(VRDAPIBlock& block) {
  WriteTraceLine("StopSession enter");
  block.Result = CallLetterBoolean(block, "stopSession");
  WriteTraceLine("StopSession returns %d", static_cast<int>(block.Result));
  return static_cast<int>(block.Result);
}

int ConnectSession(VRDAPIBlock& block) {
  WriteTraceLine("ConnectSession enter");
  block.Result = CallLetterBoolean(block, "connectSession");
  WriteTraceLine("ConnectSession returns %d", static_cast<int>(block.Result));
  return static_cast<int>(block.Result);
}

int DisconnectSession(VRDAPIBlock& block) {
  WriteTraceLine("DisconnectSession enter");
  block.Result = CallLetterBoolean(block, "disconnectSession");
  WriteTraceLine("DisconnectSession returns %d", static_cast<int>(block.Result));
  return static_cast<int>(block.Result);
}

int QuerySessionList(VRDAPIBlock& block) {
  WriteTraceLine("QuerySessionList enter");
  JniBridgeState& state = BridgeState();
  ResetVRDAPIData();
  jlong value = 0;
  bool ran;
  {
    JavaCallContext java(state.EnablerRef);
    ran = java.CallLong("querySessionList", kListSig, &value, state.EnablerArgRef);
  }
  std::memset(block.SessionListReply, 0, kSessionListReplySize);
  int count = 0;
  if (!ran) {
    block.Result = kVrdSystemError;
  } else {
    // The reply field holds 128 entries, and only entries the Java side
    // delivered whole are handed on.
    const int delivered = static_cast<int>(DeliveredBytes() / kSessionListEntrySize);
    count = std::clamp(static_cast<int>(static_cast<int32_t>(value)), 0, delivered);
    uint8_t* entries = state.VRDAPIData;
    for (int i = 0; i < count; ++i) {
      uint8_t* entry = entries + i * kSessionListEntrySize;
      if (Sessions()->IsSessionEstablished(static_cast<char>(entry[0])) == 0) continue;
      uint32_t status;
      std::memcpy(&status, entry + kSessionListEntryStatusOffset, sizeof(status));
      status |= kVrdRegisteredBit;
      std::memcpy(entry + kSessionListEntryStatusOffset, &status, sizeof(status));
    }
    std::memcpy(block.SessionListReply, entries, static_cast<size_t>(count) * kSessionListEntrySize);
    block.Result = static_cast<uint32_t>(count);
  }
  WriteTraceLine("QuerySessionList returns %d", static_cast<int>(block.Result));
  return static_cast<int>(block.Result);
}

int QueryEmulatorStatus(VRDAPIBlock& block) {
  WriteTraceLine("QueryEmulatorStatus enter");
  JniBridgeState& state = BridgeState();
  jlong value = 0;
  bool ran = false;
  {
    JavaCallContext java(state.EnablerRef);
    jstring letter = LetterString(java, block);
    ran = letter != nullptr &&
          java.CallLong("queryEmulatorStatus", kLetterLongSig, &value, state.EnablerArgRef, letter);
  }
  const uint32_t status = ran ? static_cast<uint32_t>(value) : kVrdSystemError;
  WriteTraceLine("QueryEmulatorStatus returns %d", static_cast<int>(status));
  block.Result = status;
  if (ran && Sessions()->IsSessionEstablished(block.SessionLetter[0]) != 0) block.Result |= kVrdRegisteredBit;
  return static_cast<int>(block.Result);
}

int QueryWorkstationProfile(VRDAPIBlock& block) {
  WriteTraceLine("QueryWorkstationProfile enter");
  JniBridgeState& state = BridgeState();
  ResetVRDAPIData();
  uint8_t found = 0;
  bool ran = false;
  {
    JavaCallContext java(state.EnablerRef);
    jstring letter = LetterString(java, block);
    ran = letter != nullptr && java.CallBoolean("queryProfile", kLetterBooleanSig, &found, state.EnablerArgRef, letter);
  }
  if (!ran) {
    // Not an answer: the block's profile stays as it was.
    block.Result = kVrdSystemError;
  } else {
    if (found != 0) {
      const char* text = reinterpret_cast<const char*>(state.VRDAPIData);
      const size_t length = strnlen(text, std::min<size_t>(DeliveredBytes(), kProfileTextMax));
      std::memset(block.Profile, 0, kProfileSize);
      std::memcpy(block.Profile, text, length);
    }
    block.Result = found != 0 ? 1u : 0u;
  }
  WriteTraceLine("QueryWorkstationProfile returns %d", static_cast<int>(block.Result));
  return static_cast<int>(block.Result);
}

int QueryConnectionInfo(VRDAPIBlock& block) {
  WriteTraceLine("QueryConnectionInfo enter");
  block.Result = kVrdOk;
  WriteTraceLine("QueryConnectionInfo returns %d", 0);
  return 0;
}

int SetLinkTimeout(VRDAPIBlock& block) {
  WriteTraceLine("SetLinkTimeout enter");
  block.Result = kVrdOk;
  WriteTraceLine("SetLinkTimeout returns %d", 0);
  return 0;
}

void SetBlockEvent(const VRDAPIBlock& block) {
  HANDLE event = GetHLLEvent(block.EventName);
  WriteTraceLine("VUzi:VRDAPIThreadProc - TriggerEvent %s", block.EventName);
  TriggerHLLEvent(event);
  FreeHLLEvent(event);
}

void ServeRequest(WPARAM atom) {
  char name[kAtomNameBuffer] = {};
  GetHLLAtomName(static_cast<uint16_t>(atom & 0xFFFF), name, sizeof(name));
  // An atom whose block went away reads back empty; it names no caller.
  if (name[0] == '\0') {
    WriteTraceLine("VUzi:VRDAPIThreadProc - atom %x names no block, dropped", static_cast<unsigned>(atom & 0xFFFF));
    return;
  }
  VRDAPIBlock* block = VRDAPIs()->GetVRDAPIBlock(name);
  if (block == nullptr) return;
  // A message left over from a caller that gave up finds nobody waiting.
  if (AtomicLoad(&block->Waiting) == 0) {
    WriteTraceLine("VUzi:VRDAPIThreadProc - %s does not wait, dropped", name);
    return;
  }
  ProcessVRDAPICall(*block);
  // Claimed before the event, so that waking the waiters when the server ends
  // leaves this answer alone even if its owner has not woken yet; an owner
  // that stopped waiting, or was answered 9, gets no signal it would find in
  // its next request.
  if (!ClaimAnswer(*block)) {
    WriteTraceLine("VUzi:VRDAPIThreadProc - %s no longer waits, answer dropped", name);
    return;
  }
  SetBlockEvent(*block);
}

DWORD WINAPI VRDAPIThreadProc(void*) {
  // The queue exists before the id is published: a request posted as soon as
  // the id is seen is kept.
  CreateHLLMessageQueue();
  const uint32_t self = GetHLLThreadId();
  if (!g_stopServer.load()) AtomicStore(&Header()->VRDAPIThreadId, self);
  const uint32_t callMessage = AtomicLoad(&Header()->MsgVRDAPICall);
  while (!g_stopServer.load()) {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // 0 is WM_QUIT; -1 would fail again at once.
    if (GetHLLThreadMessage(&message, &wParam, &lParam) <= 0) break;
    // Once a stop is asked, queued requests are left to the waiters' wake-up.
    if (g_stopServer.load()) break;
    if (message != callMessage) continue;
    ServeRequest(wParam);
  }
  ClearPublishedId(self);
  WriteTraceLine("VUzi:VRDAPIThreadProc - ends");
  // Last touch of the library's code: an unload waits for this, not for the
  // thread's end, which the loader lock holds back.
  g_serverLoopLeft.store(true);
  return 0;
}

// Clears the session-control part of the state. SessionRefs and
// SessionArgRefs stay: sessions still registered keep being served by them.
void ClearServerState() {
  JniBridgeState& state = BridgeState();
  state.CachedJavaVM = nullptr;
  state.EnablerRef = nullptr;
  state.EnablerArgRef = nullptr;
  ResetVRDAPIData();
  state.ServerOwnerPid = 0;
  state.ServerThread = nullptr;
  g_serverThreadId.store(0);
}

void DeleteEnablerRefs(JNIEnv* env) {
  JniBridgeState& state = BridgeState();
  if (env == nullptr) return;
  if (state.EnablerArgRef != nullptr) env->DeleteGlobalRef(state.EnablerArgRef);
  if (state.EnablerRef != nullptr) env->DeleteGlobalRef(state.EnablerRef);
}

// Releases a server whose thread no longer serves: its waiters are answered
// while its id is still published, so none of them can take a newly
// published id for its own server's. Without an environment (`env` null)
// the Java references are left to the process or library that is going.
void ReleaseServer(JNIEnv* env, HANDLE thread, uint32_t threadId) {
  AlertWaitingVRDAPIBlocks();
  ClearPublishedId(threadId);
  DeleteEnablerRefs(env);
  CloseHLLHandle(thread);
  ClearServerState();
}

// Stops the server thread and waits without limit for its end: it ends as
// soon as the Java call it may be in returns.
void StopServerThread(HANDLE thread, uint32_t threadId) {
  g_stopServer.store(true);
  do {
    PostHLLThreadMessage(threadId, kQuitMessage, 0, 0);
  } while (!AwaitHLLThreadEnd(thread, kStopSliceMs));
}

}  // namespace

void ProcessVRDAPICall(VRDAPIBlock& block) {
  WriteTraceLine("ProcessVRDAPICall enter");
  switch (block.RequestCode) {
    case kVrdStartSession:
      StartSession(block);
      break;
    case kVrdStopSession:
      StopSession(block);
      break;
    case kVrdConnectSession:
      ConnectSession(block);
      break;
    case kVrdDisconnectSession:
      DisconnectSession(block);
      break;
    case kVrdQuerySessionList:
      QuerySessionList(block);
      break;
    case kVrdQueryEmulatorStatus:
      QueryEmulatorStatus(block);
      break;
    case kVrdQueryWorkstationProfile:
      QueryWorkstationProfile(block);
      break;
    case kVrdQueryConnectionInfo:
      QueryConnectionInfo(block);
      break;
    case kVrdSetLinkTimeout:
      SetLinkTimeout(block);
      break;
    default:
      break;
  }
  WriteTraceLine("ProcessVRDAPICall return");
}

void AlertWaitingVRDAPIBlocks() {
  WriteTraceLine("AlertWaitingVRDAPIBlocks - Enter");
  VRDAPIList* list = VRDAPIs();
  for (int i = 0; list != nullptr && i < kVRDAPIBlockCount; ++i) {
    VRDAPIBlock* block = list->GetVRDAPIBlock(i);
    if (block == nullptr || block->OwnerPid == 0 || !ClaimAnswer(*block)) continue;
    block->Result = kVrdSystemError;
    SetBlockEvent(*block);
  }
  WriteTraceLine("AlertWaitingVRDAPIBlocks - Exit");
}

void StopVRDAPIServerAtDetach(bool processExiting) {
  JniBridgeState& state = BridgeState();
  if (!TablesOpen() || state.ServerOwnerPid == 0 || state.ServerOwnerPid != GetHLLProcessId()) return;
  HANDLE thread = state.ServerThread;
  const uint32_t threadId = g_serverThreadId.load();
  // At exit the system has ended the thread already. Unloading holds the
  // loader lock, which a thread needs to end: wait only for it to leave its
  // loop, and not long.
  if (!processExiting && thread != nullptr) {
    g_stopServer.store(true);
    for (uint32_t waited = 0; waited < kDetachStopWaitMs && !g_serverLoopLeft.load(); waited += kDetachSliceMs) {
      PostHLLThreadMessage(threadId, kQuitMessage, 0, 0);
      if (AwaitHLLThreadEnd(thread, kDetachSliceMs)) break;
    }
  }
  // No JNI environment here to delete the references with; the process or
  // the library is going.
  ReleaseServer(nullptr, thread, threadId);
}

extern "C" {

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_VRDAPIEnabler_cppRegisterVRDAPI(JNIEnv* env, jobject self,
                                                                                        jobject argument) {
  WriteTraceLine("cppRegisterVRDAPI enter - javEnv=[%x]", static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
  if (!TablesOpen() || env == nullptr) return;
  JniBridgeState& state = BridgeState();
  if (state.ServerThread != nullptr) {
    // One server per process: a second one would publish over the first,
    // which then could never be stopped.
    if (!AwaitHLLThreadEnd(state.ServerThread, 0)) {
      WriteTraceLine("cppRegisterVRDAPI - a server thread already runs here; not registered again");
      WriteTraceLine("cppRegisterVRDAPI return");
      return;
    }
    // The old server ended by itself (it unregistered from its own thread).
    ReleaseServer(env, state.ServerThread, g_serverThreadId.load());
  }
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) {
    WriteTraceLine("cppRegisterVRDAPI - no Java virtual machine; not registered");
    return;
  }
  state.CachedJavaVM = vm;
  state.EnablerArgRef = argument != nullptr ? env->NewGlobalRef(argument) : nullptr;
  state.EnablerRef = env->NewGlobalRef(self);
  state.ServerOwnerPid = GetHLLProcessId();

  g_stopServer.store(false);
  g_serverLoopLeft.store(false);
  HANDLE thread = CreateHLLThread(VRDAPIThreadProc, nullptr);
  if (thread == nullptr) {
    WriteTraceLine("cppRegisterVRDAPI - cannot start the server thread, gle=%lu", GetLastError());
    DeleteEnablerRefs(env);
    ClearServerState();
    return;
  }
  state.ServerThread = thread;
  const uint32_t threadId = GetHLLThreadIdOf(thread);
  g_serverThreadId.store(threadId);
  // Registered means served: a request that comes right after this returns
  // finds the id published (the thread publishes it once its queue exists).
  for (uint32_t waited = 0; waited < kPublishWaitMs && AtomicLoad(&Header()->VRDAPIThreadId) != threadId &&
                            !AwaitHLLThreadEnd(thread, kPublishSliceMs);
       waited += kPublishSliceMs) {
  }
  WriteTraceLine("cppRegisterVRDAPI return");
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_VRDAPIEnabler_cppSetVRDAPIData(JNIEnv* env, jobject,
                                                                                       jbyteArray data, jint length) {
  if (!TablesOpen() || env == nullptr) return;
  JniBridgeState& state = BridgeState();
  ResetVRDAPIData();
  if (data == nullptr) return;
  jbyte* bytes = env->GetByteArrayElements(data, nullptr);
  if (bytes == nullptr) return;
  // Never more than the buffer takes, nor more than the array holds.
  const jint held = env->GetArrayLength(data);
  const jint count = std::clamp<jint>(length, 0, std::min<jint>(held, static_cast<jint>(kVRDAPIDataSize)));
  std::memcpy(state.VRDAPIData, bytes, static_cast<size_t>(count));
  g_vrdapiDataLength.store(static_cast<uint32_t>(count));
  env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_orvane_kestrix_hllbridge_VRDAPIEnabler_cppUnregisterVRDAPI(JNIEnv* env, jobject,
                                                                                          jobject) {
  WriteTraceLine("cppUnregisterVRDAPI enter - javEnv=[%x]", static_cast<unsigned>(reinterpret_cast<uintptr_t>(env)));
  if (!TablesOpen()) return;
  JniBridgeState& state = BridgeState();
  HANDLE thread = state.ServerThread;
  if (thread == nullptr) {
    WriteTraceLine("cppUnregisterVRDAPI return");
    return;
  }
  const uint32_t threadId = g_serverThreadId.load();
  if (GetHLLThreadId() == threadId) {
    // Called from a Java method the server itself is running: it cannot wait
    // for its own end. It ends after this request; its waiters see its id
    // go and answer 9; the rest is released at the next registration or at
    // process detach.
    g_stopServer.store(true);
    PostHLLThreadMessage(threadId, kQuitMessage, 0, 0);
    WriteTraceLine("cppUnregisterVRDAPI return");
    return;
  }
  // The thread ends after the request it may be serving; it serves no other.
  StopServerThread(thread, threadId);
  ReleaseServer(env, thread, threadId);
  WriteTraceLine("cppUnregisterVRDAPI return");
}

}  // extern "C"
