#include "tools/jvm_standin/jvm_standin.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace jvm_standin {

// The only class names NewJavaObject will create objects for.
const char* const kHLLBridgeClass = "com/orvane/kestrix/hllbridge/HLLBridge";
const char* const kVRDAPIEnablerClass = "com/orvane/kestrix/hllbridge/VRDAPIEnabler";
const char* const kObjectClass = "java/lang/Object";

namespace {

// ---------------------------------------------------------------------------
// Declared Java methods and the slots of the function tables.

const JavaMethod kMethods[] = {
#define JAVA_METHOD(cls, name, sig, native) {cls, name, sig, native},
#include "java_methods.inc"
#undef JAVA_METHOD
};
// The number of rows java_methods.inc produced; MethodOf uses it to bound method ids.
constexpr std::size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

// jni_slots.inc names each slot once, through one of two macros. Here native slots expand to their
// name string and invoke slots to nothing, which gives the native table's name list.
#define JNI_NATIVE_SLOT(name) #name,
#define JNI_INVOKE_SLOT(name)
const char* const kNativeSlotNames[] = {
#include "jni_slots.inc"
};
#undef JNI_NATIVE_SLOT
#undef JNI_INVOKE_SLOT

#define JNI_NATIVE_SLOT(name)
#define JNI_INVOKE_SLOT(name) #name,
const char* const kInvokeSlotNames[] = {
#include "jni_slots.inc"
};
#undef JNI_NATIVE_SLOT
#undef JNI_INVOKE_SLOT

// Each slot is one function pointer, so the static_asserts below hold only if the lists cover the
// whole tables.
constexpr std::size_t kNativeSlots = sizeof(kNativeSlotNames) / sizeof(kNativeSlotNames[0]);
constexpr std::size_t kInvokeSlots = sizeof(kInvokeSlotNames) / sizeof(kInvokeSlotNames[0]);
static_assert(kNativeSlots * sizeof(void*) == sizeof(JNINativeInterface_), "slot list does not cover JNINativeInterface_");
static_assert(kInvokeSlots * sizeof(void*) == sizeof(JNIInvokeInterface_), "slot list does not cover JNIInvokeInterface_");

// The slot names index the tables: each row must sit at its own position.
#define JNI_NATIVE_SLOT(name) offsetof(JNINativeInterface_, name),
#define JNI_INVOKE_SLOT(name)
// Actual byte offset of each listed slot, so the order of the list is checked as well as its
// length.
constexpr std::size_t kNativeOffsets[] = {
#include "jni_slots.inc"
};
#undef JNI_NATIVE_SLOT
#undef JNI_INVOKE_SLOT
#define JNI_NATIVE_SLOT(name)
#define JNI_INVOKE_SLOT(name) offsetof(JNIInvokeInterface_, name),
constexpr std::size_t kInvokeOffsets[] = {
#include "jni_slots.inc"
};
#undef JNI_NATIVE_SLOT
#undef JNI_INVOKE_SLOT

// Slot i must sit at i pointers from the start: with 8-byte pointers the third name (i = 2) must
// be at offset 16.
constexpr bool InDeclarationOrder(const std::size_t* offsets, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (offsets[i] != i * sizeof(void*)) return false;
  }
  return true;
}
static_assert(InDeclarationOrder(kNativeOffsets, kNativeSlots), "native slot names out of order");
static_assert(InDeclarationOrder(kInvokeOffsets, kInvokeSlots), "invoke slot names out of order");

// ---------------------------------------------------------------------------
// Failing loudly.

