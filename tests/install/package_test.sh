#!/usr/bin/env bash
# The Debian packages as users get them: built and checked with lintian
# (scripts/package), their control data checked, then on this machine
#   - pgconvert alone: it runs, and neither the tool nor Qt comes with it;
#   - libpgraphic-dev alone: its -dev dependencies cover what its pkg-config
#     files and CMake package require, and programs of the image core only
#     and of the whole library build against it with CMake and pkg-config;
#   - quillmark alone: group, folder, desktop entry, a hand-off by an
#     unprivileged member of brivo under Xvfb; apt remove and dpkg --purge
#     keep the record and the group;
#   - an upgrade from the old single quillmark package to the three.
# Installing needs root (or sudo without a password); otherwise the test is
# skipped (77). The machine is left as it was found: the group, the record
# folder and the test user are removed again if this script made them.
set -uo pipefail
cd "$(dirname "$0")/../.."
SRC=$PWD

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  SUDO=(sudo -n)
else
  echo "SKIP: installing a package needs root or password-less sudo"
  exit 77
fi
for tool in dpkg dpkg-deb apt-get Xvfb xdotool pkg-config desktop-file-validate readelf; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (see scripts/deps)"; exit 77; }
done

WORK=$(mktemp -d /tmp/quillmark-package.XXXXXX)
chmod 755 "$WORK"
FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}
step() { echo "== $*"; }

# One installation at a time on this machine: the packages are system-wide.
exec 9>/tmp/quillmark-package-test.lock
flock 9

PACKAGES=(quillmark pgconvert libpgraphic-dev)
RECORD=/var/lib/brivo/HKEY_LOCAL_MACHINE.reg
HAD_GROUP=0 HAD_FOLDER=0 HAD_RECORD=0
getent group brivo >/dev/null && HAD_GROUP=1
[ -d /var/lib/brivo ] && HAD_FOLDER=1
[ -f "$RECORD" ] && HAD_RECORD=1 && cp -p "$RECORD" "$WORK/record.saved"
TESTUSER=qmpkgtest
HAD_USER=0
id "$TESTUSER" >/dev/null 2>&1 && HAD_USER=1
XPID=""

# Status of a package: installed, config-files or absent.
state() {
  case "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" in
  *"ok installed") echo installed ;;
  *config-files) echo config-files ;;
  *) echo absent ;;
  esac
}

purge_all() {
  local p
  for p in "${PACKAGES[@]}"; do
    [ "$(state "$p")" = absent ] || "${SUDO[@]}" dpkg --purge "$p" >>"$WORK/purge.log" 2>&1
  done
}

