// Commands run later, on a Java thread of their own: what a test stages
// "after N ms" while its application is already waiting.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "tools/emuhost/commands.h"
#include "tools/emuhost/emulator.h"
#include "tools/emuhost/staging.h"

namespace {

using Clock = std::chrono::steady_clock;

// Guards g_due and g_stopping, and is the mutex g_changed waits with.
std::mutex g_mutex;
std::condition_variable g_changed;
std::multimap<Clock::time_point, std::string> g_due;  // under g_mutex
// Once set, no more commands are scheduled, and TimedLoop returns the next time it checks.
bool g_stopping = false;
std::thread g_thread;

// Runs on its own Java-thread env. It sleeps until the earliest due time and runs due lines one at
// a time in time order.
void TimedLoop() {
  JNIEnv* env = Emu().vm.JavaThreadEnv();
  SetThreadQuiet();
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    if (g_stopping) return;
    if (g_due.empty()) {
      g_changed.wait(lock);
      continue;
    }
    const auto next = g_due.begin();
    if (Clock::now() < next->first) {
      // Waits until the earliest due time. A newly scheduled earlier line or a stop notifies
      // g_changed and ends the wait early, and the loop re-checks everything.
      g_changed.wait_until(lock, next->first);
      continue;
    }
    const std::string line = next->second;
    g_due.erase(next);
    // The mutex is released while the line runs, so ScheduleCommand (even from the command itself)
    // does not block on it.
    lock.unlock();
    RunCommand(env, line);
    // Frees the local references the command made, because this thread never returns to Java to
    // free them.
    Emu().vm.ReleaseLocalRefs(env);
    lock.lock();
  }
}

}  // namespace

// Starts the worker on first use. Lines due at the same time run in the order they were added,
// because multimap inserts equal keys after existing ones.
void ScheduleCommand(int ms, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_stopping) return;
  if (!g_thread.joinable()) g_thread = std::thread(TimedLoop);
  g_due.emplace(Clock::now() + std::chrono::milliseconds(ms), line);
  g_changed.notify_all();
}

// After this call, ScheduleCommand does nothing. The join happens outside the lock because the
// worker needs the mutex to see g_stopping and return.
void StopTimedCommands() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stopping = true;
    g_due.clear();
    g_changed.notify_all();
  }
  if (g_thread.joinable()) g_thread.join();
}