[[noreturn]] void Fatal(const std::string& message) {
  // Flushing before abort keeps the message from being lost in a buffer.
  std::fprintf(stderr, "jvm_standin: FATAL: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The message names the slot and its table, so a failing test shows which JNI function it needs.
[[noreturn]] void TrapHit(const char* table, std::size_t index, const char* name) {
  Fatal(std::string("JNI function ") + name + " (slot " + std::to_string(index) + " of " + table +
        ") is not provided by the stand-in");
}

// One trap per slot, so the message and a test can tell which slot was hit.
// The trap never returns, so its own signature does not matter.
template <std::size_t I>
void JNICALL NativeTrap() {
  // Each instantiation knows its own index, which is what lets the message name the slot.
  TrapHit("JNINativeInterface_", I, kNativeSlotNames[I]);
}
template <std::size_t I>
void JNICALL InvokeTrap() {
  TrapHit("JNIInvokeInterface_", I, kInvokeSlotNames[I]);
}

template <std::size_t... I>
std::array<void*, sizeof...(I)> NativeTraps(std::index_sequence<I...>) {
  // Expands to one NativeTrap<I> address for every index from 0 to the slot count minus one.
  return {{reinterpret_cast<void*>(&NativeTrap<I>)...}};
}
template <std::size_t... I>
std::array<void*, sizeof...(I)> InvokeTraps(std::index_sequence<I...>) {
  return {{reinterpret_cast<void*>(&InvokeTrap<I>)...}};
}

const std::array<void*, kNativeSlots>& NativeTrapTable() {
  // A function-local static, built once on first use even when several threads call at once.
  static const std::array<void*, kNativeSlots> traps = NativeTraps(std::make_index_sequence<kNativeSlots>());
  return traps;
}
const std::array<void*, kInvokeSlots>& InvokeTrapTable() {
  static const std::array<void*, kInvokeSlots> traps = InvokeTraps(std::make_index_sequence<kInvokeSlots>());
  return traps;
}

// ---------------------------------------------------------------------------
// Modified UTF-8, the string form of JNI.

// Canonical modified UTF-8 only: one byte for U+0001..U+007F, two bytes for
// U+0000 (C0 80) and U+0080..U+07FF, three bytes for U+0800..U+FFFF with
// surrogates encoded one by one. Lone continuation bytes, truncated or
// overlong sequences and four-byte forms are refused. bad receives the
// offset of the first bad byte.
bool DecodeModifiedUtf8(const unsigned char* p, std::size_t n, std::u16string& out, std::size_t& bad) {
  // On failure, out may already hold the characters decoded before the bad byte.
  out.clear();
  std::size_t i = 0;
  auto continuation = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  while (i < n) {
    unsigned c = p[i];
    // A raw zero byte is refused; U+0000 has to come as C0 80.
    if (c == 0) {
      bad = i;
      return false;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      if (!continuation(i + 1)) {
        bad = i;
        return false;
      }
      unsigned v = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      // Refuses overlong two-byte forms: C1 81 gives 0x41, below 0x80, so it is refused, while C0
      // 80 is the one short form allowed.
      if (v < 0x80 && !(c == 0xC0 && p[i + 1] == 0x80)) {
        bad = i;
        return false;
      }
      out.push_back(static_cast<char16_t>(v));
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      if (!continuation(i + 1) || !continuation(i + 2)) {
        bad = i;
        return false;
      }
      unsigned v = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      // E0 80 80 gives 0, below 0x800, so it is refused. Surrogate values pass one unit at a time,
      // with no pairing check.
      if (v < 0x800) {
        bad = i;
        return false;
      }
      out.push_back(static_cast<char16_t>(v));
      i += 3;
    } else {
      // Lead bytes F0 and above and stray continuation bytes (80 to BF) all end here.
      bad = i;
      return false;
    }
  }
  return true;
}

// Works one UTF-16 unit at a time: U+0000 becomes C0 80, U+00E9 becomes C3 A9, and each half of a
// surrogate pair gets its own three bytes.
std::string EncodeModifiedUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t ch : s) {
    unsigned c = ch;
    if (c != 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Makes bytes printable for call-log text: quote and backslash get a backslash, printable ASCII
// stays, and any other byte becomes a hex escape, so a line feed shows as \x0A.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string ThreadText(std::thread::id id) {
  std::ostringstream s;
  s << id;
  return s.str();
}

// ---------------------------------------------------------------------------
// Objects, references, threads.

enum class Kind { Class, Plain, ByteArray, String, Throwable };

// Every object behind a handle. An object lives while holds is above zero or it is permanent.
struct Obj {
  std::uint64_t id = 0;
  Kind kind = Kind::Plain;
  std::string className;  // for a Class object: the class it stands for
  // Set only for host objects; Invoke runs it when a Java method is called on the object.
  JavaHandler handler;
  std::vector<jbyte> bytes;
  std::u16string chars;
  std::string message;
  long holds = 0;          // live references and pinned buffers
  bool permanent = false;  // class objects stay
};

// Java: the Java side's own reference (host objects), never released.
enum class RefKind { Local, Global, Java };

struct ThreadEnv;

// One live handle: what it points to and its kind. Only local references record their thread.
struct Ref {
  Obj* obj;
  RefKind kind;
  ThreadEnv* owner;  // locals only
};

constexpr std::uint32_t kEnvMagic = 0x4A4E4945;  // "JNIE"
constexpr std::uint32_t kVmMagic = 0x4A564D53;   // "JVMS"

struct EnvBox {
  JNIEnv_ env;  // first: a JNIEnv* is the box's address
  ThreadEnv* te;
  std::uint32_t magic;
};

// One per thread, created on first use and kept after detach, so the same env address comes back
// when the thread reattaches.
struct ThreadEnv {
  EnvBox box;
  StandinVM::Impl* vm = nullptr;
  std::thread::id thread;
  bool attached = false;
  // Set by JavaThreadEnv; such a thread may not detach.
  bool javaThread = false;
  std::vector<std::uintptr_t> locals;  // may hold handles deleted one by one
  Obj* pending = nullptr;              // the pending exception
};

// Same layout trick as EnvBox, for JavaVM*.
struct VmBox {
  JavaVM_ vm;  // first: a JavaVM* is the box's address
  StandinVM::Impl* impl;
  std::uint32_t magic;
};

// A copy handed out by a Get...Elements or Get...Chars call, keyed in Impl::pins by the storage
// address.
struct Pin {
  Obj* obj;
  char what;  // 'B' array elements, 'U' modified UTF-8, 'C' UTF-16
  std::size_t size;
  std::unique_ptr<unsigned char[]> storage;
};

// Handles are never reused, so a dead reference is always recognised.
jobject HandleOf(std::uintptr_t n) { return reinterpret_cast<jobject>(n << 4); }

const JNINativeInterface_& NativeTable();
const JNIInvokeInterface_& InvokeTable();

// Above this length NewByteArray raises OutOfMemoryError instead of allocating.
constexpr jsize kMaxArrayLength = 64 * 1024 * 1024;

}  // namespace

// All VM state, guarded by mu. JNI entries lock it through Entry, and host calls lock it
// themselves.
struct StandinVM::Impl {
  StandinVM* owner = nullptr;
  VmBox box{};
  mutable std::mutex mu;
  // Starts at 1, so ObjectId's 0 can mean a null reference.
  std::uint64_t nextObject = 1;
  // Starts at 1, so the first handle is 16 and never null; numbers only grow, so a dead handle is
  // never reused.
  std::uintptr_t nextRef = 1;
  // Keyed by the handle number, which is the handle value shifted right by four.
  std::unordered_map<std::uintptr_t, Ref> refs;
  std::unordered_set<Obj*> objects;
  // One permanent Class object per class name, shared by every GetObjectClass result.
  std::map<std::string, Obj*> classes;
  std::unordered_map<std::thread::id, std::unique_ptr<ThreadEnv>> envs;
  std::unordered_map<const void*, Pin> pins;
  // The recent calls: at most logLimit, numbered from logFirst on; logNext
  // is the number of the next call. The counters count every call.
  std::deque<JavaCallRecord> log;
  std::uint64_t logFirst = 0;
  std::uint64_t logNext = 0;
  std::size_t logLimit = kDefaultCallLogLimit;
  // Misuse that is recorded instead of aborting, such as calling JNI with an exception pending.
  std::vector<std::string> problems;
  Counters counters{};

  // Everything below runs with mu held.

  Obj* NewObj(Kind kind, const std::string& className) {
    // A new object has no holds; it stays until a reference or pin added and then dropped brings
    // holds back to zero, or until the VM is destroyed.
    Obj* o = new Obj;
    o->id = nextObject++;
    o->kind = kind;
    o->className = className;
    objects.insert(o);
    return o;
  }

  void Drop(Obj* o) {
    // Class objects survive reaching zero holds, because the classes map keeps pointing at them.
    if (--o->holds == 0 && !o->permanent) {
      objects.erase(o);
      delete o;
    }
  }

  Obj* ClassObj(const std::string& name) {
    auto it = classes.find(name);
    if (it != classes.end()) return it->second;
    Obj* c = NewObj(Kind::Class, name);
    c->permanent = true;
    classes[name] = c;
    return c;
  }

  // Class, array and string objects report their Java class; host objects and throwables report
  // the name they were created with.
  static std::string ClassOf(const Obj* o) {
    switch (o->kind) {
      case Kind::Class: return "java/lang/Class";
      case Kind::ByteArray: return "[B";
      case Kind::String: return "java/lang/String";
      default: return o->className;
    }
  }

  // Adds one hold to the object. Local references are tracked per thread for ReleaseLocals; Java
  // references are counted in neither counter.
  jobject NewRef(Obj* o, RefKind kind, ThreadEnv* te) {
    std::uintptr_t h = nextRef++;
    refs[h] = Ref{o, kind, kind == RefKind::Local ? te : nullptr};
    ++o->holds;
    if (kind == RefKind::Local) {
      te->locals.push_back(h);
      ++counters.localRefsAlive;
    } else if (kind == RefKind::Global) {
      ++counters.globalRefsAlive;
    }
    return HandleOf(h);
  }

  // An unknown handle is ignored, so a locals entry already removed by DeleteLocalRef is skipped
  // at release.
  void DropRef(std::uintptr_t h) {
    auto it = refs.find(h);
    if (it == refs.end()) return;
    Ref r = it->second;
    refs.erase(it);
    if (r.kind == RefKind::Local) --counters.localRefsAlive;
    if (r.kind == RefKind::Global) --counters.globalRefsAlive;
    Drop(r.obj);
  }

  // The reference's entry, or null for a null reference; a reference that
  // is not live aborts.
  Ref* Find(jobject ref, const char* fn) {
    if (ref == nullptr) return nullptr;
    std::uintptr_t v = reinterpret_cast<std::uintptr_t>(ref);
    // Handles are multiples of 16, so any low bits mean a pointer that was never a handle: 0x30
    // finds entry 3, while 0x31 goes straight to the abort.
    auto it = (v & 0xF) == 0 ? refs.find(v >> 4) : refs.end();
    if (it == refs.end()) {
      std::ostringstream s;
      s << fn << ": " << static_cast<const void*>(ref) << " is not a live reference (deleted, released at detach, or never made)";
      Fatal(s.str());
    }
    return &it->second;
  }

  // te: the calling thread, which alone may use its local references; null
  // for the host's reads, which may use any live reference.
  Obj* Deref(ThreadEnv* te, jobject ref, const char* fn) {
    Ref* r = Find(ref, fn);
    if (r == nullptr) return nullptr;
    // Only the thread that owns a local reference may use it; host reads pass null and skip the
    // check.
    if (te != nullptr && r->kind == RefKind::Local && r->owner != te) {
      Fatal(std::string(fn) + ": local reference of thread " + ThreadText(r->owner->thread) + " used on thread " +
            ThreadText(te->thread));
    }
    return r->obj;
  }

  // Used where JNI needs a real object of one kind: a null reference or the wrong kind aborts.
  Obj* DerefKind(ThreadEnv* te, jobject ref, Kind kind, const char* fn) {
    Obj* o = Deref(te, ref, fn);
    if (o == nullptr) Fatal(std::string(fn) + ": null reference");
    if (o->kind != kind) Fatal(std::string(fn) + ": wrong kind of object (" + ClassOf(o) + ")");
    return o;
  }

  // The pending slot itself holds the throwable, so it lives until cleared or replaced; a newer
  // exception replaces any pending one.
  void SetPending(ThreadEnv* te, const char* className, const std::string& message) {
    Obj* t = NewObj(Kind::Throwable, className);
    t->message = message;
    ++t->holds;
    if (te->pending != nullptr) Drop(te->pending);
    te->pending = t;
  }

  void ClearPending(ThreadEnv* te) {
    if (te->pending != nullptr) Drop(te->pending);
    te->pending = nullptr;
  }

  // Drops every local reference of the thread, including ones the host handed to it, and leaves
  // the list empty.
  void ReleaseLocals(ThreadEnv* te) {
    for (std::uintptr_t h : te->locals) DropRef(h);
    te->locals.clear();
  }

  ThreadEnv* CurrentThread() {
    // operator[] inserts an empty slot for a new thread, which is filled here unattached.
    std::unique_ptr<ThreadEnv>& slot = envs[std::this_thread::get_id()];
    if (!slot) {
      slot.reset(new ThreadEnv);
      slot->box.env.functions = &NativeTable();
      slot->box.te = slot.get();
      slot->box.magic = kEnvMagic;
      slot->vm = this;
      slot->thread = std::this_thread::get_id();
    }
    return slot.get();
  }

  // An env may be used only on its own thread while attached.
  void CheckThread(ThreadEnv* te, const char* fn) {
    // The lock is already held, so reading attached does not race with Attach or Detach on another
    // thread.
    if (te->thread != std::this_thread::get_id()) {
      Fatal(std::string(fn) + ": JNIEnv of thread " + ThreadText(te->thread) + " used on thread " +
            ThreadText(std::this_thread::get_id()));
    }
    if (!te->attached) Fatal(std::string(fn) + ": JNIEnv used after DetachCurrentThread");
  }

  void Problem(std::string text) { problems.push_back(std::move(text)); }

  // Caller holds mu.
  void TrimLog() {
    // Dropping old rows moves logFirst forward, so row numbers stay fixed: with limit 2 and rows
    // 5, 6, 7, row 5 goes and logFirst becomes 6.
    while (log.size() > logLimit) {
      log.pop_front();
      ++logFirst;
    }
  }

  // Formats one argument for the call log. For a byte array or string it also stores the raw bytes
  // (modified UTF-8 for strings) in arg.bytes.
  std::string ArgText(char type, const jvalue& v, Obj* o, JavaArg& arg) {
    switch (type) {
      case 'Z': return v.z ? "true" : "false";
      case 'B': return std::to_string(v.b);
      case 'S': return std::to_string(v.s);
      case 'I': return std::to_string(v.i);
      case 'J': return std::to_string(static_cast<long long>(v.j));
      case 'F': return std::to_string(v.f);
      case 'D': return std::to_string(v.d);
      case 'C': {
        char buf[16];
        if (v.c >= 0x20 && v.c < 0x7F && v.c != '\'' && v.c != '\\') {
          std::snprintf(buf, sizeof buf, "'%c'", static_cast<char>(v.c));
        } else {
          std::snprintf(buf, sizeof buf, "'\\u%04X'", static_cast<unsigned>(v.c));
        }
        return buf;
      }
      default: break;
    }
    if (o == nullptr) return "null";
    switch (o->kind) {
      case Kind::ByteArray:
        arg.bytes.assign(reinterpret_cast<const char*>(o->bytes.data()), o->bytes.size());
        return "b\"" + Escaped(arg.bytes) + "\"";
      case Kind::String:
        arg.bytes = EncodeModifiedUtf8(o->chars);
        return "\"" + Escaped(arg.bytes) + "\"";
      // Other objects print as short class name and id, so a host object of class HLLBridge with
      // id 3 prints as HLLBridge@3.
      default: {
        std::string name = ClassOf(o);
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) name = name.substr(slash + 1);
        return name + "@" + std::to_string(o->id);
      }
    }
  }
};

