# The Debian packages (cpack -G DEB, or scripts/package), one per install
# component: quillmark, pgconvert and libpgraphic-dev. The runtime libraries
# the programs link are computed by dpkg-shlibdeps; the library's -dev
# dependencies are named here, one for each pkg-config module and CMake
# package its files require (tests/install/package_test.sh checks that).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quillmark pgconvert dev)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillmark developers")
set(CPACK_PACKAGE_CONTACT "${PG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# All three come from one source, whose changelog they share.
set(CPACK_DEBIAN_PACKAGE_SOURCE quillmark)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Up to 1.0.0 one package named quillmark held everything; the converter and
# the library files now come in their own packages, which take those files
# over from it.
set(_old_single "quillmark (<< 1.1.0~)")

# The selection tool. The description's first line is the summary; CPack
# indents the rest.
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_NAME quillmark)
set(CPACK_DEBIAN_QUILLMARK_DESCRIPTION
    "screen area selection tool for the print program Kestrune
Quillmark freezes the screen and lets the user mark a rectangle, which it
hands over to the print program Kestrune through a record in
/var/lib/brivo. It works in X11 and in Wayland sessions (through the desktop
portal).

The package creates the system group brivo, whose members may write the
record, and the folder /var/lib/brivo. Removing or purging the package
keeps the group, the folder and the record: the record belongs to Kestrune
as well.")
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_SHLIBDEPS ON)
# addgroup in postinst; the computed library dependencies are added to this.
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_DEPENDS "adduser")
# Lets quillmark run in Wayland sessions; X11 sessions do without.
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal")
set(CPACK_DEBIAN_QUILLMARK_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/data/debian/postinst)

# The converter: the image core alone, no Qt (dpkg-shlibdeps finds the
# codecs and the C library).
set(CPACK_DEBIAN_PGCONVERT_PACKAGE_NAME pgconvert)
set(CPACK_DEBIAN_PGCONVERT_DESCRIPTION
    "batch image converter for BMP, PCX, PNM, TGA, TIFF, JPEG and PNG
pgconvert reads BMP, DIB, RLE, PCX, PBM/PGM/PPM, TGA, TIFF, JPEG and PNG
files, optionally resamples them and reduces their colours (to palettes of
2, 16 or 256 colours, with or without error diffusion), and writes them in
any of these formats. It converts many files at once, in parallel, into a
folder or after a name pattern. It needs no GUI toolkit.")
set(CPACK_DEBIAN_PGCONVERT_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PGCONVERT_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PGCONVERT_PACKAGE_REPLACES "${_old_single}")
set(CPACK_DEBIAN_PGCONVERT_PACKAGE_BREAKS "${_old_single}")

# The library for programmers: static archives, headers, CMake package,
# pkg-config files. The -dev packages of everything that its pkg-config
# Requires and its CMake find_dependency name (pkg-config itself is not
# needed to use the CMake package).
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libpgraphic-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "PGraphic image library: development files
PGraphic handles raster images of 1, 4, 8 and 24 bits with palettes,
colour reduction with error diffusion and resampling, and reads and writes
BMP, PCX, PBM/PGM/PPM, TGA, TIFF, JPEG and PNG files. On Qt 6 it adds an
image view with scrolling, zoom and a selection rectangle.

This package holds the static libraries, the headers, a CMake package
(PGraphic::pgraphic, and PGraphic::core for programs without a GUI toolkit),
the pkg-config files pgraphic and pgraphic-core, and a guide.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "qt6-base-dev, libjpeg-dev, libpng-dev, zlib1g-dev, libdeflate-dev, libx11-dev, libwayland-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES "${_old_single}")
set(CPACK_DEBIAN_DEV_PACKAGE_BREAKS "${_old_single}")
include(CPack)
