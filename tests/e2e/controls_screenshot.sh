#!/bin/sh
# Screenshot of the transparent controls on a picture under Xvfb:
#   tests/e2e/controls_screenshot.sh BUILD_DIR [OUTPUT.png]
# BUILD_DIR holds pgcontrolsdemo. Needs xvfb-run and ImageMagick's import.
set -eu
build=${1:?build directory}
out=${2:-controls.png}
demo="$build/pgcontrolsdemo"
[ -x "$demo" ] || { echo "no $demo; build the pgcontrolsdemo target" >&2; exit 1; }
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 800x600x24" sh -c '
  "$1" 8 &
  pid=$!
  sleep 4
  import -window root "$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' sh "$demo" "$out"
echo "$out"