namespace {

using Impl = StandinVM::Impl;

// The frame of one JNI function: the caller's thread checked, the lock held.
struct Entry {
  // Held for the length of one JNI function: the lock is released when the Entry goes out of
  // scope.
  ThreadEnv* te;
  Impl* vm;
  std::unique_lock<std::mutex> lock;

  // allowedWithPending: the functions JNI allows while an exception is pending.
  Entry(JNIEnv* env, const char* fn, bool allowedWithPending = false) {
    // The env is validated before any field is read, so a foreign pointer aborts instead of being
    // used.
    if (env == nullptr) Fatal(std::string(fn) + ": null JNIEnv");
    EnvBox* box = reinterpret_cast<EnvBox*>(env);
    if (box->magic != kEnvMagic) Fatal(std::string(fn) + ": not a JNIEnv of the stand-in");
    te = box->te;
    vm = te->vm;
    // Taken before CheckThread so the attached flag is read under the lock.
    lock = std::unique_lock<std::mutex>(vm->mu);
    vm->CheckThread(te, fn);
    // Calling JNI with an exception pending is recorded, not fatal; the call still goes ahead.
    if (te->pending != nullptr && !allowedWithPending) {
      vm->Problem(std::string(fn) + " called with " + te->pending->className + " pending");
    }
  }
};

// Aborts for any JavaVM* not made by a StandinVM.
Impl* ImplOf(JavaVM* vm, const char* fn) {
  VmBox* box = reinterpret_cast<VmBox*>(vm);
  if (box == nullptr || box->magic != kVmMagic) Fatal(std::string(fn) + ": not a JavaVM of the stand-in");
  return box->impl;
}

template <typename T>
T As(jobject ref) {
  return reinterpret_cast<T>(ref);
}

// --- Invocation interface --------------------------------------------------

jint JNICALL AttachCurrentThread(JavaVM* vm, void** penv, void* /*args*/) {
  // The args pointer is ignored. Attaching an attached thread returns the same env, and the
  // attaches counter counts only real transitions.
  Impl* impl = ImplOf(vm, "AttachCurrentThread");
  std::lock_guard<std::mutex> lock(impl->mu);
  if (penv == nullptr) return JNI_ERR;
  ThreadEnv* te = impl->CurrentThread();
  if (!te->attached) {
    te->attached = true;
    ++impl->counters.attaches;
  }
  *penv = &te->box.env;
  return JNI_OK;
}

jint JNICALL DetachCurrentThread(JavaVM* vm) {
  Impl* impl = ImplOf(vm, "DetachCurrentThread");
  std::lock_guard<std::mutex> lock(impl->mu);
  auto it = impl->envs.find(std::this_thread::get_id());
  // Detaching a thread that is not attached succeeds and changes nothing.
  if (it == impl->envs.end() || !it->second->attached) return JNI_OK;  // not attached: a no-op
  ThreadEnv* te = it->second.get();
  if (te->javaThread) {
    impl->Problem("DetachCurrentThread on a thread that runs Java code");
    return JNI_ERR;
  }
  if (te->pending != nullptr) {
    impl->Problem("thread detached with " + te->pending->className + " pending");
    impl->ClearPending(te);
  }
  // After this, the thread's old local references are gone, so any later use of them aborts in
  // Find.
  impl->ReleaseLocals(te);
  te->attached = false;
  ++impl->counters.detaches;
  return JNI_OK;
}

// --- Native interface ------------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
  Entry e(env, "GetVersion");
  return JNI_VERSION_10;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
  Entry e(env, "GetJavaVM");
  if (vm == nullptr) Fatal("GetJavaVM: null result pointer");
  *vm = &e.vm->box.vm;
  return JNI_OK;
}

