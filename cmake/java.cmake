# The emulator's Java classes as the library sees them: compiled with javac,
# their JNI headers generated, and every declared method listed for the JNI
# stand-in. A .java change rebuilds all of it, and a native whose name or
# signature no longer matches its header then fails to compile.

set(BRINDLE_JDK_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "JDK whose javac, javap and jni.h the build uses")
find_program(BRINDLE_JAVAC javac HINTS ${BRINDLE_JDK_HOME}/bin NO_DEFAULT_PATH)
find_program(BRINDLE_JAVAP javap HINTS ${BRINDLE_JDK_HOME}/bin NO_DEFAULT_PATH)
if(NOT BRINDLE_JAVAC OR NOT BRINDLE_JAVAP)
  message(FATAL_ERROR "javac/javap not found under ${BRINDLE_JDK_HOME}/bin (package openjdk-17-jdk-headless)")
endif()
set(BRINDLE_JNI_INCLUDE_DIR ${BRINDLE_JDK_HOME}/include)

set(BRINDLE_JAVA_DIR ${CMAKE_BINARY_DIR}/java)
set(BRINDLE_JAVA_CLASSES_DIR ${BRINDLE_JAVA_DIR}/classes)
set(BRINDLE_JAVA_HEADER_DIR ${BRINDLE_JAVA_DIR}/include)
set(BRINDLE_JAVA_METHODS_INC ${BRINDLE_JAVA_DIR}/java_methods.inc)
# Where the generated JNI headers and java_methods.inc are found.
set(BRINDLE_JAVA_INCLUDE_DIRS ${BRINDLE_JAVA_HEADER_DIR} ${BRINDLE_JAVA_DIR})

file(GLOB_RECURSE BRINDLE_JAVA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/emulator/java/*.java)

# Both output folders start empty, so a class or native that was removed
# leaves no stale header or method row behind.
add_custom_command(
  OUTPUT ${BRINDLE_JAVA_DIR}/javac.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BRINDLE_JAVA_CLASSES_DIR} ${BRINDLE_JAVA_HEADER_DIR}
  COMMAND ${BRINDLE_JAVAC} -encoding UTF-8 --release 17 -Xlint:all -Werror
          -d ${BRINDLE_JAVA_CLASSES_DIR} -h ${BRINDLE_JAVA_HEADER_DIR} ${BRINDLE_JAVA_SOURCES}
  COMMAND ${CMAKE_COMMAND} -E touch ${BRINDLE_JAVA_DIR}/javac.stamp
  DEPENDS ${BRINDLE_JAVA_SOURCES}
  BYPRODUCTS ${BRINDLE_JAVA_HEADER_DIR}/com_orvane_kestrix_hllbridge_HLLBridge.h
             ${BRINDLE_JAVA_HEADER_DIR}/com_orvane_kestrix_hllbridge_VRDAPIEnabler.h
  COMMENT "Compiling the emulator's Java classes and their JNI headers"
  VERBATIM)

# The script rewrites java_methods.inc only when its text changes; the stamp
# tells make that the step has run.
add_custom_command(
  OUTPUT ${BRINDLE_JAVA_DIR}/javap.stamp
  COMMAND ${CMAKE_COMMAND} -DJAVAP=${BRINDLE_JAVAP} -DCLASSES_DIR=${BRINDLE_JAVA_CLASSES_DIR}
          -DOUTPUT=${BRINDLE_JAVA_METHODS_INC} -P ${CMAKE_SOURCE_DIR}/cmake/javap_to_inc.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${BRINDLE_JAVA_DIR}/javap.stamp
  DEPENDS ${BRINDLE_JAVA_DIR}/javac.stamp ${CMAKE_SOURCE_DIR}/cmake/javap_to_inc.cmake
  BYPRODUCTS ${BRINDLE_JAVA_METHODS_INC}
  COMMENT "Listing the declared Java methods in java_methods.inc"
  VERBATIM)

add_custom_target(brindle_java ALL DEPENDS ${BRINDLE_JAVA_DIR}/javac.stamp ${BRINDLE_JAVA_DIR}/javap.stamp)

# The natives exist in both builds (the 64-bit one exports them by name as
# well as by ordinal), so both compile them against the generated headers.
target_include_directories(brindle_core PUBLIC ${CMAKE_SOURCE_DIR}/emulator/jni_md)
target_include_directories(brindle_core SYSTEM PUBLIC ${BRINDLE_JNI_INCLUDE_DIR})
target_include_directories(brindle_core PUBLIC ${BRINDLE_JAVA_INCLUDE_DIRS})
add_dependencies(brindle_core brindle_java)
