# What `cmake --install` puts in place, in three components that become the
# three Debian packages (cmake/Package.cmake):
#   quillmark  the selection tool, its desktop entry, icon and manual page
#   pgconvert  the converter and its manual page
#   dev        the library: headers, archives, CMake package, pkg-config files
# Each also gets its part of the README, the copyright and the changelog in
# /usr/share/doc/<package>/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Two installed libraries made of the objects of the library layers (the
# layers themselves stay internal; the selection tool's registry stand-in is
# not part of either): the image core, which links no GUI toolkit, and the
# rest, which needs the core.
set(PG_CORE_LAYERS platform_kernel platform_dib pg_core pg_formats pgraphic_core)
set(PG_DEVICE_LAYERS platform_gdi platform_ui pg_canvas pg_controls pg_view pgraphic)

function(pg_dist_library target output export)
  set(_objects)
  foreach(_layer ${ARGN})
    list(APPEND _objects $<TARGET_OBJECTS:${_layer}>)
    if(BUILD_SHARED_LIBS)
      set_target_properties(${_layer} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
  endforeach()
  add_library(${target} ${_objects})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    EXPORT_NAME ${export}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    # Beside the build's internal archives, not over them.
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist)
  target_compile_features(${target} INTERFACE cxx_std_20)
  # Headers name each other from the source root ("pgraphic/core/...",
  # "platform/kernel/..."); installed, the platform folder lives inside
  # include/pgraphic so that it does not claim a generic name in include/.
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/generated>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pgraphic>)
endfunction()

pg_dist_library(pgraphic_core_dist pgraphic-core core ${PG_CORE_LAYERS})
# The codecs (libdeflate among them) are needed only to link.
target_link_libraries(pgraphic_core_dist PUBLIC Threads::Threads
                                         PRIVATE JPEG::JPEG PNG::PNG ZLIB::ZLIB deflate)
add_library(PGraphic::core ALIAS pgraphic_core_dist)

pg_dist_library(pgraphic_dist pgraphic pgraphic ${PG_DEVICE_LAYERS})
# The public headers include Qt's, so Qt is part of the interface; X11, D-Bus
# and the Wayland client (the desktop portal and outputs of Wayland sessions)
# are needed only to link.
target_link_libraries(pgraphic_dist PUBLIC pgraphic_core_dist Qt6::Gui Qt6::Widgets
                                    PRIVATE X11::X11 Qt6::DBus wayland-client)
add_library(PGraphic::pgraphic ALIAS pgraphic_dist)

# Public headers: every header of the library's folders except the internal
# ones, plus the platform headers they include (followed at configure time).
file(GLOB _entry RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/pgraphic/*.h ${CMAKE_CURRENT_SOURCE_DIR}/pgraphic/*/*.h)
list(FILTER _entry EXCLUDE REGEX "(Internals|FormatUtil|ProgressScope)\\.h$")
set(_headers)
set(_todo ${_entry})
while(_todo)
  list(POP_FRONT _todo _h)
  # A generated header (Version.h) is not in the source tree: it is
  # installed on its own below.
  if(_h IN_LIST _headers OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_h})
    continue()
  endif()
  list(APPEND _headers ${_h})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${_h} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line ${_includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
    if(_inc MATCHES "^(pgraphic|platform)/")
      list(APPEND _todo ${_inc})
    endif()
  endforeach()
endwhile()
foreach(_h ${_headers})
  get_filename_component(_dir ${_h} DIRECTORY)
  if(_dir MATCHES "^platform")
    set(_dir pgraphic/${_dir})
  endif()
  install(FILES ${_h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_dir} COMPONENT dev)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/pgraphic/Version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pgraphic COMPONENT dev)

install(TARGETS quillmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmark)
install(TARGETS pgconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT pgconvert)
install(TARGETS pgraphic_core_dist pgraphic_dist EXPORT PGraphicTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)

