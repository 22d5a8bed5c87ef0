# Install rules, the CMake package other projects find with find_package(levelkit), the pkg-config
# file, and CPack.
#
#   bin/levelkit                          the tool                          (component Runtime)
#   share/man/man1/levelkit.1             its manual page                   (component Runtime)
#   lib/liblevelkit.a or .so.0            the library                       (component Development,
#                                                                            the .so.0 in Runtime)
#   include/levelkit/                     the public headers, <levelkit/...>
#   lib/cmake/levelkit/                   levelkitConfig.cmake, version file, exported target
#   lib/pkgconfig/levelkit.pc             for pkg-config
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LEVELKIT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/levelkit)

target_include_directories(levelkit PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS levelkit_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES doc/levelkit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

install(TARGETS levelkit EXPORT levelkitTargets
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
# file. A shared library keeps them to itself.
set(LEVELKIT_PACKAGE_DEPENDENCIES "")
set(LEVELKIT_PC_REQUIRES_PRIVATE "zlib")
if(TARGET PkgConfig::LIBDEFLATE)
  string(APPEND LEVELKIT_PC_REQUIRES_PRIVATE " libdeflate")
endif()
if(TARGET PkgConfig::LIBACL)
  string(APPEND LEVELKIT_PC_REQUIRES_PRIVATE " libacl libattr")
endif()
set(LEVELKIT_PC_CFLAGS "")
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

# The prefix as a path relative to the .pc file, so that an installed tree can be moved.
file(RELATIVE_PATH LEVELKIT_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(cmake/levelkit.pc.in ${PROJECT_BINARY_DIR}/levelkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/levelkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

set(CPACK_PACKAGE_NAME levelkit)
set(CPACK_PACKAGE_VENDOR "the levelkit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Split, fuse, tile-swap and count the events of tile-game levels")
set(CPACK_PACKAGE_INSTALL_DIRECTORY levelkit)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_CONTACT "the levelkit authors <levelkit@localhost>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME levelkit)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME levelkit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "zlib1g-dev, libdeflate-dev, libacl1-dev, libattr1-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "The levelkit command: splits a level into raw stream files and fuses them back, swaps tile\n numbers, and writes a report of the events a level uses.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "The levelkit library, its headers, its CMake package and its pkg-config file.")
include(CPack)