jobject JNICALL NewGlobalRef(JNIEnv* env, jobject ref) {
  Entry e(env, "NewGlobalRef");
  // A null reference gives a null global reference; another thread's local reference aborts.
  Obj* o = e.vm->Deref(e.te, ref, "NewGlobalRef");
  return o == nullptr ? nullptr : e.vm->NewRef(o, RefKind::Global, nullptr);
}

// Find aborts on a dead handle first, then the kind and the owning thread must match.
jobject ToHandleCheck(Impl* vm, jobject ref, RefKind want, ThreadEnv* te, const char* fn) {
  Ref* r = vm->Find(ref, fn);
  const char* kind = want == RefKind::Global ? "global" : "local";
  if (r->kind != want || (want == RefKind::Local && r->owner != te)) {
    Fatal(std::string(fn) + ": not a " + kind + " reference of this thread");
  }
  return ref;
}

void JNICALL DeleteGlobalRef(JNIEnv* env, jobject ref) {
  // Allowed with an exception pending, so code can clean up after a failed call.
  Entry e(env, "DeleteGlobalRef", true);
  if (ref == nullptr) return;
  ToHandleCheck(e.vm, ref, RefKind::Global, e.te, "DeleteGlobalRef");
  e.vm->DropRef(reinterpret_cast<std::uintptr_t>(ref) >> 4);
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
  Entry e(env, "DeleteLocalRef", true);
  if (ref == nullptr) return;
  ToHandleCheck(e.vm, ref, RefKind::Local, e.te, "DeleteLocalRef");
  e.vm->DropRef(reinterpret_cast<std::uintptr_t>(ref) >> 4);
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject ref) {
  Entry e(env, "GetObjectClass");
  Obj* o = e.vm->Deref(e.te, ref, "GetObjectClass");
  if (o == nullptr) Fatal("GetObjectClass: null object");
  // Each call makes a new local reference to the one shared class object for that name.
  return As<jclass>(e.vm->NewRef(e.vm->ClassObj(Impl::ClassOf(o)), RefKind::Local, e.te));
}

