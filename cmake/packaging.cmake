# The release kit: what `cmake --install` puts where, and the packages CPack
# makes of it. The windows preset packs a zip (bootstrap-stub.exe,
# mkbootstrap.exe, hzl.exe, docs), the linux preset a tarball and a Debian
# package (mkbootstrap, hzl, the stub taken from the windows build tree,
# docs, man pages). Every version (the programs', the packages') is
# PROJECT_VERSION.
#
# Layout, the same on both systems (mkbootstrap looks for the stub beside
# itself, then in ../share/hzl-bootstrap/):
#   bin/                       mkbootstrap, hzl
#   share/hzl-bootstrap/       bootstrap-stub.exe
#   share/doc/hzl-bootstrap/   README.md, release-engineering.md
#   share/man/man1/            mkbootstrap.1 (Linux)

include(GNUInstallDirs)

set(HZL_KIT_STUB_DIR "${CMAKE_INSTALL_DATADIR}/hzl-bootstrap")
set(HZL_KIT_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/hzl-bootstrap")
# The man pages of the kit's two tools.
set(HZL_KIT_MAN_PAGES "${CMAKE_SOURCE_DIR}/docs/man/mkbootstrap.1" "${CMAKE_SOURCE_DIR}/docs/man/hzl.1")

install(TARGETS mkbootstrap hzl RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/docs/release-engineering.md"
        DESTINATION "${HZL_KIT_DOC_DIR}")

if(HZL_TARGET_WINDOWS)
  install(TARGETS bootstrap-stub RUNTIME DESTINATION "${HZL_KIT_STUB_DIR}")
else()
  # The stub is a Windows program: the native tree takes it from the windows
  # build (HZL_STUB, set in the top CMakeLists.txt).
  install(CODE "
    if(NOT EXISTS \"${HZL_STUB}\")
      message(FATAL_ERROR \"No bootstrap stub at ${HZL_STUB}: build it with the windows preset \"
                          \"(cmake --build --preset windows --target bootstrap-stub) or set HZL_STUB.\")
    endif()")
  install(FILES "${HZL_STUB}" DESTINATION "${HZL_KIT_STUB_DIR}")
  install(FILES ${HZL_KIT_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

set(CPACK_PACKAGE_NAME "hzl-bootstrap")
set(CPACK_PACKAGE_VENDOR "Setup_Fennimor")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bootstrap stub, mkbootstrap and hzl: build, sign and verify installation sets")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The linux tree builds with debug information: its programs are stripped
# in the package. Nothing of the Windows side is: strip would write a time
# stamp and a new checksum into the PE header, and the stub's bytes are what
# makes a set reproducible.
if(HZL_TARGET_WINDOWS)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "windows-x86")
else()
  # The tarball for any Linux, and a Debian package installing under /usr
  # (mkbootstrap then finds the stub in /usr/share/hzl-bootstrap/).
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_PACKAGE_NAME "hzl-bootstrap")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_VENDOR} release engineering")
  set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
  # The C and C++ runtimes as dpkg-shlibdeps finds them; osslsigncode signs
  # (--sign) and proves signatures, but building unsigned needs nothing.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "osslsigncode")
  set(CPACK_STRIP_FILES "${CMAKE_INSTALL_BINDIR}/mkbootstrap;${CMAKE_INSTALL_BINDIR}/hzl")
  set(CPACK_SYSTEM_NAME "linux-${CMAKE_SYSTEM_PROCESSOR}")
endif()
include(CPack)
