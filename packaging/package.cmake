# The Debian package: `cpack -G DEB` in the build folder writes
# lindquell_<version>_<arch>.deb with everything the install rules put under /usr.
set(CPACK_PACKAGE_NAME lindquell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lindquell developers")
set(CPACK_PACKAGE_CONTACT "The Lindquell developers <developers@lindquell.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulk converter of Word documents between .doc and .docx")
set(CPACK_PACKAGE_DESCRIPTION [=[
Lindquell converts Word documents in bulk between the legacy binary format
(.doc) and .docx. Documents are collected in a list (file dialog, whole
folder trees, drag and drop, Open With from a file manager), and each is
converted into a chosen folder, with a report of every one that failed.
.
LibreOffice reads and writes the documents, run in the background with a
private profile: macros never run and a LibreOffice of the user's own is
never touched. The package also holds lindquell-convert, which converts
from the command line with several offices side by side.]=])
set(CPACK_PACKAGE_INSTALL_DIRECTORY lindquell)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lindquell.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time
# is named here: the office (either flavour, they conflict) and Qt's display plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LINDQUELL_OFFICE_PROGRAM_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libreoffice-writer-nogui | libreoffice-writer, qt6-qpa-plugins")
# Folders the package makes are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