// A method id is a pointer into kMethods, so anything outside that array is refused.
const JavaMethod* MethodOf(jmethodID id, const char* fn) {
  const JavaMethod* m = reinterpret_cast<const JavaMethod*>(id);
  if (m < kMethods || m >= kMethods + kMethodCount) Fatal(std::string(fn) + ": not a method id of GetMethodID");
  return m;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  Entry e(env, "GetMethodID");
  Obj* c = e.vm->DerefKind(e.te, clazz, Kind::Class, "GetMethodID");
  if (name == nullptr || sig == nullptr) Fatal("GetMethodID: null name or signature");
  // Matches class, name and signature exactly, with no inherited methods. A miss leaves
  // NoSuchMethodError pending and returns null.
  const JavaMethod* m = FindDeclaredMethod(c->className.c_str(), name, sig);
  if (m == nullptr) {
    e.vm->SetPending(e.te, "java/lang/NoSuchMethodError", std::string(name) + sig);
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(const_cast<JavaMethod*>(m));
}

// Past one type of a descriptor.
const char* SkipType(const char* p) {
  while (*p == '[') ++p;
  if (*p == 'L') {
    const char* end = std::strchr(p, ';');
    return end == nullptr ? p + std::strlen(p) : end + 1;
  }
  return *p == '\0' ? p : p + 1;
}

// One Java call: checks, arguments by the signature (from the va_list, or
// from the jvalue array when ap is null), the log row, then the handler with
// the lock released (it may call natives that come back into JNI).
jvalue Invoke(JNIEnv* env, jobject obj, jmethodID mid, char result, const char* fn, va_list* ap, const jvalue* array) {
  std::vector<jvalue> args;
  JavaHandler handler;
  const JavaMethod* m = nullptr;
  ThreadEnv* te = nullptr;
  Impl* vm = nullptr;
  std::uint64_t logNumber = 0;
  Obj* stashed = nullptr;
  {
    Entry e(env, fn);
    te = e.te;
    vm = e.vm;
    Obj* self = vm->Deref(te, obj, fn);
    if (self == nullptr) Fatal(std::string(fn) + ": called on a null object");
    m = MethodOf(mid, fn);
    // The object's class must equal the method's class exactly, with no subclassing.
    if (Impl::ClassOf(self) != m->className) {
      Fatal(std::string(fn) + ": " + m->className + "." + m->name + " called on an object of class " + Impl::ClassOf(self));
    }
    const char* close = std::strchr(m->signature, ')');
    // The Call variant's letter must match the signature's result, so CallLongMethod needs a
    // method ending in ")J".
    if (close == nullptr || close[1] != result) {
      Fatal(std::string(fn) + " on " + m->name + m->signature + ": wrong result type");
    }
    if (m->isNative) Fatal(std::string(fn) + ": " + m->name + " is native; calling it through JNI is not modelled");

    JavaCallRecord rec;
    rec.className = m->className;
    rec.method = m->name;
    rec.signature = m->signature;
    rec.thread = std::this_thread::get_id();
    rec.threw = false;
    std::size_t i = 0;
    // i counts arguments and indexes the jvalue array when no va_list is given.
    for (const char* p = m->signature + 1; *p != ')' && *p != '\0'; p = SkipType(p), ++i) {
      jvalue v{};
      char type = *p;
      // Through "..." every integral type below int arrives as int and float as double.
      switch (type) {
        case 'Z': v.z = ap ? static_cast<jboolean>(va_arg(*ap, int)) : array[i].z; break;
        case 'B': v.b = ap ? static_cast<jbyte>(va_arg(*ap, int)) : array[i].b; break;
        case 'C': v.c = ap ? static_cast<jchar>(va_arg(*ap, int)) : array[i].c; break;
        case 'S': v.s = ap ? static_cast<jshort>(va_arg(*ap, int)) : array[i].s; break;
        case 'I': v.i = ap ? va_arg(*ap, jint) : array[i].i; break;
        case 'J': v.j = ap ? va_arg(*ap, jlong) : array[i].j; break;
        case 'F': v.f = ap ? static_cast<jfloat>(va_arg(*ap, double)) : array[i].f; break;
        case 'D': v.d = ap ? va_arg(*ap, double) : array[i].d; break;
        case 'L':
        case '[': v.l = ap ? va_arg(*ap, jobject) : array[i].l; break;
        default: Fatal(std::string(fn) + ": bad signature " + m->signature);
      }
      JavaArg arg;
      arg.type = type;
      arg.value = v;
      Obj* o = nullptr;
      // Object arguments are dereferenced under the caller's thread, so passing another thread's
      // local reference aborts.
      if (type == 'L' || type == '[') o = vm->Deref(te, v.l, fn);
      arg.isNull = (type == 'L' || type == '[') && o == nullptr;
      arg.text = vm->ArgText(type, v, o, arg);
      rec.args.push_back(std::move(arg));
      args.push_back(v);
    }
    // Copied under the lock, because the handler runs after the lock is released.
    handler = self->handler;
    // As a VM does, the Java method runs with an earlier pending exception
    // set aside; it is back afterwards unless the method throws its own.
    stashed = te->pending;
    te->pending = nullptr;
    ++vm->counters.javaCalls;
    // The number is taken before the handler runs, so calls nested inside it get later numbers.
    logNumber = vm->logNext++;
    vm->log.push_back(std::move(rec));
    vm->TrimLog();
  }

  // An object without a handler returns a zeroed result and throws nothing.
  jvalue r{};
  if (handler) {
    try {
      r = handler(JavaInvocation{*vm->owner, env, obj, *m, args});
    } catch (const std::exception& ex) {
      // ThrowJavaException takes mu itself, and std::mutex is not recursive, so this has to run
      // before the lock below is taken.
      vm->owner->ThrowJavaException(env, "java/lang/RuntimeException", ex.what());
    } catch (...) {
      vm->owner->ThrowJavaException(env, "java/lang/RuntimeException", "C++ exception in handler");
    }
  }
  std::lock_guard<std::mutex> lock(vm->mu);
  bool threw = te->pending != nullptr;
  // A throw from the method replaces the earlier exception; otherwise the earlier one is pending
  // again.
  if (stashed != nullptr) {
    if (threw) {
      vm->Drop(stashed);
    } else {
      te->pending = stashed;
    }
  }
  // The row may have left the log meanwhile (cleared, or pushed out by later calls).
  if (logNumber >= vm->logFirst && logNumber < vm->logNext) vm->log[logNumber - vm->logFirst].threw = threw;
  // A call that threw returns a zeroed value whatever the handler returned.
  return threw ? jvalue{} : r;
}

// The V form copies the caller's va_list so Invoke's va_arg calls do not consume it. The A form
// accepts a null array only for a method with no parameters.
#define STANDIN_CALLS(Type, jtype, letter, field)                                                          \
  jtype JNICALL Call##Type##MethodV(JNIEnv* env, jobject obj, jmethodID mid, va_list args) {               \
    va_list ap;                                                                                            \
    va_copy(ap, args);                                                                                     \
    jvalue r = Invoke(env, obj, mid, letter, "Call" #Type "MethodV", &ap, nullptr);                        \
    va_end(ap);                                                                                            \
    return r.field;                                                                                        \
  }                                                                                                        \
  jtype JNICALL Call##Type##Method(JNIEnv* env, jobject obj, jmethodID mid, ...) {                         \
    va_list ap;                                                                                            \
    va_start(ap, mid);                                                                                     \
    jvalue r = Invoke(env, obj, mid, letter, "Call" #Type "Method", &ap, nullptr);                         \
    va_end(ap);                                                                                            \
    return r.field;                                                                                        \
  }                                                                                                        \
  jtype JNICALL Call##Type##MethodA(JNIEnv* env, jobject obj, jmethodID mid, const jvalue* args) {         \
    if (args == nullptr && MethodOf(mid, "Call" #Type "MethodA")->signature[1] != ')') {                   \
      Fatal("Call" #Type "MethodA: null argument array");                                                  \
    }                                                                                                      \
    return Invoke(env, obj, mid, letter, "Call" #Type "MethodA", nullptr, args).field;                     \
  }

// Only char, long and boolean results have Call functions; every other Call slot keeps its trap.
STANDIN_CALLS(Char, jchar, 'C', c)
STANDIN_CALLS(Long, jlong, 'J', j)
STANDIN_CALLS(Boolean, jboolean, 'Z', z)
#undef STANDIN_CALLS

jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize len) {
  Entry e(env, "NewByteArray");
  if (len < 0) {
    e.vm->SetPending(e.te, "java/lang/NegativeArraySizeException", std::to_string(len));
    return nullptr;
  }
  // Negative lengths and lengths above the limit leave a Java exception pending instead of
  // aborting.
  if (len > kMaxArrayLength) {
    e.vm->SetPending(e.te, "java/lang/OutOfMemoryError", "byte[" + std::to_string(len) + "]");
    return nullptr;
  }
  Obj* a = e.vm->NewObj(Kind::ByteArray, "[B");
  a->bytes.assign(static_cast<std::size_t>(len), 0);
  return As<jbyteArray>(e.vm->NewRef(a, RefKind::Local, e.te));
}

void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize len, const jbyte* buf) {
  Entry e(env, "SetByteArrayRegion");
  Obj* a = e.vm->DerefKind(e.te, array, Kind::ByteArray, "SetByteArrayRegion");
  // Summed as long long, so start 2147483647 with length 1 cannot wrap around to pass the check.
  if (start < 0 || len < 0 || static_cast<long long>(start) + len > static_cast<long long>(a->bytes.size())) {
    e.vm->SetPending(e.te, "java/lang/ArrayIndexOutOfBoundsException",
                     "start " + std::to_string(start) + ", length " + std::to_string(len) + " of byte[" +
                         std::to_string(a->bytes.size()) + "]");
    return;
  }
  if (len > 0 && buf == nullptr) Fatal("SetByteArrayRegion: null buffer");
  if (len > 0) std::memcpy(a->bytes.data() + start, buf, static_cast<std::size_t>(len));
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  Entry e(env, "GetArrayLength");
  Obj* a = e.vm->DerefKind(e.te, array, Kind::ByteArray, "GetArrayLength");
  return static_cast<jsize>(a->bytes.size());
}

// Hands out a copy the caller releases; storage 1 byte longer so an empty
// array still gets a distinct pointer, and a string its terminating NUL.
void* PinCopy(Impl* vm, Obj* o, char what, const void* data, std::size_t size, std::size_t extra) {
  Pin pin;
  pin.obj = o;
  pin.what = what;
  pin.size = size;
  pin.storage.reset(new unsigned char[size + extra]());
  if (size > 0) std::memcpy(pin.storage.get(), data, size);
  void* p = pin.storage.get();
  ++o->holds;
  ++vm->counters.pinnedBuffers;
  vm->pins.emplace(p, std::move(pin));
  return p;
}

// The pin of p, which must have been handed out for this object as this kind.
std::unordered_map<const void*, Pin>::iterator PinOf(Impl* vm, Obj* o, char what, const void* p, const char* fn) {
  // The buffer, the object and the kind must all match the original Get call; a second release of
  // the same buffer aborts.
  auto it = vm->pins.find(p);
  if (it == vm->pins.end() || it->second.obj != o || it->second.what != what) {
    Fatal(std::string(fn) + ": buffer not handed out for this object, or released already");
  }
  return it;
}

// Releasing the last pin of an object with no other holds frees it.
void Unpin(Impl* vm, std::unordered_map<const void*, Pin>::iterator it) {
  Obj* o = it->second.obj;
  vm->pins.erase(it);
  --vm->counters.pinnedBuffers;
  vm->Drop(o);
}

jbyte* JNICALL GetByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
  Entry e(env, "GetByteArrayElements");
  Obj* a = e.vm->DerefKind(e.te, array, Kind::ByteArray, "GetByteArrayElements");
  // Always a copy, so writes reach the array only through ReleaseByteArrayElements.
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return static_cast<jbyte*>(PinCopy(e.vm, a, 'B', a->bytes.data(), a->bytes.size(), 1));
}

