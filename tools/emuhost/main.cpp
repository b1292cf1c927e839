// emuhost.exe: plays the Java terminal emulator for the library. There is no
// Java VM for Windows here, so this program stands in for the emulator's
// process: a stand-in VM holds the emulator's Java objects, the library of
// this build is loaded from this program's folder and its natives are called
// by ordinal, exactly as the Java classes would call them. Behind every
// session sits a scripted host application (host_app.h) and a frame window
// of class "SunAWTFrame" titled "<profile> - <letter>".
//
// Command line:
//   emuhost --sessions LETTERS [--rows R --cols C] [--screen NAME]
//           [--profile NAME] [--title FMT] [--no-vrdapi] [--host-delay MS]
//           [--retry-ms MS] [--delay METHOD=MS]... [--throw METHOD]...
//   (see UsageText in options.cpp; --sessions "" registers no session)
//
// Start-up: the session-control object is registered (cppRegisterVRDAPI with
// a context object) unless --no-vrdapi, then every session in the order
// given (cppRegisterEHLLAPI). Before the line "ready" the host prints:
//   library=<path>   missing=<ordinals not exported, e.g. 9>   (only if any)
//   vrdapi=registered|unavailable|off   session.<L>=registered|refused
// A failure to start prints error=<text> and exits 2 (command line) or 3.
//
// Standard input: one command per line, each answered with key=value lines
// and then the line "done". L is a session letter.
//   quit (or end of input)   unregisters every session (cppUnregisterEHLLAPI),
//                            then the session-control object
//                            (cppUnregisterVRDAPI); prints "ended", exits 0
//   register L               registers L (starts it first if needed): registered=0|1
//   unregister L             cppUnregisterEHLLAPI: registered=0|1 (as the library sees it)
//   register-vrdapi          cppRegisterVRDAPI: vrdapi=0|1
//   unregister-vrdapi        cppUnregisterVRDAPI: vrdapi=0
//   screen L NAME            the host shows a screen (signon, menu, accounts,
//                            orders, reports, blank) and reports it: screen=NAME
//   type L TEXT              the host writes TEXT on the message line and
//                            reports a presentation-space update: typed=<length>
//   inhibit L 0|1            keyboard inhibited or free, reported through
//                            cppSendOIANotifications: inhibited=0|1
//   interrupt L              cppInterruptWait: sent=1
//   ps-update L              cppSendPSNotifications: sent=1
//   closing L                cppSendClosingNotifications: sent=1
//   key L TEXT               cppSendKeyNotifications: taken=0|1, or key=unavailable
//   keys L N TEXT            the same key N times: taken=<how many were taken>
//   key16 L HEX              a key as UTF-16 units (4 hex digits each): taken=0|1
//   nullkey L                a null String as the key: taken=0|1
//   ps-update-stamped L      ps-update, and qpc=<performance counter when it went out>
//   frame L destroy|create   the session's frame window goes (the session stays
//                            registered) or comes back, titled as at the start:
//                            window=0|1
//   foreground L refuse|allow  the window system refuses (or allows again) to
//                            make the frame the foreground window:
//                            foreground=refused|allowed
//   coords L TEXT            QueryWindowCoordinates answers TEXT (the blanks
//                            before it dropped) instead of the frame's place;
//                            "coords L" alone: the place again. coords=TEXT|real
//   delay METHOD MS          the Java method answers after MS ms (0 removes): delay=METHOD:MS
//   throw METHOD [off]       the Java method throws an exception: throw=METHOD:on|off
//   answer METHOD CODE [VALUE]|off   the Java method answers CODE (an
//                            HLLBridge method the return code, and VALUE in
//                            bits 16 and up, 0x.. for hex; a VRDAPIEnabler
//                            method the number, or false for 0 and true for
//                            any other) and does nothing else:
//                            answer=METHOD:CODE|off
//   status L TYPE [ROWS COLS]  Query Session Status reports the session type
//                            TYPE (D a 3270, F a 5250 display) and, when
//                            given, ROWS and COLS: status=TYPE
//   session-list L:S,...|off querySessionList answers these entries (letter,
//                            status; letters may repeat) instead of the
//                            sessions': session-list=<entries>|0
//   calls                    the Java calls since the last "calls": call=<call>
//                            per call (" threw" appended when it threw), calls=<count>
//   record-requests [off]    from now on (or no longer) every Java call of a
//                            session records the request that its waiting
//                            caller's block carried: recording=1|0
//   requests                 the requests recorded since the last look:
//                            request=<method> fn= len= rc= data=<hex> each,
//                            requests=<count>
//   counters                 the stand-in's counters: attaches= detaches=
//                            globalrefs= localrefs= pinned= badutf= javacalls=
//                            problems=<n> problem<i>=<text>
//   dump L                   screen=NAME cursor=<pos> row01=... one line per row
//                            (attribute positions and non-display contents blank)
//   cursor L                 cursor=<1-based position> row= col=
//   info L                   running= registered= connected= inhibited= operror=
//                            screen= cursor= userid= profile= window= title=
//                            visible= iconic= zoomed= rect=l,t,r,b macro= transfer=
//   version                  cppGetVersion: version=<text>
//   available C              cppGetAvailableSessionID: available=<letter>|0
//   available-map            cppGetAvailableSessionIDMap: map=<decimal>
// Staging what the utility interface's waits watch (tools/emuhost/staging.h):
//   after MS COMMAND...      runs the command MS ms later, its answer not
//                            printed: after=MS
//   move-cursor L POS        the cursor goes to the 1-based position: cursor=POS
//   put L ROW COL HEX        bytes as they are (NULs too) on the screen from
//                            row and column, then a presentation-space update: put=<count>
//   oia L FORMAT RC [I=HH]...  Copy OIA answers the return code RC with a
//                            record of the format byte, zeros, and byte I set
//                            to HH (hex); "oia L off" the session's own: oia=staged|off
//   link L up|down           the host link comes up or goes down, reported
//                            through cppSendOIANotifications: link=up|down
//   stamp                    when the last of these changes took effect, on
//                            the performance counter: qpc=<count>
// File transfer (SendReceiveFile) copies real files between the PC and the
// host's folder: EMUHOST_HOST_FOLDER, else "host" in the current folder
// (tools/emuhost/transfer_methods.cpp); info L shows the last one as transfer=.
// Errors answer error=<text>.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/emuhost/commands.h"
#include "tools/emuhost/emulator.h"
#include "tools/emuhost/frame_window.h"
#include "tools/emuhost/host_app.h"
#include "tools/emuhost/java_handlers.h"
#include "tools/emuhost/options.h"
#include "tools/emuhost/staging.h"

