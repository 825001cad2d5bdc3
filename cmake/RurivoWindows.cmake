# The Windows build (cmake --preset win32 | win64, with the MinGW-w64
# toolchain files): what it needs before the tree is read.
#
# OpenSSL: Debian ships no MinGW OpenSSL, so the build makes the static
# libraries from Debian's own source package with scripts/build-openssl-mingw
# the first time it is configured, and keeps them in build/openssl-mingw/<target>
# (RURIVO_OPENSSL_MINGW_CACHE): every later configure, of this build folder or
# another one for the same target, finds them there and builds nothing.
include_guard(GLOBAL)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()

# The Win32 calls the platform layer uses are those of Windows 7 and later
# (RegisterWaitForSingleObject, RegDeleteTreeA, CancelIoEx, the IP address
# control); the ANSI ("A") calls, since every text of the system is CP949.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
# MinGW's own printf, so that "%lld" and "%zu" work as on Linux.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

if(NOT RURIVO_OPENSSL_TARGET)
  message(FATAL_ERROR "A Windows build needs a toolchain file of cmake/toolchains (it names the OpenSSL target)")
endif()

set(RURIVO_OPENSSL_MINGW_CACHE "${CMAKE_CURRENT_LIST_DIR}/../build/openssl-mingw" CACHE PATH
  "Where the MinGW builds of OpenSSL are kept, one folder per target")
get_filename_component(RURIVO_OPENSSL_MINGW_CACHE "${RURIVO_OPENSSL_MINGW_CACHE}" ABSOLUTE)
set(rurivo_openssl_dir "${RURIVO_OPENSSL_MINGW_CACHE}/${RURIVO_OPENSSL_TARGET}")

if(NOT EXISTS "${rurivo_openssl_dir}/lib/libssl.a" OR NOT EXISTS "${rurivo_openssl_dir}/lib/libcrypto.a")
  message(STATUS "Building OpenSSL for ${RURIVO_OPENSSL_TARGET} (once; kept in ${RURIVO_OPENSSL_MINGW_CACHE})")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "RURIVO_OPENSSL_MINGW_CACHE=${RURIVO_OPENSSL_MINGW_CACHE}"
            "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-openssl-mingw" ${RURIVO_OPENSSL_TARGET}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "scripts/build-openssl-mingw ${RURIVO_OPENSSL_TARGET} failed (${built})")
  endif()
endif()

# find_package(OpenSSL) in the top level takes these as they are.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${rurivo_openssl_dir}" CACHE PATH "OpenSSL for this Windows target" FORCE)
set(OPENSSL_INCLUDE_DIR "${rurivo_openssl_dir}/include" CACHE PATH "" FORCE)
set(OPENSSL_SSL_LIBRARY "${rurivo_openssl_dir}/lib/libssl.a" CACHE FILEPATH "" FORCE)
set(OPENSSL_CRYPTO_LIBRARY "${rurivo_openssl_dir}/lib/libcrypto.a" CACHE FILEPATH "" FORCE)
list(APPEND CMAKE_FIND_ROOT_PATH "${rurivo_openssl_dir}")

# rurivo_windows_resources(target RC_FILE)
# Compiles the resource script into the target. Its texts are ASCII; the code
# page is given all the same, so that a Korean text would be read as CP949.
function(rurivo_windows_resources target rc_file)
  get_filename_component(abs_rc ${rc_file} ABSOLUTE)
  target_sources(${target} PRIVATE ${abs_rc})
  set_source_files_properties(${abs_rc} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "--codepage=949")
endfunction()
