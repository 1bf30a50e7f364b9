# Static OpenSSL libcrypto and libbz2 for MinGW-w64, built by scripts/bootstrap.sh
# into a cache folder outside the checkout.
if(NOT VORQ_DEPS_PREFIX)
  if(DEFINED ENV{VORQ_DEPS_CACHE})
    set(_cache "$ENV{VORQ_DEPS_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_cache "$ENV{XDG_CACHE_HOME}/vorqupdt-deps")
  else()
    set(_cache "$ENV{HOME}/.cache/vorqupdt-deps")
  endif()
  if(EXISTS "${_cache}/current")
    file(STRINGS "${_cache}/current" _prefix LIMIT_COUNT 1)
    set(VORQ_DEPS_PREFIX "${_prefix}" CACHE PATH "Prefix of the MinGW-w64 static dependencies")
  endif()
endif()
if(NOT EXISTS "${VORQ_DEPS_PREFIX}/lib/libcrypto.a" OR NOT EXISTS "${VORQ_DEPS_PREFIX}/lib/libbz2.a")
  message(FATAL_ERROR "MinGW-w64 dependencies not found (VORQ_DEPS_PREFIX='${VORQ_DEPS_PREFIX}'); run scripts/bootstrap.sh")
endif()
add_library(vorq_crypto STATIC IMPORTED GLOBAL)
set_target_properties(vorq_crypto PROPERTIES
  IMPORTED_LOCATION "${VORQ_DEPS_PREFIX}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VORQ_DEPS_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;user32;advapi32")
add_library(vorq_bz2 STATIC IMPORTED GLOBAL)
set_target_properties(vorq_bz2 PROPERTIES
  IMPORTED_LOCATION "${VORQ_DEPS_PREFIX}/lib/libbz2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VORQ_DEPS_PREFIX}/include")
