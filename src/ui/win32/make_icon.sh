#!/bin/bash
# Draws the program's icon (a clock face on a display-green tile) and writes
# varnel_setup_clock.ico with the sizes Windows asks for. Run once; the .ico is kept in the repo,
# so building needs no ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
convert -size 256x256 xc:none \
  -fill '#1f3a2a' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#f4f1e6' -stroke '#0d1a12' -strokewidth 10 -draw 'circle 128,128 128,36' \
  -stroke '#0d1a12' -strokewidth 6 \
  -draw 'line 128,48 128,66' -draw 'line 128,190 128,208' \
  -draw 'line 48,128 66,128' -draw 'line 190,128 208,128' \
  -strokewidth 16 -draw 'line 128,128 128,76' \
  -strokewidth 11 -draw 'line 128,128 178,150' \
  -stroke none -fill '#c0392b' -draw 'circle 128,128 128,114' \
  -define icon:auto-resize=48,32,24,16 \
  "$here/varnel_setup_clock.ico"
