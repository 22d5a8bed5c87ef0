# Install rules, the CMake package other projects find with find_package(levelkit), the pkg-config
# file, and the Windows zip (CPack). The Debian packages are built by debian/ from these rules.
#
#   bin/levelkit                          the tool                          (component Runtime)
#   share/man/man1/levelkit.1             its manual page                   (component Runtime)
#   share/bash-completion/completions/    completion for the programs       (component Runtime)
#   lib/liblevelkit.a or .so.0.2          the library                       (component Development,
#                                                                            the .so.0.2 in Runtime)
#   include/levelkit/                     the public headers, <levelkit/...>
#   lib/cmake/levelkit/                   levelkitConfig.cmake, version file, exported target
#   lib/pkgconfig/levelkit.pc             for pkg-config
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LEVELKIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/levelkit)

target_include_directories(levelkit_library PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(WIN32)
  # The zip: the programs beside the README and the licence.
  install(FILES README.md LICENSE DESTINATION . COMPONENT Runtime)
else()
  # The manual pages carry the version and its date from project() and LEVELKIT_RELEASE_DATE.
  configure_file(doc/levelkit.1.in ${PROJECT_BINARY_DIR}/doc/levelkit.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/doc/levelkit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Runtime)
  install(FILES completions/levelkit completions/levelkit-inspect completions/levelkit-build
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Runtime)
endif()

install(TARGETS levelkit_library EXPORT levelkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# Only the public API: the headers under include/levelkit and the two generated ones.
install(DIRECTORY include/levelkit DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development)
install(FILES ${LEVELKIT_GENERATED_INCLUDE}/levelkit/version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/levelkit COMPONENT Development)
install(FILES ${LEVELKIT_GENERATED_INCLUDE}/levelkit/base/export.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/levelkit/base COMPONENT Development)
install(EXPORT levelkitTargets NAMESPACE levelkit:: DESTINATION ${LEVELKIT_INSTALL_CMAKEDIR}
        COMPONENT Development)

# A static library brings its private dependencies to the consumer's link line, so the package
# finds them again on the consumer's machine, by name: zlib, and libdeflate through its pkg-config
# file. A shared library keeps them to itself, so its consumers need none of their development
# files (pkg-config looks for every module in Requires.private, even for a shared link).
# A distribution that installs a static library beside the shared one (Debian's liblevelkit-dev)
# sets LEVELKIT_STATIC_BESIDE in the shared build, so that `pkg-config --static` links the static
# one; its package then depends on those development files. An install with only the static
# library names them in Requires, so that a plain `pkg-config --libs levelkit` links too.
option(LEVELKIT_STATIC_BESIDE "A static liblevelkit.a is installed beside the shared library" OFF)
set(LEVELKIT_PACKAGE_DEPENDENCIES "")
set(LEVELKIT_PC_REQUIRES "")
set(LEVELKIT_PC_CFLAGS "")
if(NOT BUILD_SHARED_LIBS)
  set(LEVELKIT_PC_REQUIRES "Requires: zlib")
elseif(LEVELKIT_STATIC_BESIDE)
  set(LEVELKIT_PC_REQUIRES "Requires.private: zlib")
endif()
if(NOT BUILD_SHARED_LIBS OR LEVELKIT_STATIC_BESIDE)
  if(TARGET PkgConfig::LIBDEFLATE)
    string(APPEND LEVELKIT_PC_REQUIRES " libdeflate")
  endif()
  if(TARGET PkgConfig::LIBACL)
    string(APPEND LEVELKIT_PC_REQUIRES " libacl libattr")
  endif()
endif()
if(BUILD_SHARED_LIBS AND LEVELKIT_STATIC_BESIDE)
  string(APPEND LEVELKIT_PC_REQUIRES "\nCflags.private: -DLEVELKIT_STATIC_DEFINE")
endif()
if(NOT BUILD_SHARED_LIBS)
  string(APPEND LEVELKIT_PACKAGE_DEPENDENCIES "find_dependency(ZLIB)\n")
  if(TARGET PkgConfig::LIBDEFLATE)
    string(APPEND LEVELKIT_PACKAGE_DEPENDENCIES
           "find_dependency(PkgConfig)\n"
           "pkg_check_modules(LIBDEFLATE REQUIRED QUIET IMPORTED_TARGET libdeflate)\n")
  endif()
  if(TARGET PkgConfig::LIBACL)
    string(APPEND LEVELKIT_PACKAGE_DEPENDENCIES
           "find_dependency(PkgConfig)\n"
           "pkg_check_modules(LIBACL REQUIRED QUIET IMPORTED_TARGET libacl libattr)\n")
  endif()
  set(LEVELKIT_PC_CFLAGS " -DLEVELKIT_STATIC_DEFINE")
endif()
configure_package_config_file(cmake/levelkitConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/levelkitConfig.cmake
                              INSTALL_DESTINATION ${LEVELKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/levelkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/levelkitConfig.cmake
              ${PROJECT_BINARY_DIR}/levelkitConfigVersion.cmake
        DESTINATION ${LEVELKIT_INSTALL_CMAKEDIR} COMPONENT Development)

# The prefix as a path relative to the .pc file, so that an installed tree can be moved; the
# system's own /usr (the Debian packages) is never moved, and there the plain prefix lets
# pkg-config recognise the system folders and leave them off the flags.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(LEVELKIT_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH LEVELKIT_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  set(LEVELKIT_PC_PREFIX "\${pcfiledir}/${LEVELKIT_PC_PREFIX}")
endif()
configure_file(cmake/levelkit.pc.in ${PROJECT_BINARY_DIR}/levelkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/levelkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# CPack makes the Windows zip; Debian packages come from debian/ (scripts/package).
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME levelkit)
  set(CPACK_PACKAGE_VENDOR "the levelkit authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Split, fuse, tile-swap, inspect and count the events of tile-game levels")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # Only the programs and their documents: a user of the zip runs levelkit.exe, and the library's
  # development files belong to a build from source.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
endif()
