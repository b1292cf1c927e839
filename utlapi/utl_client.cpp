/*
 * Keeps the process's registered clients in one locked, doubly linked list. FindClient raises a
 * node's users_ count and hands out a UTLClientRef; UTLClientRef::Reset lowers it through Release.
 * A node is freed by whichever comes last: RemoveClient, which clears listed_, or the release of
 * its last user. Every delete happens after the lock is let go. The two exports register and
 * unregister a handle and trace entry and exit.
 */
#include "utlapi/utl_client.h"

#include <cctype>
#include <cstring>
#include <new>

#include "utlapi/utl_call.h"
#include "utlapi/utl_parameters.h"
#include "utlapi/utl_return_codes.h"
#include "utlapi/utl_trace.h"

UTLClient::UTLClient(UTLHandle handle, HLLCriticalSection& lock)
    : Handle(handle),
      SessionName{},
      ErrorFlag(0),
      ErrorCaption{},
      ErrorText{},
      PSConnected(0),
      WinServicesConnected(0),
      Parameters{},
      prev(nullptr),
      next(nullptr),
      lock_(lock) {
  // Every new client starts with the default table copied into all of its parameter slots, slot 0
  // included.
  InitParameters();
}

void UTLClient::InitParameters() { std::memcpy(Parameters, kUTLParameterDefaults, sizeof(Parameters)); }

char UTLClient::SessionLetter() const {
  HLLSectionGuard guard(lock_);
  const char first = SessionName[0];
  return first >= 'A' && first <= 'Z' ? first : '\0';
}

void UTLClient::CopySessionName(char (&out)[kUTLSessionNameSize]) const {
  HLLSectionGuard guard(lock_);
  std::memcpy(out, SessionName, sizeof(out));
}

void UTLClient::SetSessionName(const char* text) {
  char name[kUTLSessionNameSize] = {};
  const size_t length = text == nullptr ? 0 : strnlen(text, kUTLSessionNameMax);
  // strnlen stops at 10, so "session_one_x" keeps "SESSION_ON", and the zeroed eleventh byte stays
  // the NUL; the cast to unsigned char keeps toupper defined for bytes above 127.
  for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  // The copy is built before the lock is taken, so the lock covers only the copy into SessionName
  // and a reader never sees half a name.
  HLLSectionGuard guard(lock_);
  std::memcpy(SessionName, name, sizeof(SessionName));
}

void UTLClient::ClearSessionName() {
  HLLSectionGuard guard(lock_);
  std::memset(SessionName, 0, sizeof(SessionName));
}

bool UTLClient::IsPSConnected() const {
  HLLSectionGuard guard(lock_);
  return PSConnected != 0;
}

void UTLClient::SetPSConnected(bool connected) {
  HLLSectionGuard guard(lock_);
  PSConnected = connected ? 1 : 0;
}

bool UTLClient::HasRecordedError() const {
  HLLSectionGuard guard(lock_);
  return ErrorFlag != 0;
}

bool UTLClient::IsWinServicesConnected() const {
  HLLSectionGuard guard(lock_);
  return WinServicesConnected != 0;
}

uint32_t UTLClient::GetParameter(uint32_t index) const {
  // An index of kUTLParameterSlots or more answers 0 without taking the lock; a stored 0 looks the
  // same.
  if (index >= kUTLParameterSlots) return 0;
  HLLSectionGuard guard(lock_);
  return Parameters[index];
}

uint32_t UTLClient::ExchangeParameter(uint32_t index, uint32_t value) {
  if (index >= kUTLParameterSlots) return 0;
  HLLSectionGuard guard(lock_);
  const uint32_t old = Parameters[index];
  Parameters[index] = value;
  return old;
}

UTLClientRef& UTLClientRef::operator=(UTLClientRef&& other) noexcept {
  if (this != &other) {
    // Releases the node this reference held before taking over the other's; the self-check keeps a
    // self-move from releasing the node it keeps.
    Reset();
    list_ = other.list_;
    client_ = other.client_;
    other.list_ = nullptr;
    other.client_ = nullptr;
  }
  return *this;
}

