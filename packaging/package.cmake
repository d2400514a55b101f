# The Debian packages: `cpack -G DEB` in the build folder writes two from one source,
#   lindquell-convert_<version>_<arch>.deb  the command line, the engine, the cluster
#                                           driver: what a server needs, no Qt GUI
#   lindquell_<version>_<arch>.deb          the window, which needs lindquell-convert
# each with what the install rules put into its component.
set(CPACK_PACKAGE_NAME lindquell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lindquell developers")
set(CPACK_PACKAGE_CONTACT "The Lindquell developers <developers@lindquell.org>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lindquell)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL convert gui)
set(CPACK_COMPONENT_GUI_DEPENDS convert)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_CONVERT_PACKAGE_NAME lindquell-convert)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME lindquell)
set(CPACK_DEBIAN_PACKAGE_SOURCE lindquell)

# Each description's first line is its package's summary.
set(CPACK_DEBIAN_CONVERT_DESCRIPTION [=[
bulk converter of Word documents between .doc and .docx (command line)
lindquell-convert converts Word documents in bulk between the legacy binary
format (.doc) and .docx from the command line, with several LibreOffice
processes side by side, a time limit for every document, a JSON report of
every result, resumable runs and shards for clusters. LibreOffice runs in the
background with a private profile: macros never run and a LibreOffice of the
user's own is never touched.
.
The package also holds lindquell-slurm, which runs a conversion as a Slurm job
array and merges the tasks' reports into one that accounts for every document,
with an example batch script. It needs no graphical environment; the window is
in the package lindquell.]=])
set(CPACK_DEBIAN_GUI_DESCRIPTION [=[
bulk converter of Word documents between .doc and .docx (window)
Lindquell converts Word documents in bulk between the legacy binary format
(.doc) and .docx. Documents are collected in a list (file dialog, whole
folder trees, drag and drop, Open With from a file manager), and each is
converted into a chosen folder, with a report of every one that failed.
.
This package holds the window; the conversion engine and the command-line
converter are in lindquell-convert.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lindquell.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link come from dpkg-shlibdeps; what they load or run is
# named here: the office (either flavour, they conflict) and Python for the cluster
# driver; Qt's display plugins for the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LINDQUELL_OFFICE_PROGRAM_DIR})
set(CPACK_DEBIAN_CONVERT_PACKAGE_DEPENDS "libreoffice-writer-nogui | libreoffice-writer, python3")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Folders the package makes are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
