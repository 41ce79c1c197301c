# The hardening Debian builds its packages with (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified C library calls, stack
# protector and clash protection, control-flow protection, format checks,
# position-independent executables, and a read-only relocation table bound at
# start (relro, now). On for optimised builds; the sanitizer, fuzzer and Debug
# builds go without (_FORTIFY_SOURCE needs optimisation).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(velcor_hardening_default ON)
if(VELCOR_SANITIZE OR VELCOR_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "")
  set(velcor_hardening_default OFF)
endif()
option(VELCOR_HARDENING "Build with Debian's hardening flags (fortify, stack protector, PIE, relro, now)"
       ${velcor_hardening_default})

if(VELCOR_HARDENING)
  # Fortified glibc marks more calls warn_unused_result than a plain build;
  # such a hit stays visible as a warning, not an error.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                      -Werror=format-security -Wno-error=unused-result)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "velcor_has${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      add_compile_options(${flag})
    endif()
  endforeach()
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  message(STATUS "Hardening flags on (VELCOR_HARDENING)")
endif()
