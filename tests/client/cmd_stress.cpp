// stress ORD ITER LEN L@POS...: one thread per L@POS, all started at once.
// Each connects to session L through entry ORD (113 or 115), then ITER times
// copies a text of LEN characters that no other thread or round uses to
// presentation-space position POS (function 15) and reads LEN characters
// back from there (function 8); once every thread has done so, it disconnects.
// A round counts as ok when both calls answer 0 and the text read back is
// the one written. Answers threads=, ok=, bad= (rounds), connect.tN= (the
// connect's rc when it was not 0) and first.tN= (the first bad round).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/client/client.h"

namespace client {

namespace {

constexpr int kConnect = 1;
constexpr int kDisconnect = 2;
constexpr int kCopyPSToString = 8;
constexpr int kCopyStringToPS = 15;

struct StressThread {
  int index = 0;
  EhllapiEntry entry = nullptr;
  char letter = 0;
  int position = 0;
  int iterations = 0;
  int length = 0;
  HANDLE start = nullptr;
  // Threads of the per-process entry share one block, whose connection only
  // the thread that connected last may end: nobody disconnects before every
  // thread has done its rounds.
  LONG* running = nullptr;
  HANDLE allDone = nullptr;
  int connectRc = 0;
  int ok = 0;
  int bad = 0;
  std::string firstBad;
};

int CallEntry(EhllapiEntry entry, int fn, void* data, int* length, int rc) {
  int function = fn;
  entry(&function, data, length, &rc);
  return rc;
}

// Thread number, then the round, in LEN characters: "07" + "000123".
std::string TextOf(int thread, int round, int length) {
  char text[64];
  std::snprintf(text, sizeof(text), "%02d%0*d", thread % 100, length - 2, round);
  return std::string(text).substr(0, static_cast<size_t>(length));
}

DWORD WINAPI RunStressThread(void* argument) {
  auto& t = *static_cast<StressThread*>(argument);
  WaitForSingleObject(t.start, INFINITE);
  char letter[1] = {t.letter};
  int length = 1;
  t.connectRc = CallEntry(t.entry, kConnect, letter, &length, 0);
  for (int round = 0; t.connectRc == 0 && round < t.iterations; ++round) {
    std::string text = TextOf(t.index, round, t.length);
    length = t.length;
    const int putRc = CallEntry(t.entry, kCopyStringToPS, text.data(), &length, t.position);
    GuardedBuffer back(static_cast<size_t>(t.length));
    length = t.length;
    const int getRc = CallEntry(t.entry, kCopyPSToString, back.Data(), &length, t.position);
    const std::string got(reinterpret_cast<const char*>(back.Data()), back.Size());
    if (putRc == 0 && getRc == 0 && got == text && back.GuardsOk()) {
      ++t.ok;
      continue;
    }
    if (t.bad++ == 0) {
      char what[256];
      std::snprintf(what, sizeof(what), "round %d put.rc=%d get.rc=%d want=%s got=%s guards=%s", round, putRc, getRc,
                    text.c_str(), ToHex(back.Data(), back.Size()).c_str(), back.GuardsOk() ? "ok" : "broken");
      t.firstBad = what;
    }
  }
  if (InterlockedDecrement(t.running) == 0) SetEvent(t.allDone);
  WaitForSingleObject(t.allDone, INFINITE);
  if (t.connectRc != 0) return 0;
  length = 0;
  CallEntry(t.entry, kDisconnect, nullptr, &length, 0);
  return 0;
}

void Stress(const Args& args, Reply& reply) {
  long long ordinal = 0, iterations = 0, textLength = 0;
  if (args.size() < 5 || !ParseInt(args[1], &ordinal) || !ParseInt(args[2], &iterations) ||
      !ParseInt(args[3], &textLength) || iterations < 0 || textLength < 3 || textLength > 40)
    return reply.Put("error", "usage: stress ORD ITER LEN(3..40) L@POS...");
  auto entry = EntryAs<EhllapiEntry>(static_cast<int>(ordinal));
  if (entry == nullptr || ordinal == 114) return reply.Put("error", "no EHLLAPI entry " + args[1]);
  std::vector<StressThread> threads(args.size() - 4);
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE allDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  LONG running = static_cast<LONG>(args.size() - 4);
  for (size_t i = 0; i < threads.size(); ++i) {
    const std::string& spec = args[4 + i];
    long long position = 0;
    if (spec.size() < 3 || spec[1] != '@' || !ParseInt(spec.substr(2), &position)) {
      CloseHandle(start);
      CloseHandle(allDone);
      return reply.Put("error", "bad thread spec " + spec);
    }
    StressThread& t = threads[i];
    t.index = static_cast<int>(i);
    t.entry = entry;
    t.letter = spec[0];
    t.position = static_cast<int>(position);
    t.iterations = static_cast<int>(iterations);
    t.length = static_cast<int>(textLength);
    t.start = start;
    t.running = &running;
    t.allDone = allDone;
  }
  std::vector<HANDLE> handles;
  for (StressThread& t : threads) handles.push_back(CreateThread(nullptr, 0, RunStressThread, &t, 0, nullptr));
  SetEvent(start);
  for (HANDLE h : handles) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  CloseHandle(start);
  CloseHandle(allDone);
  long long ok = 0, bad = 0;
  for (const StressThread& t : threads) {
    ok += t.ok;
    bad += t.bad;
    if (t.connectRc != 0) reply.Put("connect.t" + std::to_string(t.index), t.connectRc);
    if (!t.firstBad.empty()) reply.Put("first.t" + std::to_string(t.index), t.firstBad);
  }
  reply.Put("threads", static_cast<long long>(threads.size()));
  reply.Put("ok", ok);
  reply.Put("bad", bad);
}

HLL_CLIENT_COMMAND(stress, Stress);

}  // namespace

}  // namespace client
