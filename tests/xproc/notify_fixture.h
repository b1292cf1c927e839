// What the notification and intercept tests share: records in the enhanced
// layout of an application's bitness, the client's notification window and
// event slots, and a 64-bit emulator host with sessions A and B.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/xproc/dispatcher_fixture.h"

// "VRDHLL" messages as the client reports them: wParam (the notification
// id), then lParam in 8 hex digits.
inline std::string Msg(int id, const char* lParamHex) { return std::to_string(id) + "," + lParamHex; }
constexpr const char kOiaUpdated[] = "00150017";
constexpr const char kPsUpdated[] = "00160017";
constexpr const char kSessionEnded[] = "00170017";
constexpr const char kCloseRequested[] = "001a0029";
constexpr const char kKeyTyped[] = "00000032";

inline size_t PointerBytes(Bits bits) { return bits == Bits::k64 ? 8 : 4; }

// The record of 23, 41 and 50: letter at 0, mode at 4, the pointer-sized
// window or slot field at 8, the update type or filter right after it.
inline std::string NotifyRecord(Bits bits, char letter, char mode, uint64_t handle = 0, char type = 0) {
  const size_t p = PointerBytes(bits);
  std::string record(8 + p + 8, '\0');
  record[0] = letter;
  record[4] = mode;
  for (size_t i = 0; i < p; ++i) record[8 + i] = static_cast<char>((handle >> (8 * i)) & 0xFF);
  record[8 + p] = type;
  return record;
}

// The bytes of the record a Start of close intercept takes: 16, 12 in the
// 32-bit build.
inline int CloseRecordBytes(Bits bits) { return static_cast<int>(8 + PointerBytes(bits)); }

// The pointer-sized field at 8 (a handle slot's address) and the u16 id there.
inline uint64_t PointerField(Bits bits, const std::string& data) {
  uint64_t value = 0;
  for (size_t i = 0; i < PointerBytes(bits) && 8 + i < data.size(); ++i)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(data[8 + i])) << (8 * i);
  return value;
}
inline int IdField(const std::string& data) {
  if (data.size() < 10) return -1;
  return static_cast<unsigned char>(data[8]) | static_cast<unsigned char>(data[9]) << 8;
}

// The record of 51 and friends: the letter, the rest zero.
inline std::string LetterRecord(char letter, size_t size = 16) {
  std::string record(size, '\0');
  record[0] = letter;
  return record;
}

// The bytes Get Key wrote from offset 4: the type, then the key.
inline std::string KeyPart(const HllCall& call, size_t n) {
  return call.data.size() < 4 + n ? "" : call.data.substr(4, n);
}

inline uint64_t WindowOf(HllClient& client) {
  return std::strtoull(client.Ask("window")["hwnd"].c_str(), nullptr, 10);
}

// The messages the client's window received since the last look, after
// waiting up to waitMs for at least atLeast of them.
inline std::vector<std::string> MessagesOf(HllClient& client, int atLeast = 0, int waitMs = 0) {
  std::vector<std::string> messages;
  for (const std::string& line :
       client.AskLines("messages " + std::to_string(atLeast) + " " + std::to_string(waitMs))) {
    if (line.rfind("msg=", 0) == 0) messages.push_back(line.substr(4));
  }
  return messages;
}

// Whether the event in the client's handle slot at `slot` is set (waiting
// up to waitMs for it).
inline bool SlotSignalled(HllClient& client, uint64_t slot, int waitMs) {
  return client.Ask("event-wait " + std::to_string(slot) + " " + std::to_string(waitMs))["signalled"] == "1";
}

// The host and application of HostAndClient, the application calling the
// enhanced entry, and on demand a second application of the other bitness.
class NotifyTest : public HostAndClient {
 protected:
  void TearDown() override {
    extra_.reset();
    HostAndClient::TearDown();
  }
  Bits ClientBits() const { return GetParam(); }
  // A second application, of the other bitness.
  HllClient& Other() {
    if (!extra_) extra_.emplace(OtherBits(GetParam()));
    return *extra_;
  }
  std::string Record(char letter, char mode, uint64_t handle = 0, char type = 0) const {
    return NotifyRecord(GetParam(), letter, mode, handle, type);
  }

  std::optional<HllClient> extra_;
};