void JNICALL ReleaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elems, jint mode) {
  Entry e(env, "ReleaseByteArrayElements", true);
  Obj* a = e.vm->DerefKind(e.te, array, Kind::ByteArray, "ReleaseByteArrayElements");
  auto it = PinOf(e.vm, a, 'B', elems, "ReleaseByteArrayElements");
  if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
    Fatal("ReleaseByteArrayElements: bad mode " + std::to_string(mode));
  }
  // Modes 0 and JNI_COMMIT copy the buffer back, and only if the array length still matches.
  // JNI_ABORT discards it. JNI_COMMIT keeps the pin, so the buffer must still be released later.
  if (mode != JNI_ABORT && it->second.size == a->bytes.size() && !a->bytes.empty()) {
    std::memcpy(a->bytes.data(), elems, a->bytes.size());
  }
  if (mode != JNI_COMMIT) Unpin(e.vm, it);
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring str, jboolean* isCopy) {
  Entry e(env, "GetStringUTFChars");
  Obj* s = e.vm->DerefKind(e.te, str, Kind::String, "GetStringUTFChars");
  // Encoded when requested; the extra zero byte ends the returned C string.
  std::string utf = EncodeModifiedUtf8(s->chars);
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return static_cast<const char*>(PinCopy(e.vm, s, 'U', utf.data(), utf.size(), 1));
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring str, const char* chars) {
  Entry e(env, "ReleaseStringUTFChars", true);
  Obj* s = e.vm->DerefKind(e.te, str, Kind::String, "ReleaseStringUTFChars");
  Unpin(e.vm, PinOf(e.vm, s, 'U', chars, "ReleaseStringUTFChars"));
}

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring str, jboolean* isCopy) {
  Entry e(env, "GetStringChars");
  Obj* s = e.vm->DerefKind(e.te, str, Kind::String, "GetStringChars");
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return static_cast<const jchar*>(
      PinCopy(e.vm, s, 'C', s->chars.data(), s->chars.size() * sizeof(jchar), sizeof(jchar)));
}

void JNICALL ReleaseStringChars(JNIEnv* env, jstring str, const jchar* chars) {
  Entry e(env, "ReleaseStringChars", true);
  Obj* s = e.vm->DerefKind(e.te, str, Kind::String, "ReleaseStringChars");
  Unpin(e.vm, PinOf(e.vm, s, 'C', chars, "ReleaseStringChars"));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring str) {
  Entry e(env, "GetStringLength");
  return static_cast<jsize>(e.vm->DerefKind(e.te, str, Kind::String, "GetStringLength")->chars.size());
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring str) {
  Entry e(env, "GetStringUTFLength");
  Obj* s = e.vm->DerefKind(e.te, str, Kind::String, "GetStringUTFLength");
  // Counts encoded bytes, not characters: a string holding U+00E9 has length 2.
  return static_cast<jsize>(EncodeModifiedUtf8(s->chars).size());
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
  Entry e(env, "NewStringUTF");
  // A null argument gives a null string and no exception.
  if (utf == nullptr) return nullptr;
  std::u16string chars;
  std::size_t bad = 0;
  // strlen stops at the first zero byte, so a NUL inside the string can only come as C0 80.
  if (!DecodeModifiedUtf8(reinterpret_cast<const unsigned char*>(utf), std::strlen(utf), chars, bad)) {
    ++e.vm->counters.badUtf;
    std::string where = "NewStringUTF: bytes are not modified UTF-8 (at byte " + std::to_string(bad) + ")";
    e.vm->Problem(where);
    // Bad bytes are both recorded as a problem and reported to the caller as a pending exception.
    e.vm->SetPending(e.te, "java/lang/IllegalArgumentException", where);
    return nullptr;
  }
  Obj* s = e.vm->NewObj(Kind::String, "java/lang/String");
  s->chars = std::move(chars);
  return As<jstring>(e.vm->NewRef(s, RefKind::Local, e.te));
}