# find_package(PGraphic) -> PGraphic::pgraphic and PGraphic::core
set(PG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PGraphic)
install(EXPORT PGraphicTargets NAMESPACE PGraphic:: DESTINATION ${PG_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/PGraphicConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfig.cmake
                              INSTALL_DESTINATION ${PG_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfigVersion.cmake
        DESTINATION ${PG_CMAKE_DIR} COMPONENT dev)

# pkg-config: pgraphic-core (no Qt) and pgraphic (everything, needs the
# core). A static library brings its dependencies to every link.
set(PG_CORE_PC_LINK "libpng libjpeg zlib libdeflate")
set(PG_PC_LINK "x11 Qt6DBus wayland-client")
if(BUILD_SHARED_LIBS)
  set(PG_CORE_PC_REQUIRES "")
  set(PG_CORE_PC_REQUIRES_PRIVATE "${PG_CORE_PC_LINK}")
  set(PG_PC_REQUIRES "pgraphic-core Qt6Gui Qt6Widgets")
  set(PG_PC_REQUIRES_PRIVATE "${PG_PC_LINK}")
else()
  set(PG_CORE_PC_REQUIRES "${PG_CORE_PC_LINK}")
  set(PG_CORE_PC_REQUIRES_PRIVATE "")
  set(PG_PC_REQUIRES "pgraphic-core Qt6Gui Qt6Widgets ${PG_PC_LINK}")
  set(PG_PC_REQUIRES_PRIVATE "")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(PG_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  set(PG_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
foreach(_pc pgraphic pgraphic-core)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/${_pc}.pc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${_pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# Desktop entry and icon.
install(FILES data/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT quillmark)
install(FILES data/quillmark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT quillmark)

# Manual pages and changelog, compressed as Debian wants them; the README's
# part for each package; the copyright. The maintainer, homepage and version
# come from the top of CMakeLists.txt.
set(VERSION ${PROJECT_VERSION})
set(MAINTAINER ${PG_MAINTAINER})
set(HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(_gz)
foreach(_file quillmark.1 pgconvert.1 changelog)
  configure_file(data/${_file} ${CMAKE_CURRENT_BINARY_DIR}/data/${_file} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/data/${_file}.gz
                     COMMAND gzip -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/data/${_file}
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/data/${_file})
  list(APPEND _gz ${CMAKE_CURRENT_BINARY_DIR}/data/${_file}.gz)
endforeach()
configure_file(data/copyright ${CMAKE_CURRENT_BINARY_DIR}/data/copyright @ONLY)

# The README's sections (by their "## " titles) for each package.
set(PG_README_quillmark "Running quillmark" "The hand-off record file (for a companion program)")
set(PG_README_pgconvert "pgconvert")
set(PG_README_dev "Using the library from C++")
set(_readmes)
foreach(_comp quillmark pgconvert dev)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/data/${_comp})
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/data/${_comp}/README.md)
  add_custom_command(OUTPUT ${_out}
                     COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cmake/readme-part.sh
                             ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${_out} ${PG_README_${_comp}}
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md
                             ${CMAKE_CURRENT_SOURCE_DIR}/cmake/readme-part.sh
                     VERBATIM)
  list(APPEND _readmes ${_out})
endforeach()
add_custom_target(pg_install_data ALL DEPENDS ${_gz} ${_readmes})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/quillmark.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT quillmark)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/pgconvert.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pgconvert)
set(PG_PACKAGE_quillmark quillmark)
set(PG_PACKAGE_pgconvert pgconvert)
set(PG_PACKAGE_dev libpgraphic-dev)
foreach(_comp quillmark pgconvert dev)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/copyright ${CMAKE_CURRENT_BINARY_DIR}/data/changelog.gz
                ${CMAKE_CURRENT_BINARY_DIR}/data/${_comp}/README.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PG_PACKAGE_${_comp}} COMPONENT ${_comp})
endforeach()
install(FILES docs/library.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libpgraphic-dev
        COMPONENT dev)
