// The utility interface's clients: every handle an application registers
// gets one UTLClient, a heap node of the process's UTLClientList, with the
// session it is bound to and its own copy of the session parameters.
//
// Threads: one process-local lock, the list's, guards the links, the users
// count and every client field but Handle (which never changes). It is held
// only inside one method below, never while the bridge is called. FindClient
// hands out a UTLClientRef that counts as a user of the node: a client that
// another thread unregisters meanwhile is unlinked at once (no later lookup
// finds it, and the handle may be registered afresh), but its node is freed
// only when its last user lets go, so an operation already under way finishes
// on the node it found.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/os_layer.h"

// A client handle: the caller's pointer-size value, compared whole (the
// trace shows its low 32 bits).
using UTLHandle = uintptr_t;

constexpr uint32_t kUTLSessionNameSize = 11;  // at most 10 characters and a NUL
constexpr uint32_t kUTLSessionNameMax = kUTLSessionNameSize - 1;
constexpr uint32_t kUTLErrorCaptionSize = 36;
constexpr uint32_t kUTLErrorTextSize = 123;
constexpr uint32_t kUTLParameterSlots = 13;  // indexes 1 to 12; slot 0 is set by nothing

class UTLClientList;

class UTLClient {
 public:
  UTLHandle GetHandle() const { return Handle; }

  // The first character of SessionName when it is a letter 'A' to 'Z', else 0.
  char SessionLetter() const;
  // A copy of SessionName (always NUL-terminated).
  void CopySessionName(char (&out)[kUTLSessionNameSize]) const;
  // Binds the client to the first `kUTLSessionNameMax` characters of the
  // text, upper-cased; an empty text leaves it without a session.
  void SetSessionName(const char* text);
  void ClearSessionName();

  bool IsPSConnected() const;
  void SetPSConnected(bool connected);
  // No operation of the interface records an error or connects window
  // services, so both stay false for the life of a client.
  bool HasRecordedError() const;
  bool IsWinServicesConnected() const;

  // index below kUTLParameterSlots.
  uint32_t GetParameter(uint32_t index) const;
  // Stores the value; returns the one it replaces.
  uint32_t ExchangeParameter(uint32_t index, uint32_t value);

  // Connect Presentation Space (function 1) for the client's session on the
  // calling thread, whose connection the bridge keeps per thread. 1 on
  // success (return code 0 or 4), and PSConnected is set; -200 for return
  // code 1 (no such session), -n for any other n; -9 for no client and -1
  // for a client without a session name, with nothing sent. A failure leaves
  // PSConnected as it was.
  static int ConnectPS(UTLClient* client);

 private:
  friend class UTLClientList;
  UTLClient(UTLHandle handle, HLLCriticalSection& lock);
  // The defaults of every parameter index.
  void InitParameters();

  // The record's fields, in this order.
  UTLHandle Handle;
  char SessionName[kUTLSessionNameSize];
  uint8_t ErrorFlag;
  char ErrorCaption[kUTLErrorCaptionSize];
  char ErrorText[kUTLErrorTextSize];
  uint8_t PSConnected;
  uint8_t WinServicesConnected;
  uint32_t Parameters[kUTLParameterSlots];
  UTLClient* prev;
  UTLClient* next;

  // The list's bookkeeping: the list's lock, the number of UTLClientRefs
  // held, and whether the node is still linked.
  HLLCriticalSection& lock_;
  uint32_t users_ = 0;
  bool listed_ = true;
};

// A counted reference to a client found in a list; empty when none was found.
class UTLClientRef {
 public:
  UTLClientRef() = default;
  ~UTLClientRef() { Reset(); }
  UTLClientRef(UTLClientRef&& other) noexcept : list_(other.list_), client_(other.client_) {
    other.list_ = nullptr;
    other.client_ = nullptr;
  }
  UTLClientRef& operator=(UTLClientRef&& other) noexcept;
  UTLClientRef(const UTLClientRef&) = delete;
  UTLClientRef& operator=(const UTLClientRef&) = delete;

  explicit operator bool() const { return client_ != nullptr; }
  UTLClient* operator->() const { return client_; }
  UTLClient* get() const { return client_; }
  // Lets go of the client now (the node goes when it was its last user and
  // it has been unregistered).
  void Reset();

 private:
  friend class UTLClientList;
  UTLClientRef(UTLClientList* list, UTLClient* client) : list_(list), client_(client) {}
  UTLClientList* list_ = nullptr;
  UTLClient* client_ = nullptr;
};

// A doubly linked list of clients keyed by handle, at most one node per
// handle, new nodes at the tail. The process's list lives as long as the
// library; clients never unregistered are not freed at unload.
class UTLClientList {
 public:
  UTLClientList() = default;
  UTLClientList(const UTLClientList&) = delete;
  UTLClientList& operator=(const UTLClientList&) = delete;

  // Appends a new client for the handle; false (nothing added) when the
  // handle is present or no memory can be had.
  bool AddClient(UTLHandle handle);
  // Unlinks the client of the handle; false when absent.
  bool RemoveClient(UTLHandle handle);
  UTLClientRef FindClient(UTLHandle handle);

  // The handles in list order, walked from the head by next, or from the
  // last node back by prev.
  std::vector<UTLHandle> Handles(bool backward = false);

 private:
  friend class UTLClientRef;
  void Release(UTLClient* client);

  HLLCriticalSection lock_;
  UTLClient* head_ = nullptr;
};

// The process's list: a process-wide static (exports/process_statics.cpp).
UTLClientList& UTLClients();

extern "C" {
// Ordinal 596: 1 when the handle was added; -9 when it is registered already.
int WINAPI UTLRegisterClient(UTLHandle client, WORD unused);
// Ordinal 597: 1 when the client was removed; 0 when the handle is not
// registered. The session is not disconnected.
int WINAPI UTLUnregisterClient(UTLHandle client);
}
