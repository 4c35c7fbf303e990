#!/usr/bin/env bash
# The Debian package as a user gets it: built, installed with dpkg (and apt
# for what it depends on), its programs run, a small program built against
# the installed library with CMake and with pkg-config, a hand-off by an
# unprivileged member of brivo under Xvfb, then purged. Installing needs
# root (or sudo without a password); otherwise the test is skipped (77).
# The machine is left as it was found: the group, the record folder and the
# test user are removed again if this script made them.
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
for tool in dpkg apt-get Xvfb xdotool pkg-config; do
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

# One installation at a time on this machine: the package is system-wide.
exec 9>/tmp/quillmark-package-test.lock
flock 9

RECORD=/var/lib/brivo/HKEY_LOCAL_MACHINE.reg
HAD_GROUP=0 HAD_FOLDER=0 HAD_RECORD=0
getent group brivo >/dev/null && HAD_GROUP=1
[ -d /var/lib/brivo ] && HAD_FOLDER=1
[ -f "$RECORD" ] && HAD_RECORD=1 && cp -p "$RECORD" "$WORK/record.saved"
TESTUSER=qmpkgtest
HAD_USER=0
id "$TESTUSER" >/dev/null 2>&1 && HAD_USER=1
XPID=""

cleanup() {
  [ -n "$XPID" ] && "${SUDO[@]}" kill "$XPID" 2>/dev/null
  "${SUDO[@]}" pkill -u "$TESTUSER" 2>/dev/null
  if dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q "ok installed\|config-files"; then
    "${SUDO[@]}" dpkg --purge quillmark >/dev/null 2>&1
  fi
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

step "build the package"
DEB=$(bash scripts/package | tail -1)
[ -f "$DEB" ] || { echo "FAIL: no package built"; exit 1; }
VERSION=$(sed -n 's/^project(Quillmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dpkg-deb -f "$DEB" Depends | grep -q "libqt6widgets6" ||
  fail "Depends does not name the Qt libraries: $(dpkg-deb -f "$DEB" Depends)"

step "install it"
ok=0
for _ in $(seq 60); do # dpkg waits for nobody: retry while another installer runs
  if "${SUDO[@]}" dpkg -i "$DEB" >"$WORK/dpkg.log" 2>&1; then ok=1; break; fi
  grep -q "dpkg frontend lock\|dpkg status database is locked" "$WORK/dpkg.log" || break
  sleep 5
done
if [ "$ok" = 0 ]; then
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -f -y -qq \
    >>"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; echo "FAIL: the package does not install"; exit 1; }
fi
[ "$(stat -c '%U:%G %a' /var/lib/brivo)" = "root:brivo 2775" ] ||
  fail "/var/lib/brivo is $(stat -c '%U:%G %a' /var/lib/brivo), not root:brivo 2775"

step "run the installed programs"
[ "$(/usr/bin/quillmark --version)" = "quillmark $VERSION" ] || fail "quillmark --version: $(/usr/bin/quillmark --version)"
[ "$(/usr/bin/pgconvert --version)" = "pgconvert $VERSION" ] || fail "pgconvert --version"
printf 'P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n' >"$WORK/in.ppm"
/usr/bin/pgconvert --format png --resize 4x "$WORK/in.ppm" "$WORK/out.png" || fail "pgconvert failed"
/usr/bin/pgconvert --info "$WORK/out.png" | grep -q "Size:        4 x 4" || fail "pgconvert wrote no 4 x 4 PNG"
for f in /usr/share/man/man1/quillmark.1.gz /usr/share/man/man1/pgconvert.1.gz \
  /usr/share/applications/quillmark.desktop /usr/share/icons/hicolor/scalable/apps/quillmark.svg \
  /usr/include/pgraphic/core/PixelGraphic.h /usr/include/pgraphic/Version.h; do
  [ -f "$f" ] || fail "$f is not installed"
done

step "build a program against the installed library"
mkdir -p "$WORK/consumer"
cat >"$WORK/consumer/main.cpp" <<'CPP'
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
    g.SetSize(3, 2, cr24Bit);
    g.SetPixel(2, 1, RGBColor(10, 20, 30));
    g.SaveToFile(argv[1]);
    TPixelGraphic back;
    back.LoadFromFile(argv[1]);
    if (back.GetWidth() != 3 || back.GetPixel(2, 1) != RGBColor(10, 20, 30)) status = 1;
  }
  PGraphicShutdown();
  std::printf("pgraphic %s %s\n", PGRAPHIC_VERSION, status ? "wrong" : "ok");
  return status;
}
CPP
cat >"$WORK/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(consumer CXX)
find_package(PGraphic REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE PGraphic::pgraphic)
CMAKE
if cmake -S "$WORK/consumer" -B "$WORK/consumer/build" -G Ninja >"$WORK/consumer.log" 2>&1 &&
  cmake --build "$WORK/consumer/build" >>"$WORK/consumer.log" 2>&1; then
  out=$("$WORK/consumer/build/consumer" "$WORK/c1.bmp") || fail "the CMake consumer failed: $out"
  [ "$out" = "pgraphic $VERSION ok" ] || fail "the CMake consumer printed: $out"
else
  sed 's/^/  | /' "$WORK/consumer.log" | tail -30
  fail "find_package(PGraphic) consumer does not build"
fi
if g++ -o "$WORK/consumer/pc" "$WORK/consumer/main.cpp" $(pkg-config --cflags --libs pgraphic) \
  >"$WORK/pc.log" 2>&1; then
  out=$("$WORK/consumer/pc" "$WORK/c2.png") || fail "the pkg-config consumer failed: $out"
  [ "$out" = "pgraphic $VERSION ok" ] || fail "the pkg-config consumer printed: $out"
else
  sed 's/^/  | /' "$WORK/pc.log" | tail -30
  fail "pkg-config consumer does not build"
fi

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

step "purge; the record stays"
"${SUDO[@]}" dpkg --purge quillmark >"$WORK/purge.log" 2>&1 || { cat "$WORK/purge.log"; fail "purge failed"; }
[ ! -e /usr/bin/quillmark ] || fail "/usr/bin/quillmark is still there after purge"
[ -f "$RECORD" ] || fail "purging removed the record"

[ "$FAILED" = 0 ] && echo "PASS"
exit "$FAILED"
