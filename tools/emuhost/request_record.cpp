#include "tools/emuhost/request_record.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <vector>

#include "shared/application_list.h"
#include "shared/object_names.h"

namespace {

constexpr int32_t kShownBytes = 128;
constexpr int32_t kLeastShown = 32;

std::atomic<bool> g_recording{false};
std::mutex g_mutex;
std::vector<std::string> g_requests;

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace

void SetRequestRecording(bool on) { g_recording.store(on); }

void RecordRequest(char letter, const char* method) {
  if (!g_recording.load()) return;
  // A view of its own for each look, closed at once: the table still goes
  // away with the last process that has the library loaded.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kApplicationListFileName);
  if (mapping == nullptr) return;
  const auto* list = static_cast<const ApplicationList*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  std::string line;
  if (list != nullptr) {
    for (const ApplicationBlock& block : list->Blocks) {
      if (block.OwnerPid == 0 || !WaitsOn(block, letter)) continue;
      // At least the first 32 bytes: the length word of some functions
      // carries a value, not the record's size.
      const int32_t length = static_cast<int32_t>(block.DataLength);
      const uint32_t shown = length < kLeastShown ? kLeastShown : length > kShownBytes ? kShownBytes : length;
      char head[160];
      std::snprintf(head, sizeof(head), "%s fn=%u len=%d rc=%d data=", method, block.FunctionNumber,
                    length, static_cast<int32_t>(block.ReturnCode));
      line = head + Hex(block.DataBuffer, shown);
      break;
    }
    UnmapViewOfFile(list);
  }
  CloseHandle(mapping);
  if (line.empty()) line = std::string(method) + " fn=none";
  std::lock_guard<std::mutex> lock(g_mutex);
  g_requests.push_back(line);
}

std::vector<std::string> TakeRecordedRequests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> taken;
  taken.swap(g_requests);
  return taken;
}