jstring JNICALL NewString(JNIEnv* env, const jchar* unicode, jsize len) {
  Entry e(env, "NewString");
  if (len < 0) {
    e.vm->SetPending(e.te, "java/lang/NegativeArraySizeException", std::to_string(len));
    return nullptr;
  }
  if (len > 0 && unicode == nullptr) Fatal("NewString: null characters");
  Obj* s = e.vm->NewObj(Kind::String, "java/lang/String");
  // A zero length with a null pointer is accepted and makes an empty string.
  s->chars.assign(reinterpret_cast<const char16_t*>(unicode), static_cast<std::size_t>(len));
  return As<jstring>(e.vm->NewRef(s, RefKind::Local, e.te));
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  Entry e(env, "ExceptionCheck", true);
  return e.te->pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
  Entry e(env, "ExceptionOccurred", true);
  if (e.te->pending == nullptr) return nullptr;
  // Every call makes a new local reference to the same pending throwable.
  return As<jthrowable>(e.vm->NewRef(e.te->pending, RefKind::Local, e.te));
}

void JNICALL ExceptionClear(JNIEnv* env) {
  Entry e(env, "ExceptionClear", true);
  e.vm->ClearPending(e.te);
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
  Entry e(env, "ExceptionDescribe", true);
  if (e.te->pending == nullptr) return;
  std::string name = e.te->pending->className;
  // Slashes become dots, so java/lang/RuntimeException prints as java.lang.RuntimeException.
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  std::fprintf(stderr, "Exception in thread \"%s\" %s: %s\n", ThreadText(e.te->thread).c_str(), name.c_str(),
               e.te->pending->message.c_str());
  std::fflush(stderr);
  // Describing also clears the pending exception.
  e.vm->ClearPending(e.te);
}

JNINativeInterface_ BuildNativeTable() {
  JNINativeInterface_ t;
  // The static_asserts on slot order make this byte copy fill each slot with its own trap.
  std::memcpy(&t, NativeTrapTable().data(), sizeof t);
  t.GetVersion = &GetVersion;
  t.GetJavaVM = &GetJavaVM;
  t.NewGlobalRef = &NewGlobalRef;
  t.DeleteGlobalRef = &DeleteGlobalRef;
  t.DeleteLocalRef = &DeleteLocalRef;
  t.GetObjectClass = &GetObjectClass;
  t.GetMethodID = &GetMethodID;
  t.CallCharMethod = &CallCharMethod;
  t.CallCharMethodV = &CallCharMethodV;
  t.CallCharMethodA = &CallCharMethodA;
  t.CallLongMethod = &CallLongMethod;
  t.CallLongMethodV = &CallLongMethodV;
  t.CallLongMethodA = &CallLongMethodA;
  t.CallBooleanMethod = &CallBooleanMethod;
  t.CallBooleanMethodV = &CallBooleanMethodV;
  t.CallBooleanMethodA = &CallBooleanMethodA;
  t.NewByteArray = &NewByteArray;
  t.SetByteArrayRegion = &SetByteArrayRegion;
  t.GetArrayLength = &GetArrayLength;
  t.GetByteArrayElements = &GetByteArrayElements;
  t.ReleaseByteArrayElements = &ReleaseByteArrayElements;
  t.GetStringUTFChars = &GetStringUTFChars;
  t.ReleaseStringUTFChars = &ReleaseStringUTFChars;
  t.GetStringChars = &GetStringChars;
  t.ReleaseStringChars = &ReleaseStringChars;
  t.GetStringLength = &GetStringLength;
  t.GetStringUTFLength = &GetStringUTFLength;
  t.NewStringUTF = &NewStringUTF;
  t.NewString = &NewString;
  t.ExceptionCheck = &ExceptionCheck;
  t.ExceptionOccurred = &ExceptionOccurred;
  t.ExceptionClear = &ExceptionClear;
  t.ExceptionDescribe = &ExceptionDescribe;
  return t;
}

JNIInvokeInterface_ BuildInvokeTable() {
  JNIInvokeInterface_ t;
  std::memcpy(&t, InvokeTrapTable().data(), sizeof t);
  // Only attach and detach work; every other invoke slot aborts when called.
  t.AttachCurrentThread = &AttachCurrentThread;
  t.DetachCurrentThread = &DetachCurrentThread;
  return t;
}

const JNINativeInterface_& NativeTable() {
  // Built once; every env's function pointer refers to this one table.
  static const JNINativeInterface_ table = BuildNativeTable();
  return table;
}

const JNIInvokeInterface_& InvokeTable() {
  static const JNIInvokeInterface_ table = BuildInvokeTable();
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// Declared methods.

const std::vector<JavaMethod>& DeclaredMethods() {
  // A copy of the table, for code that wants to walk all declared methods.
  static const std::vector<JavaMethod> methods(kMethods, kMethods + kMethodCount);
  return methods;
}

// Linear search with exact string matches; null when nothing matches.
const JavaMethod* FindDeclaredMethod(const char* className, const char* name, const char* signature) {
  for (const JavaMethod& m : kMethods) {
    if (std::strcmp(m.className, className) == 0 && std::strcmp(m.name, name) == 0 &&
        std::strcmp(m.signature, signature) == 0) {
      return &m;
    }
  }
  return nullptr;
}

// Gives the method name with the logged argument texts, e.g. SetCursor(5).
std::string JavaCallRecord::Text() const {
  std::string out = method + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += args[i].text;
  }
  return out + ")";
}

// ---------------------------------------------------------------------------
// Host API.

StandinVM::StandinVM() : impl_(new Impl) {
  // Wires the VM box to the invoke table and to this Impl, so ImplOf can find it from a JavaVM*.
  impl_->owner = this;
  impl_->box.vm.functions = &InvokeTable();
  impl_->box.impl = impl_.get();
  impl_->box.magic = kVmMagic;
}

// Zeroes the magics of the VM and of every env, drops the pins, and deletes every remaining
// object, class objects included.
StandinVM::~StandinVM() {
  impl_->box.magic = 0;
  for (auto& e : impl_->envs) e.second->box.magic = 0;
  impl_->pins.clear();
  for (Obj* o : impl_->objects) delete o;
}

JavaVM* StandinVM::vm() { return &impl_->box.vm; }

// Marks the calling thread as a Java thread and attached, without counting an attach;
// DetachCurrentThread refuses such a thread.
JNIEnv* StandinVM::JavaThreadEnv() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = impl_->CurrentThread();
  te->attached = true;
  te->javaThread = true;
  return &te->box.env;
}

namespace {
// The host's own calls with an env: on its thread, no exception check.
ThreadEnv* HostEnv(Impl* impl, JNIEnv* env, const char* fn) {
  // Checks that the env belongs to this VM and to the calling thread, but unlike Entry ignores any
  // pending exception.
  EnvBox* box = reinterpret_cast<EnvBox*>(env);
  if (box == nullptr || box->magic != kEnvMagic || box->te->vm != impl) Fatal(std::string(fn) + ": not a JNIEnv of this VM");
  impl->CheckThread(box->te, fn);
  return box->te;
}
}  // namespace

