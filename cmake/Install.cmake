# What `cmake --install` puts in place: the two programs, the library with
# its public headers, a CMake package and a pkg-config file, the desktop
# entry, the icon and the manual pages.
include(GNUInstallDirs)
# The Debian package is named quillmark; its documents go under that name.
set(PG_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmark)
include(CMakePackageConfigHelpers)

# The installed library is one archive (or one shared object) made of the
# objects of every library layer; the layers themselves stay internal.
# (The selection tool's own registry stand-in is not part of it.)
set(PG_LIBRARY_LAYERS platform_kernel platform_dib pg_core pg_formats pgraphic_core platform_gdi
                      platform_ui pg_canvas pg_controls pg_view pgraphic)
set(_objects)
foreach(_layer ${PG_LIBRARY_LAYERS})
  list(APPEND _objects $<TARGET_OBJECTS:${_layer}>)
  if(BUILD_SHARED_LIBS)
    set_target_properties(${_layer} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endforeach()
add_library(pgraphic_dist ${_objects})
set_target_properties(pgraphic_dist PROPERTIES
  OUTPUT_NAME pgraphic
  EXPORT_NAME pgraphic
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  # Beside the build's internal libpgraphic.a, not over it.
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist)
# The public headers include Qt's, so Qt is part of the interface; the
# codecs (libdeflate among them), X11, D-Bus and the Wayland client (the
# desktop portal and outputs of Wayland sessions) are needed only to link.
target_link_libraries(pgraphic_dist PUBLIC Qt6::Gui Qt6::Widgets Threads::Threads
                                    PRIVATE JPEG::JPEG PNG::PNG ZLIB::ZLIB deflate X11::X11
                                            Qt6::DBus wayland-client)
target_compile_features(pgraphic_dist INTERFACE cxx_std_20)
# Headers name each other from the source root ("pgraphic/core/...",
# "platform/kernel/..."); installed, the platform folder lives inside
# include/pgraphic so that it does not claim a generic name in include/.
target_include_directories(pgraphic_dist PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
  $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/generated>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pgraphic>)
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
  install(FILES ${_h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_dir} COMPONENT Development)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/pgraphic/Version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pgraphic)

install(TARGETS quillmark pgconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pgraphic_dist EXPORT PGraphicTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# find_package(PGraphic) -> PGraphic::pgraphic
set(PG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PGraphic)
install(EXPORT PGraphicTargets NAMESPACE PGraphic:: DESTINATION ${PG_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/PGraphicConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfig.cmake
                              INSTALL_DESTINATION ${PG_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/PGraphicConfigVersion.cmake
        DESTINATION ${PG_CMAKE_DIR})

# pkg-config: a static library brings its dependencies to every link.
if(BUILD_SHARED_LIBS)
  set(PG_PC_REQUIRES "Qt6Gui Qt6Widgets")
  set(PG_PC_REQUIRES_PRIVATE "libpng libjpeg zlib libdeflate x11 Qt6DBus wayland-client")
else()
  set(PG_PC_REQUIRES "Qt6Gui Qt6Widgets libpng libjpeg zlib libdeflate x11 Qt6DBus wayland-client")
  set(PG_PC_REQUIRES_PRIVATE "")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(PG_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  set(PG_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/pgraphic.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/pgraphic.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pgraphic.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Desktop entry, icon, manual pages (compressed, as Debian wants them) and
# the package's copyright and changelog.
install(FILES data/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/quillmark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(_gz)
foreach(_page quillmark.1 pgconvert.1 changelog)
  set(VERSION ${PROJECT_VERSION})
  configure_file(data/${_page} ${CMAKE_CURRENT_BINARY_DIR}/data/${_page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/data/${_page}.gz
                     COMMAND gzip -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/data/${_page}
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/data/${_page})
  list(APPEND _gz ${CMAKE_CURRENT_BINARY_DIR}/data/${_page}.gz)
endforeach()
add_custom_target(pg_install_data ALL DEPENDS ${_gz})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/quillmark.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/data/pgconvert.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/copyright ${CMAKE_CURRENT_BINARY_DIR}/data/changelog.gz
        DESTINATION ${PG_DOCDIR})