void UTLClientRef::Reset() {
  if (client_ != nullptr) list_->Release(client_);
  list_ = nullptr;
  client_ = nullptr;
}

bool UTLClientList::AddClient(UTLHandle handle) {
  // Made before the lock is taken: the heap may be slow, the lock is everyone's.
  UTLClient* added = new (std::nothrow) UTLClient(handle, lock_);
  if (added == nullptr) return false;
  bool present = false;
  {
    HLLSectionGuard guard(lock_);
    UTLClient* last = nullptr;
    for (UTLClient* node = head_; node != nullptr && !present; node = node->next) {
      present = node->Handle == handle;
      last = node;
    }
    if (!present) {
      if (last == nullptr) {
        head_ = added;
      } else {
        last->next = added;
        added->prev = last;
      }
    }
  }
  // A duplicate handle leaves the list unchanged; the spare node is freed outside the lock and the
  // call answers false.
  if (present) delete added;
  return !present;
}

bool UTLClientList::RemoveClient(UTLHandle handle) {
  UTLClient* freed = nullptr;
  {
    HLLSectionGuard guard(lock_);
    UTLClient* node = head_;
    while (node != nullptr && node->Handle != handle) node = node->next;
    if (node == nullptr) return false;
    if (node->prev != nullptr) {
      node->prev->next = node->next;
    } else {
      head_ = node->next;
    }
    if (node->next != nullptr) node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    // While users_ is above 0 the node stays alive but no lookup finds it; Release frees it when
    // its last user lets go.
    node->listed_ = false;
    if (node->users_ == 0) freed = node;
  }
  // freed is still nullptr for a node in use, and delete on nullptr does nothing.
  delete freed;
  return true;
}

UTLClientRef UTLClientList::FindClient(UTLHandle handle) {
  HLLSectionGuard guard(lock_);
  for (UTLClient* node = head_; node != nullptr; node = node->next) {
    if (node->Handle == handle) {
      ++node->users_;
      return UTLClientRef(this, node);
    }
  }
  return UTLClientRef();
}

void UTLClientList::Release(UTLClient* client) {
  bool last;
  {
    HLLSectionGuard guard(lock_);
    // Freed only when this was the last reference and the node is already unlinked; a listed node
    // at 0 users stays in the list.
    last = --client->users_ == 0 && !client->listed_;
  }
  if (last) delete client;
}

std::vector<UTLHandle> UTLClientList::Handles(bool backward) {
  std::vector<UTLHandle> handles;
  HLLSectionGuard guard(lock_);
  UTLClient* last = nullptr;
  for (UTLClient* node = head_; node != nullptr; node = node->next) {
    if (!backward) handles.push_back(node->Handle);
    last = node;
  }
  if (backward) {
    for (UTLClient* node = last; node != nullptr; node = node->prev) handles.push_back(node->Handle);
  }
  return handles;
}

extern "C" int WINAPI UTLRegisterClient(UTLHandle client, WORD) {
  UTLTrace({"UTLRegisterClient Enter\r\nHWND=", UTLTraceHandle(client)});
  // AddClient's false, for a duplicate handle or no memory alike, answers kUTLSystemError.
  return UTLExit("UTLRegisterClient Exit\r\nRet Code=", UTLClients().AddClient(client) ? kUTLOk : kUTLSystemError);
}

extern "C" int WINAPI UTLUnregisterClient(UTLHandle client) {
  UTLTrace({"UTLUnregisterClient Enter\r\nHWND=", UTLTraceHandle(client)});
  // An unknown handle answers 0 rather than an error code.
  return UTLExit("UTLUnregisterClient Exit\r\nRet Code=", UTLClients().RemoveClient(client) ? kUTLOk : 0);
}