void StandinVM::ReleaseLocalRefs(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->ReleaseLocals(HostEnv(impl_.get(), env, "ReleaseLocalRefs"));
}

// Unknown class names give null. The reference is of kind Java: no function here releases it.
jobject StandinVM::NewJavaObject(const char* className, JavaHandler handler) {
  if (className == nullptr) return nullptr;
  std::string name = className;
  if (name != kHLLBridgeClass && name != kVRDAPIEnablerClass && name != kObjectClass) return nullptr;
  std::lock_guard<std::mutex> lock(impl_->mu);
  Obj* o = impl_->NewObj(Kind::Plain, name);
  o->handler = std::move(handler);
  return impl_->NewRef(o, RefKind::Java, nullptr);
}

// Another thread's local reference passed in aborts; null gives null.
jobject StandinVM::NewLocalRef(JNIEnv* env, jobject ref) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = HostEnv(impl_.get(), env, "NewLocalRef");
  Obj* o = impl_->Deref(te, ref, "NewLocalRef");
  return o == nullptr ? nullptr : impl_->NewRef(o, RefKind::Local, te);
}

jbyteArray StandinVM::NewByteArray(JNIEnv* env, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = HostEnv(impl_.get(), env, "NewByteArray");
  Obj* a = impl_->NewObj(Kind::ByteArray, "[B");
  a->bytes.assign(bytes.begin(), bytes.end());
  return As<jbyteArray>(impl_->NewRef(a, RefKind::Local, te));
}

jstring StandinVM::NewString(JNIEnv* env, const std::u16string& chars) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = HostEnv(impl_.get(), env, "NewString");
  Obj* s = impl_->NewObj(Kind::String, "java/lang/String");
  s->chars = chars;
  return As<jstring>(impl_->NewRef(s, RefKind::Local, te));
}

// Bytes that do not decode give null with no pending exception, unlike the JNI NewStringUTF.
jstring StandinVM::NewStringModifiedUtf8(JNIEnv* env, const std::string& bytes) {
  std::u16string chars;
  std::size_t bad = 0;
  if (!DecodeModifiedUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), chars, bad)) return nullptr;
  return NewString(env, chars);
}

// Passes no thread, so any live reference works here, including another thread's local reference.
std::string StandinVM::BytesOf(jobject byteArray) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Obj* a = impl_->DerefKind(nullptr, byteArray, Kind::ByteArray, "BytesOf");
  return std::string(reinterpret_cast<const char*>(a->bytes.data()), a->bytes.size());
}

std::u16string StandinVM::CharsOf(jobject string) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->DerefKind(nullptr, string, Kind::String, "CharsOf")->chars;
}

std::string StandinVM::ModifiedUtf8Of(jobject string) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return EncodeModifiedUtf8(impl_->DerefKind(nullptr, string, Kind::String, "ModifiedUtf8Of")->chars);
}

std::string StandinVM::ClassNameOf(jobject ref) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Obj* o = impl_->Deref(nullptr, ref, "ClassNameOf");
  // A null reference gives an empty name.
  return o == nullptr ? std::string() : Impl::ClassOf(o);
}

std::uint64_t StandinVM::ObjectId(jobject ref) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Obj* o = impl_->Deref(nullptr, ref, "ObjectId");
  // 0 for null; real objects start at 1.
  return o == nullptr ? 0 : o->id;
}

bool StandinVM::IsSameObject(jobject a, jobject b) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Two null references count as the same object.
  return impl_->Deref(nullptr, a, "IsSameObject") == impl_->Deref(nullptr, b, "IsSameObject");
}

bool StandinVM::IsLive(jobject ref) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::uintptr_t v = reinterpret_cast<std::uintptr_t>(ref);
  // Unlike Deref, this never aborts: a dead or malformed handle just gives false.
  return ref != nullptr && (v & 0xF) == 0 && impl_->refs.count(v >> 4) != 0;
}

void StandinVM::ThrowJavaException(JNIEnv* env, const char* className, const char* message) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = HostEnv(impl_.get(), env, "ThrowJavaException");
  // Null class or message fall back to RuntimeException and an empty message.
  impl_->SetPending(te, className != nullptr ? className : "java/lang/RuntimeException", message != nullptr ? message : "");
}

std::string StandinVM::PendingException(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  ThreadEnv* te = HostEnv(impl_.get(), env, "PendingException");
  return te->pending == nullptr ? std::string() : te->pending->className;
}

std::vector<JavaCallRecord> StandinVM::CallLog() const { return CallLogFrom(0, nullptr); }

// From logFirst 10, logNext 15 and from 12 this returns rows 12 to 14; a from below 10 starts at
// 10. next receives 15 for the following call.
std::vector<JavaCallRecord> StandinVM::CallLogFrom(std::uint64_t from, std::uint64_t* next) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const std::uint64_t first = std::max(from, impl_->logFirst);
  std::vector<JavaCallRecord> calls;
  if (first < impl_->logNext)
    calls.assign(impl_->log.begin() + static_cast<std::ptrdiff_t>(first - impl_->logFirst), impl_->log.end());
  if (next != nullptr) *next = impl_->logNext;
  return calls;
}

void StandinVM::ClearCallLog() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
  // Numbering continues, so a CallLogFrom position taken earlier still skips calls made before the
  // clear.
  impl_->logFirst = impl_->logNext;
}

void StandinVM::SetCallLogLimit(std::size_t calls) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Applies at once: a limit of 0 empties the log, while logNext keeps counting.
  impl_->logLimit = calls;
  impl_->TrimLog();
}

Counters StandinVM::GetCounters() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->counters;
}

std::vector<std::string> StandinVM::Problems() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->problems;
}

const JNINativeInterface_& StandinVM::NativeInterface() { return NativeTable(); }
const JNIInvokeInterface_& StandinVM::InvokeInterface() { return InvokeTable(); }
std::size_t StandinVM::NativeSlotCount() { return kNativeSlots; }
std::size_t StandinVM::InvokeSlotCount() { return kInvokeSlots; }
const char* StandinVM::NativeSlotName(std::size_t index) { return index < kNativeSlots ? kNativeSlotNames[index] : nullptr; }
const char* StandinVM::InvokeSlotName(std::size_t index) { return index < kInvokeSlots ? kInvokeSlotNames[index] : nullptr; }

// Tells which slot a trap address belongs to, checking native slots first; a real function or any
// other pointer gives null.
const char* StandinVM::TrapSlotName(const void* fn) {
  for (std::size_t i = 0; i < kNativeSlots; ++i) {
    if (NativeTrapTable()[i] == fn) return kNativeSlotNames[i];
  }
  for (std::size_t i = 0; i < kInvokeSlots; ++i) {
    if (InvokeTrapTable()[i] == fn) return kInvokeSlotNames[i];
  }
  return nullptr;
}

}  // namespace jvm_standin
