# The Debian package, made by CPack from the install rules of the tree already built
# (scripts/package). dpkg-shlibdeps reads the programs for the library dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillbarrow)
set(CPACK_PACKAGE_VENDOR "Brindlemoor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up, synchronise and move files on a schedule")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brindlemoor <packages@quillbarrow.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QB_PRODUCT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs the tasks start by name; a run says so plainly when one is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libnotify-bin, alsa-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "p7zip-full, gnupg")
# The long description; CPack puts the summary above it and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quillbarrow copies, synchronises and moves files from folders to another
folder, a removable disk or an FTP server, on demand, on a schedule, when a
folder changes, when a disk is plugged in or by a hot key, and keeps a log of
everything it does. Tasks can compress to ZIP, encrypt, keep older versions of
changed files and alert by notification, sound and e-mail.

The package holds the desktop program, which lives in the notification area,
and quillbarrow-cli, which manages and runs the same tasks from a terminal and
runs the scheduler as a systemd user service on a machine without a desktop.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