namespace {

// Ends what the emulator started, in the emulator's order: sessions first,
// then the session-control object.
void Shutdown(JNIEnv* env) {
  StopTimedCommands();
  Emulator& emu = Emu();
  std::string letters;
  {
    std::lock_guard<std::mutex> lock(emu.mu);
    emu.stopping = true;
    emu.changed.notify_all();
    for (const auto& [letter, s] : emu.sessions)
      if (s->registered) letters += letter;
  }
  for (char letter : letters) UnregisterSession(env, Caller::JavaThread, letter);
  UnregisterVRDAPI(env);
  StopHostThread();
  StopFrameThread();
}

}  // namespace

int main(int argc, char** argv) {
  Emulator& emu = Emu();
  std::string error;
  if (!ParseOptions(argc, argv, &emu.options, &error)) {
    Say("error=%s", error.c_str());
    std::fputs(UsageText(), stderr);
    return 2;
  }
  emu.delays = emu.options.delays;
  emu.throws = emu.options.throws;
  if (!emu.lib.Load(&error)) {
    Say("error=%s", error.c_str());
    return 3;
  }
  Say("library=%s", emu.lib.path.c_str());
  if (!emu.lib.missing.empty()) Say("missing=%s", emu.lib.missing.c_str());
  if (!StartFrameThread(&error)) {
    Say("error=%s", error.c_str());
    return 3;
  }
  StartHostThread();

  // This thread is the emulator's main Java thread.
  JNIEnv* env = emu.vm.JavaThreadEnv();
  emu.enabler = emu.vm.NewJavaObject(jvm_standin::kVRDAPIEnablerClass, HandleEnablerCall);
  emu.context = emu.vm.NewJavaObject(jvm_standin::kObjectClass);
  if (!emu.options.vrdapi)
    Say("vrdapi=off");
  else
    Say("vrdapi=%s", RegisterVRDAPI(env) ? "registered" : "unavailable");
  for (char letter : emu.options.sessions) {
    const bool ok = StartSession(env, Caller::JavaThread, letter, emu.options.profile);
    Say("session.%c=%s", letter, ok ? "registered" : "refused");
  }
  Say("ready");

  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!RunCommand(env, line)) break;
    Say("done");
  }
  Shutdown(env);
  Say("ended");
  // The library's threads are gone; the stand-in VM stays until the
  // process ends, in case the library's detach still reaches for it.
  return 0;
}
