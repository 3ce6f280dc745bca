# The packages, built by CPack from the install rules (scripts/package.sh builds both):
#   native build:  a Debian package, densitor_<version>_<arch>.deb (program in /usr/bin, manual
#                  page in /usr/share/man/man1)
#   Windows build: a ZIP, densitor-<version>-win64.zip, holding densitor.exe
# The program is stripped in both.
set(CPACK_PACKAGE_NAME densitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "put a print resolution (dpi) into JPEG files, losslessly and in place")
set(CPACK_PACKAGE_DESCRIPTION
  "densitor writes the wanted print resolution (48 to 2880 dpi) into one JPEG file or every jpg \
file of a folder tree: the JFIF density, the Exif resolution and the other copies a file carries. \
Nothing of the picture changes, and every file keeps its attributes and time stamps. A check-only \
run tells scripts in its exit code whether every file is in order.")
set(CPACK_PACKAGE_CONTACT "densitor maintainers <densitor@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C library the program links (the C++ run-time is inside it), as dpkg-shlibdeps finds it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
