#!/usr/bin/env bash
# Two screenshots of pgviewdemo under Xvfb, 120 ms apart: a picture at twice
# its size with an animated selection and its handles. Where the frame lies
# the two differ (its stripes move); nowhere else.
#   tools/viewdemo/screenshot.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=${1:?build dir}
out=${2:-.}
xvfb-run -a -s "-screen 0 1024x700x24" sh -c "
  '$build/pgviewdemo' '' 4 & sleep 2.5
  import -window root '$out/view-shot1.png'; sleep 0.12
  import -window root '$out/view-shot2.png'; wait"
echo "pixels that differ: $(compare -metric AE "$out/view-shot1.png" "$out/view-shot2.png" null: 2>&1 || true)"