cleanup() {
  [ -n "$XPID" ] && "${SUDO[@]}" kill "$XPID" 2>/dev/null
  "${SUDO[@]}" pkill -u "$TESTUSER" 2>/dev/null
  purge_all
  if [ "$HAD_RECORD" = 1 ]; then
    "${SUDO[@]}" cp -p "$WORK/record.saved" "$RECORD"
  else
    "${SUDO[@]}" rm -f "$RECORD" "$RECORD.lock" "$RECORD.tmp"
  fi
  [ "$HAD_FOLDER" = 1 ] || "${SUDO[@]}" rmdir /var/lib/brivo 2>/dev/null
  [ "$HAD_USER" = 1 ] || "${SUDO[@]}" userdel "$TESTUSER" 2>/dev/null
  [ "$HAD_GROUP" = 1 ] || "${SUDO[@]}" groupdel brivo 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# dpkg -i of the given packages. dpkg does not wait for another installer's
# lock: while the log says the lock is held, wait for it (and only then).
install_debs() {
  local i
  for i in $(seq 60); do
    if "${SUDO[@]}" dpkg -i "$@" >"$WORK/dpkg.log" 2>&1; then return 0; fi
    grep -q "dpkg frontend lock\|dpkg status database is locked" "$WORK/dpkg.log" || break
    sleep 5
  done
  sed 's/^/  | /' "$WORK/dpkg.log"
  return 1
}

# Every file of a package's data is in place and belongs to that package.
check_owned() { # DEB PACKAGE
  local f owner
  while read -r f; do
    [ -e "$f" ] || [ -L "$f" ] || { fail "$f of $2 is not installed"; continue; }
    owner=$(dpkg-query -S "$f" 2>/dev/null | sed -n '1s/:.*//p')
    [ "$owner" = "$2" ] || fail "$f belongs to '$owner', not $2"
  done < <(dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
}

if [ "$(state quillmark)$(state pgconvert)$(state libpgraphic-dev)" != absentabsentabsent ]; then
  echo "note: purging the installed packages first"
  purge_all
fi

step "build the packages (scripts/package)"
bash scripts/package >"$WORK/package.log" 2>&1 || {
  sed 's/^/  | /' "$WORK/package.log" | tail -40
  echo "FAIL: scripts/package failed"
  exit 1
}
grep -q '^[WE]: ' "$WORK/package.log" && fail "lintian warned: $(grep '^[WE]: ' "$WORK/package.log")"
grep -q 'Building\|Checking with lintian' "$WORK/package.log" || fail "scripts/package shows no progress"
grep -q 'g++\|c++ \|-std=' "$WORK/package.log" && fail "scripts/package shows compiler lines"
declare -A DEB
for p in "${PACKAGES[@]}"; do
  DEB[$p]=$(grep "/${p}_[^/]*\.deb\$" "$WORK/package.log" | tail -1)
  [ -f "${DEB[$p]}" ] || { echo "FAIL: scripts/package printed no path of $p"; exit 1; }
done
VERSION=$(sed -n 's/^project(Quillmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
field() { dpkg-deb -f "${DEB[$1]}" "$2"; }

step "control data"
for p in "${PACKAGES[@]}"; do
  [ "$(field "$p" Version)" = "$VERSION" ] || fail "$p has version $(field "$p" Version)"
  [ "$(field "$p" Maintainer)" = "$(field quillmark Maintainer)" ] || fail "$p has another maintainer"
  [ "$(field "$p" Priority)" = optional ] || fail "$p has priority $(field "$p" Priority)"
done
[ "$(field quillmark Section)" = graphics ] || fail "quillmark is in section $(field quillmark Section)"
[ "$(field pgconvert Section)" = graphics ] || fail "pgconvert is in section $(field pgconvert Section)"
[ "$(field libpgraphic-dev Section)" = libdevel ] || fail "libpgraphic-dev is in $(field libpgraphic-dev Section)"
grep -q "libqt6widgets6" <<<"$(field quillmark Depends)" || fail "quillmark does not depend on Qt: $(field quillmark Depends)"
grep -q "adduser" <<<"$(field quillmark Depends)" || fail "quillmark does not depend on adduser"
grep -qi "qt" <<<"$(field pgconvert Depends)" && fail "pgconvert depends on Qt: $(field pgconvert Depends)"
grep -q "libjpeg" <<<"$(field pgconvert Depends)" || fail "pgconvert's Depends lacks the codecs: $(field pgconvert Depends)"
tr "\n" " " <<<"$(field quillmark Description)" | grep -ci "purging.*keeps.*record" >/dev/null ||
  fail "quillmark's description does not say that purging keeps the record"
for p in pgconvert libpgraphic-dev; do
  for f in Replaces Breaks; do
    grep -q "quillmark (<< " <<<"$(field "$p" "$f")" || fail "$p: $f does not name the old quillmark"
  done
done
declare -A LISTING
for p in "${PACKAGES[@]}"; do
  LISTING[$p]=$(dpkg-deb -c "${DEB[$p]}")
  for f in copyright changelog.gz README.md; do
    grep -q " \./usr/share/doc/$p/$f\$" <<<"${LISTING[$p]}" || fail "$p lacks /usr/share/doc/$p/$f"
  done
done
grep -q " \./usr/share/doc/libpgraphic-dev/library.md\$" <<<"${LISTING[libpgraphic-dev]}" ||
  fail "libpgraphic-dev lacks the library guide"
dpkg-deb -x "${DEB[quillmark]}" "$WORK/quillmark-root"
desktop-file-validate "$WORK/quillmark-root/usr/share/applications/quillmark.desktop" \
  >"$WORK/desktop.log" 2>&1
[ -s "$WORK/desktop.log" ] && fail "desktop-file-validate: $(cat "$WORK/desktop.log")"

# The stand-in for the old single package: the version before the split,
# holding what the three packages hold now (a superset of its files), so
# that every file the new packages take over from it is in the way.
step "make a stand-in for the old single quillmark package"
OLD="$WORK/old"
mkdir -p "$OLD/DEBIAN"
for p in "${PACKAGES[@]}"; do dpkg-deb -x "${DEB[$p]}" "$OLD"; done
rm -rf "$OLD/usr/share/doc/pgconvert" "$OLD/usr/share/doc/libpgraphic-dev"
cat >"$OLD/DEBIAN/control" <<EOF
Package: quillmark
Version: 1.0.0
Architecture: $(dpkg --print-architecture)
Maintainer: $(field quillmark Maintainer)
Depends: $(field quillmark Depends)
Section: graphics
Priority: optional
Description: screen area selection tool and the PGraphic image library
 The one package before the split (a stand-in made by the package test).
EOF
cp "$SRC/data/debian/postinst" "$OLD/DEBIAN/postinst"
chmod 755 "$OLD/DEBIAN/postinst"
dpkg-deb --root-owner-group -b "$OLD" "$WORK/quillmark_1.0.0_old.deb" >/dev/null ||
  fail "cannot build the old package's stand-in"

step "libpgraphic-dev: its Depends cover what its pkg-config files and CMake package require"
DEVROOT="$WORK/dev-root"
dpkg-deb -x "${DEB[libpgraphic-dev]}" "$DEVROOT"
# The packages that satisfy Depends: those named, what they depend on, and
# those that provide a name.
DEPENDS=$(field libpgraphic-dev Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | grep .)
SATISFY=$( (
  echo "$DEPENDS"
  for d in $DEPENDS; do
    dpkg-query -W -f='${Depends}\n' "$d" 2>/dev/null | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'
  done
) | grep . | sort -u)
check_provider() { # WHAT FILE
  local file=$2 pkg
  pkg=$(dpkg-query -S "$file" 2>/dev/null | sed -n '1s/:.*//p')
  if [ -z "$pkg" ] && [ -e "$file" ]; then # merged /usr: the real path is what dpkg knows
    pkg=$(dpkg-query -S "$(readlink -f "$file")" 2>/dev/null | sed -n '1s/:.*//p')
  fi
  if [ -z "$pkg" ]; then
    fail "$1: no package provides $file"
  elif ! grep -qx "${pkg%%:*}" <<<"$SATISFY"; then
    fail "$1 comes from $pkg ($file), which Depends of libpgraphic-dev does not bring"
  else
    echo "  $1: $file from $pkg"
  fi
}
for pc in "$DEVROOT"/usr/lib/*/pkgconfig/*.pc; do
  for mod in $(sed -n 's/^Requires\(\.private\)\?://p' "$pc" | tr ',' ' '); do
    [ -e "$(dirname "$pc")/$mod.pc" ] && continue # one of ours
    path=$(pkg-config --path "$mod" 2>/dev/null)
    [ -n "$path" ] || { fail "$(basename "$pc"): module $mod is not on this machine"; continue; }
    check_provider "pkg-config $mod" "$path"
  done
done
mkdir -p "$WORK/probe"
cat >"$WORK/probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(probe CXX)
find_package(PGraphic REQUIRED)
# For each library the PGraphic targets link: its file, and the package
# configuration that defined it.
foreach(_target PGraphic::core PGraphic::pgraphic)
  get_target_property(_links ${_target} INTERFACE_LINK_LIBRARIES)
  foreach(_lib ${_links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
    if(_lib MATCHES "^PGraphic::|^Threads::")
      continue()
    elseif(TARGET ${_lib})
      get_target_property(_configs ${_lib} IMPORTED_CONFIGURATIONS)
      get_target_property(_file ${_lib} IMPORTED_LOCATION)
      foreach(_config ${_configs})
        if(NOT _file)
          get_target_property(_file ${_lib} IMPORTED_LOCATION_${_config})
        endif()
      endforeach()
      message(STATUS "PROBE ${_lib} ${_file}")
    else()
      find_library(_found_${_lib} ${_lib})
      message(STATUS "PROBE ${_lib} ${_found_${_lib}}")
    endif()
  endforeach()
endforeach()
get_cmake_property(_vars VARIABLES)
foreach(_var ${_vars})
  if(_var MATCHES "^[A-Za-z0-9]+_DIR$" AND NOT _var MATCHES "^PGraphic" AND EXISTS "${${_var}}")
    file(GLOB _config "${${_var}}/*Config.cmake" "${${_var}}/*-config.cmake")
    if(_config)
      list(GET _config 0 _config)
      message(STATUS "PROBE ${_var} ${_config}")
    endif()
  endif()
endforeach()
CMAKE
if cmake -S "$WORK/probe" -B "$WORK/probe/build" -DCMAKE_PREFIX_PATH="$DEVROOT/usr" \
  >"$WORK/probe.log" 2>&1; then
  n=0
  while read -r _ _ what file; do
    check_provider "CMake $what" "$file"
    n=$((n + 1))
  done < <(grep '^-- PROBE ' "$WORK/probe.log")
  [ "$n" -ge 8 ] || fail "the CMake probe found only $n requirements"
else
  sed 's/^/  | /' "$WORK/probe.log" | tail -20
  fail "find_package(PGraphic) fails on the unpacked package"
fi

step "pgconvert alone"
install_debs "${DEB[pgconvert]}" || fail "pgconvert does not install"
[ "$(state quillmark)" = absent ] || fail "installing pgconvert brought quillmark"
[ "$(/usr/bin/pgconvert --version)" = "pgconvert $VERSION" ] || fail "pgconvert --version"
printf 'P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n' >"$WORK/in.ppm"
/usr/bin/pgconvert --format png --resize 4x "$WORK/in.ppm" "$WORK/out.png" || fail "pgconvert failed"
grep -q "Size:        4 x 4" <<<"$(/usr/bin/pgconvert --info "$WORK/out.png")" || fail "pgconvert wrote no 4 x 4 PNG"
grep -qi qt <<<"$(ldd /usr/bin/pgconvert)" && fail "the installed pgconvert loads Qt"
man -w pgconvert >/dev/null 2>&1 || [ -f /usr/share/man/man1/pgconvert.1.gz ] || fail "no pgconvert man page"
check_owned "${DEB[pgconvert]}" pgconvert
"${SUDO[@]}" dpkg --purge pgconvert >/dev/null 2>&1 || fail "pgconvert does not purge"

step "libpgraphic-dev alone: programs built against it"
install_debs "${DEB[libpgraphic-dev]}" || fail "libpgraphic-dev does not install"
[ "$(state quillmark)$(state pgconvert)" = absentabsent ] || fail "libpgraphic-dev brought a program"
check_owned "${DEB[libpgraphic-dev]}" libpgraphic-dev
mkdir -p "$WORK/consumer"
cat >"$WORK/consumer/core.cpp" <<'CPP'
// Needs only the image core: no Qt, no display.
#include <cstdio>
#include "pgraphic/PGraphicCore.h"
#include "pgraphic/Version.h"
#include "pgraphic/core/PixelGraphic.h"

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  PGraphicCoreStartup();
  int status = 0;
  {
    TPixelGraphic g;
    g.SetSize(3, 2, cr24Bit);
    g.SetPixel(2, 1, RGBColor(10, 20, 30));
    g.SaveToFile(argv[1]);
    TPixelGraphic back;
    back.LoadFromFile(argv[1]);
    if (back.GetWidth() != 3 || back.GetPixel(2, 1) != RGBColor(10, 20, 30)) status = 1;
  }
  PGraphicCoreShutdown();
  std::printf("pgraphic %s %s\n", PGRAPHIC_VERSION, status ? "wrong" : "ok");
  return status;
}
CPP
cat >"$WORK/consumer/whole.cpp" <<'CPP'
// The whole library: start-up with the view's cursors, a drawing on a graphic.
#include <cstdio>
#include "pgraphic/PGraphic.h"
#include "pgraphic/Version.h"
#include "pgraphic/core/PixelGraphic.h"

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  PGraphicStartup();
  int status = 0;
  {
    TPixelGraphic g;
    g.SetSize(3, 2, cr8Bit);
    g.SetPaletteIdent(pSpecial216);
    g.SetPixelColor(2, 1, RGBColor(0, 51, 102));
    g.SaveToFile(argv[1]);
    TPixelGraphic back;
    back.LoadFromFile(argv[1]);
    if (back.GetWidth() != 3 || back.GetPixelColor(2, 1) != RGBColor(0, 51, 102)) status = 1;
  }
  PGraphicShutdown();
  std::printf("pgraphic %s %s\n", PGRAPHIC_VERSION, status ? "wrong" : "ok");
  return status;
}
CPP
cat >"$WORK/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(consumer CXX)
find_package(PGraphic 1 REQUIRED)
add_executable(core core.cpp)
target_link_libraries(core PRIVATE PGraphic::core)
add_executable(whole whole.cpp)
target_link_libraries(whole PRIVATE PGraphic::pgraphic)
CMAKE
# Runs a consumer; a core one must load no Qt library.
run_consumer() { # HOW KIND PROGRAM OUTPUT
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$3" "$4") || fail "the $1 $2 consumer failed: $out"
  [ "$out" = "pgraphic $VERSION ok" ] || fail "the $1 $2 consumer printed: $out"
  if [ "$2" = core ] && grep -i "NEEDED.*qt" <<<"$(readelf -d "$3")"; then
    fail "the $1 core consumer links Qt"
  fi
}
if cmake -S "$WORK/consumer" -B "$WORK/consumer/build" -G Ninja >"$WORK/consumer.log" 2>&1 &&
  cmake --build "$WORK/consumer/build" >>"$WORK/consumer.log" 2>&1; then
  run_consumer CMake core "$WORK/consumer/build/core" "$WORK/c1.bmp"
  run_consumer CMake whole "$WORK/consumer/build/whole" "$WORK/c2.bmp"
else
  sed 's/^/  | /' "$WORK/consumer.log" | tail -30
  fail "the find_package(PGraphic) consumers do not build"
fi
for kind in core whole; do
  module=pgraphic
  [ "$kind" = core ] && module=pgraphic-core
  # shellcheck disable=SC2046 # pkg-config's words are separate arguments
  if g++ -o "$WORK/consumer/pc-$kind" "$WORK/consumer/$kind.cpp" $(pkg-config --cflags --libs $module) \
    >"$WORK/pc.log" 2>&1; then
    run_consumer pkg-config "$kind" "$WORK/consumer/pc-$kind" "$WORK/c3-$kind.png"
  else
    sed 's/^/  | /' "$WORK/pc.log" | tail -30
    fail "the pkg-config $module consumer does not build"
  fi
done
"${SUDO[@]}" dpkg --purge libpgraphic-dev >/dev/null 2>&1 || fail "libpgraphic-dev does not purge"

step "quillmark alone"
install_debs "${DEB[quillmark]}" || fail "quillmark does not install"
[ "$(state pgconvert)$(state libpgraphic-dev)" = absentabsent ] || fail "quillmark brought another package"
check_owned "${DEB[quillmark]}" quillmark
[ "$(stat -c '%U:%G %a' /var/lib/brivo)" = "root:brivo 2775" ] ||
  fail "/var/lib/brivo is $(stat -c '%U:%G %a' /var/lib/brivo), not root:brivo 2775"
[ "$(/usr/bin/quillmark --version)" = "quillmark $VERSION" ] || fail "quillmark --version: $(/usr/bin/quillmark --version)"
for f in /usr/share/man/man1/quillmark.1.gz /usr/share/applications/quillmark.desktop \
  /usr/share/icons/hicolor/scalable/apps/quillmark.svg; do
  [ -f "$f" ] || fail "$f is not installed"
done
zcat /usr/share/man/man1/quillmark.1.gz | grep -c 'recall' >/dev/null || fail "quillmark.1 does not name --recall"

step "hand-off by an unprivileged member of brivo"
if [ "$HAD_USER" = 0 ]; then
  "${SUDO[@]}" useradd --no-create-home --shell /usr/sbin/nologin --groups brivo "$TESTUSER" ||
    fail "cannot create the test user"
fi
"${SUDO[@]}" adduser --quiet "$TESTUSER" brivo >/dev/null 2>&1 || true
"${SUDO[@]}" rm -f "$RECORD" "$RECORD.lock" "$RECORD.tmp"
cp "$SRC/tests/install/handoff.sh" "$WORK/handoff.sh"
chmod 755 "$WORK/handoff.sh"
mkdir -p "$WORK/handoff"
"${SUDO[@]}" chown "$TESTUSER" "$WORK/handoff"
if ! "${SUDO[@]}" runuser -u "$TESTUSER" -- env -i PATH=/usr/bin:/bin HOME="$WORK/handoff" \
  bash "$WORK/handoff.sh" "$WORK/handoff"; then
  fail "the hand-off did not run through"
fi
for want in '"lx"="100"' '"rx"="301"' '"tp"="120"' '"bt"="261"' '"sx"="1024"' '"sy"="768"' \
  '"updated"="1"'; do
  grep -qxF "$want" <(tr -d '\r' <"$RECORD" 2>/dev/null) || fail "record lacks $want"
done
[ "$(stat -c %G "$RECORD" 2>/dev/null)" = brivo ] || fail "the record does not belong to brivo"
[ "$(( 0$(stat -c %a "$RECORD" 2>/dev/null) & 020 ))" -ne 0 ] || fail "the record is not group-writable"
cp "$RECORD" "$WORK/record.written"

step "apt remove keeps the record and the group"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y -qq \
  quillmark >"$WORK/remove.log" 2>&1 || { sed 's/^/  | /' "$WORK/remove.log"; fail "apt remove failed"; }
[ ! -e /usr/bin/quillmark ] || fail "/usr/bin/quillmark is still there after apt remove"
cmp -s "$RECORD" "$WORK/record.written" || fail "apt remove changed or removed the record"
getent group brivo >/dev/null || fail "apt remove removed the group brivo"

step "dpkg --purge keeps the record"
install_debs "${DEB[quillmark]}" || fail "quillmark does not install again"
"${SUDO[@]}" dpkg --purge quillmark >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log"; fail "purge failed"; }
[ "$(state quillmark)" = absent ] || fail "quillmark is $(state quillmark) after purge"
cmp -s "$RECORD" "$WORK/record.written" || fail "purging changed or removed the record"
getent group brivo >/dev/null || fail "purging removed the group brivo"

step "upgrade from the old single quillmark package"
install_debs "$WORK/quillmark_1.0.0_old.deb" || fail "the old package's stand-in does not install"
[ -x /usr/bin/pgconvert ] || fail "the old package did not install pgconvert"
install_debs "${DEB[quillmark]}" "${DEB[pgconvert]}" "${DEB[libpgraphic-dev]}" ||
  fail "the three packages do not install over the old one"
for p in "${PACKAGES[@]}"; do
  [ "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)" = "$VERSION" ] || fail "$p $VERSION is not installed"
  check_owned "${DEB[$p]}" "$p"
done
[ "$(/usr/bin/pgconvert --version)" = "pgconvert $VERSION" ] || fail "pgconvert --version after the upgrade"
cmp -s "$RECORD" "$WORK/record.written" || fail "the upgrade changed the record"
purge_all
for f in /usr/bin/quillmark /usr/bin/pgconvert /usr/include/pgraphic/core/PixelGraphic.h; do
  [ ! -e "$f" ] || fail "$f is still there after purging the three"
done

[ "$FAILED" = 0 ] && echo "PASS"
exit "$FAILED"
