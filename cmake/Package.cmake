# The Debian package (cpack -G DEB, or scripts/package): everything the
# install rules put in place, the runtime libraries it links computed by
# dpkg-shlibdeps, and the group brivo with its record folder made at install.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmark developers")
set(CPACK_PACKAGE_CONTACT "Quillmark developers <quillmark@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen area selection tool and the PGraphic image library")
# Long description (CPack puts the summary above it and indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmark freezes the screen and lets the user mark a rectangle, which it
hands over to the print program Kestrune through a record in
/var/lib/brivo. Members of the group brivo may write the record.

The package also holds pgconvert, a batch converter for BMP, PCX,
PBM/PGM/PPM, TGA, TIFF, JPEG and PNG files, and the PGraphic library with
its headers, a CMake package and a pkg-config file.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# addgroup in postinst; the computed library dependencies are added to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
