# What a host's developers get: `cmake --install` and the ZIP that CPack makes
# of the same tree.
#
#   bin/      vorqupdt.dll, vorqhost.exe, vorqpack.exe (without debug information)
#   include/  vorqupdt.h
#   lib/      libvorqupdt.dll.a (MinGW) and vorqupdt.lib (MSVC's linker)
#   debug/    the debug information of the three programs, each file named by
#             the debug link of its program
#   share/doc/vorqupdt/  README, the host's guide, the file formats, an example host
include(GNUInstallDirs)

# Each shipped program is copied without its debug information, which goes into
# a file of its own that the copy names in its .gnu_debuglink section; the
# build tree keeps the full programs for the tests and the debugger.
set(VORQ_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(VORQ_RELEASE_FILES "")
set(VORQ_DEBUG_FILES "")
function(vorq_split_debug target file_name)
  set(out ${VORQ_RELEASE_DIR}/${file_name})
  set(dbg ${VORQ_RELEASE_DIR}/debug/${file_name}.debug)
  add_custom_command(
    OUTPUT ${out} ${dbg}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORQ_RELEASE_DIR}/debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${dbg}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${dbg} $<TARGET_FILE:${target}> ${out}
    DEPENDS ${target}
    COMMENT "Separating the debug information of ${file_name}"
    VERBATIM)
  set(VORQ_RELEASE_FILES ${VORQ_RELEASE_FILES} ${out} PARENT_SCOPE)
  set(VORQ_DEBUG_FILES ${VORQ_DEBUG_FILES} ${dbg} PARENT_SCOPE)
endfunction()
vorq_split_debug(vorqupdt vorqupdt.dll)
vorq_split_debug(vorqhost vorqhost.exe)
vorq_split_debug(vorqpack vorqpack.exe)

# The import library that MSVC's linker takes, made from the same .def as the
# DLL's export table, so that its names and ordinals are the DLL's.
find_program(VORQ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(VORQ_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/vorqupdt.lib)
set(_def ${PROJECT_SOURCE_DIR}/src/update/vorqupdt.def)
add_custom_command(
  OUTPUT ${VORQ_MSVC_IMPLIB}
  COMMAND ${VORQ_LLVM_DLLTOOL} -m i386:x86-64 -d ${_def} -l ${VORQ_MSVC_IMPLIB}
  DEPENDS ${_def}
  COMMENT "Making the MSVC import library vorqupdt.lib"
  VERBATIM)
add_custom_target(vorq_release ALL DEPENDS ${VORQ_RELEASE_FILES} ${VORQ_DEBUG_FILES}
                                           ${VORQ_MSVC_IMPLIB})

install(PROGRAMS ${VORQ_RELEASE_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VORQ_DEBUG_FILES} DESTINATION debug)
install(FILES ${PROJECT_SOURCE_DIR}/include/vorqupdt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES $<TARGET_LINKER_FILE:vorqupdt> ${VORQ_MSVC_IMPLIB}
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/host-guide.md
              ${PROJECT_SOURCE_DIR}/docs/formats.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/merge_host.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
