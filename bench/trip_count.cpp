// Round trips to the wineserver per call, counted from the server's own
// request trace (the server started with -d1): the trace is one total order
// of every process's requests, so it counts exactly where timings only
// estimate. A request appears as "tid: name( args )", its reply as
// "tid: name() = STATUS {...}"; threads map to processes through the replies
// of init_first_thread (a process's first thread) and new_thread (a thread
// the requesting thread's own process made).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "bench/bench.h"

namespace {

constexpr const char kMarkPrefix[] = "brindle-bench-mark-";
// The answering side's last requests of a call (a close after the set) come
// after the caller has its answer: the end mark waits for them.
constexpr double kSettleMicroseconds = 30000;

// A request of this process the trace shows with `label` in it: opening an
// event that does not exist touches nothing else.
void Mark(const std::string& label) {
  const std::string name = kMarkPrefix + label;
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event != nullptr) CloseHandle(event);
}

// Waits without a request of its own (a sleep would be one).
void Settle() {
  const double until = NowMicroseconds() + kSettleMicroseconds;
  while (NowMicroseconds() < until) {
  }
}

std::string MarkLabel(const std::string& subject, const char* edge) {
  return std::to_string(BRINDLE_BITS) + "-" + subject + "-" + edge;
}

}  // namespace

void MarkTrace(const std::string& subject, bool begin) {
  if (!begin) Settle();
  Mark(MarkLabel(subject, begin ? "begin" : "end"));
}

namespace {

// "00a4: open_event( ... )" gives tid 0xa4 and the request's name; false for
// a reply, a server note ("*fd*", "*signal*") or anything else.
bool ParseRequest(const std::string& line, unsigned long* tid, std::string* request) {
  const size_t colon = line.find(": ");
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  *tid = std::strtoul(line.c_str(), &end, 16);
  if (end != line.c_str() + colon) return false;
  const size_t open = line.find('(', colon + 2);
  if (open == std::string::npos || open + 1 >= line.size() || line[open + 1] != ' ') return false;
  *request = line.substr(colon + 2, open - colon - 2);
  return !request->empty() && request->find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") == std::string::npos;
}

// The hex value of "key=XXXX" in the line, or 0.
unsigned long HexField(const std::string& line, const char* key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + std::strlen(key), nullptr, 16);
}

struct Window {
  DWORD server = 0;
  bool open = false;
  bool closed = false;
  std::map<unsigned long, long> perThread;  // requests by thread id
};

}  // namespace

TripCounts CountTrips(std::vector<Subject>& subjects, int calls, const std::string& traceFile) {
  // Every subject once first: the children serving them have then started
  // up, and what a start does in the trace lies before the first mark.
  auto runs = [calls](const Subject& s) { return s.marksItself ? 1 : std::max(1, calls / s.calls); };
  auto around = [](const std::function<void()>& step) {
    if (step) step();
  };
  for (Subject& s : subjects) {
    if (s.marksItself) continue;
    around(s.prepare);
    for (int i = 0; i < runs(s) / 10 + 1; ++i) s.once();
    around(s.restore);
  }
  for (Subject& s : subjects) {
    around(s.prepare);
    if (s.marksItself) {
      s.once();
      around(s.restore);
      continue;
    }
    s.once();
    Settle();
    Mark(MarkLabel(s.name, "begin"));
    for (int i = 0; i < runs(s); ++i) s.once();
    Settle();
    Mark(MarkLabel(s.name, "end"));
    around(s.restore);
  }

  std::map<std::string, Window> windows;
  std::map<std::string, int> made;  // calls between the marks
  for (const Subject& s : subjects) {
    windows[s.name].server = s.server;
    made[s.name] = runs(s) * s.calls;
  }
  std::map<unsigned long, unsigned long> processOf;  // thread id -> process id
  std::set<unsigned long> makingThread;              // threads whose new_thread is for their own process
  Window* current = nullptr;
  std::ifstream in(traceFile);
  std::string line;
  while (std::getline(in, line)) {
    unsigned long tid = 0;
    std::string request;
    if (line.find("init_first_thread() = 0") != std::string::npos) {
      processOf[HexField(line, "tid=")] = HexField(line, "pid=");
      continue;
    }
    if (line.find("new_thread() = 0") != std::string::npos) {
      const unsigned long maker = std::strtoul(line.c_str(), nullptr, 16);
      if (makingThread.erase(maker) != 0) processOf[HexField(line, "tid=")] = processOf[maker];
      continue;
    }
    if (!ParseRequest(line, &tid, &request)) continue;
    if (request == "new_thread" && line.find("process=ffffffff") != std::string::npos) makingThread.insert(tid);
    const size_t mark = line.find(kMarkPrefix);
    if (mark != std::string::npos) {
      const size_t from = mark + sizeof(kMarkPrefix) - 1;
      const std::string label = line.substr(from, line.find('"', from) - from);
      current = nullptr;
      for (auto& [name, window] : windows) {
        if (label == MarkLabel(name, "begin")) {
          window.open = true;
          current = &window;
        } else if (label == MarkLabel(name, "end")) {
          window.closed = true;
        }
      }
      continue;
    }
    if (current != nullptr) ++current->perThread[tid];
  }

  const unsigned long self = GetCurrentProcessId();
  TripCounts trips;
  for (const auto& [name, window] : windows) {
    if (!window.open || !window.closed) continue;
    TripCount count;
    for (const auto& [tid, requests] : window.perThread) {
      const auto found = processOf.find(tid);
      const unsigned long pid = found != processOf.end() ? found->second : 0;
      double& side = pid == self ? count.application : (pid != 0 && pid == window.server ? count.server : count.other);
      side += static_cast<double>(requests) / made[name];
    }
    trips[name] = count;
  }
  return trips;
}

bool WriteTrips(const std::string& file, const TripCounts& trips) {
  FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr) return false;
  for (const auto& [name, count] : trips)
    std::fprintf(out, "%s %.2f %.2f %.2f\n", name.c_str(), count.application, count.server, count.other);
  return std::fclose(out) == 0;
}

TripCounts ReadTrips(const std::string& file) {
  TripCounts trips;
  if (file.empty()) return trips;
  std::ifstream in(file);
  std::string name;
  TripCount count;
  while (in >> name >> count.application >> count.server >> count.other) trips[name] = count;
  return trips;
}

std::string TripsText(const TripCounts& trips, const std::string& name) {
  const auto found = trips.find(name);
  if (found == trips.end()) return "";
  const TripCount& c = found->second;
  // Whole numbers as such; a fraction means a call does not always take the same road.
  auto number = [](double v) {
    const double tenths = std::round(v * 10) / 10;
    char text[32];
    std::snprintf(text, sizeof(text), tenths == std::floor(tenths) ? "%.0f" : "%.1f", tenths);
    return std::string(text);
  };
  std::string text = number(c.application + c.server) + " (" + number(c.application) + "+" + number(c.server) + ")";
  if (c.other >= 0.05) text += " +" + number(c.other) + " other";
  return text;
}
