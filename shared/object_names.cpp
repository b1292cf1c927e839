/*
 * Formats the per-session, per-process and per-thread object names into buffers sized by
 * object_names.h. Each writer zeroes the whole buffer first, so every byte after the name is zero,
 * then lets snprintf cut the name at the buffer's bound.
 */
#include "shared/object_names.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by SessionEvent's value, so the order must stay that of the enum.
const char* const kSessionEventFormats[kSessionEventCount] = {
    "HLL_EVENT_SESS_%c",  "PS_EVENT_SESS_%c",    "OIA_EVENT_SESS_%c", "BOTH_EVENT_SESS_%c",
    "WAIT_EVENT_SESS_%c", "CLOSE_EVENT_SESS_%c", "KEY_EVENT_SESS_%c",
};

// The names fill fixed fields of shared records: zero the field, then format
// with the field's bound so a name never runs past it.
void FormatInto(char* out, uint32_t size, const char* format, uint32_t a, uint32_t b) {
  std::memset(out, 0, size);
  std::snprintf(out, size, format, a, b);
}

}  // namespace

void FormatSessionMutexName(char* out, char letter) {
  std::memset(out, 0, kSessionMutexNameSize);
  std::snprintf(out, kSessionMutexNameSize, "SESS_MUTEX_%c", letter);
}

void FormatCallMutexName(char* out, uint32_t processId) {
  // The second value goes unused: snprintf ignores arguments that the format does not name.
  FormatInto(out, kCallMutexNameSize, "QEL_APPL_BLOCK_%8.8X", processId, 0);
}

void FormatSessionEventName(char* out, SessionEvent event, char letter) {
  // The HLL event's buffer is 17 bytes and the others' 28; "HLL_EVENT_SESS_A" is 16 characters
  // plus its NUL.
  const uint32_t size = event == SessionEvent::HLL ? kHLLEventNameSize : kSessionEventNameSize;
  std::memset(out, 0, size);
  std::snprintf(out, size, kSessionEventFormats[static_cast<int>(event)], letter);
}

void FormatApplBlockName(char* out, uint32_t processId, uint32_t threadId) {
  FormatInto(out, kApplNameSize, "APPL_BLOCK_%8.8X%8.8X", processId, threadId);
}

void FormatApplEventName(char* out, uint32_t processId, uint32_t threadId) {
  FormatInto(out, kApplNameSize, "APPL_EVENT_%8.8X%8.8X", processId, threadId);
}

void FormatVRDAPIBlockName(char* out, uint32_t processId, uint32_t threadId) {
  FormatInto(out, kVRDAPINameSize, "VRDAPI_BLOCK_%8.8X%8.8X", processId, threadId);
}

void FormatVRDAPIEventName(char* out, uint32_t processId, uint32_t threadId) {
  FormatInto(out, kVRDAPINameSize, "VRDAPI_EVENT_%8.8X%8.8X", processId, threadId);
}

void FormatStoragePoolMutexName(char* out, uint32_t poolCounter) {
  std::memset(out, 0, kStoragePoolMutexNameSize);
  // The bound is the prefix with its NUL plus ten, enough for the ten digits of 4294967295.
  std::snprintf(out, kStoragePoolMutexNameSize, "%s%u", kStoragePoolMutexPrefix, poolCounter);
}
