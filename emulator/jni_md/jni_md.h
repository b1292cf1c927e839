// Machine-dependent JNI types for Windows, found by the JDK's jni.h through
// the include path (the JDK ships this header only for Linux).
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#ifndef BRINDLE_BITS
#error "BRINDLE_BITS must be defined (64 or 32) before jni.h is included"
#endif

// Only the 64-bit build exports the natives under their JNI names; the
// 32-bit build exports every entry by ordinal alone (its .def file), so
// there the natives carry no export attribute.
#if BRINDLE_BITS == 64
#define JNIEXPORT __declspec(dllexport)
#else
#define JNIEXPORT
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

// Windows is LLP64 in both builds: long is 32 bits, as jint must be.
typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
