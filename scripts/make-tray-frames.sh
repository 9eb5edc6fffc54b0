#!/usr/bin/env bash
# Draws the four frames of the tray animation with ImageMagick and writes them to resources/tray/:
#   donut-<n>.png   n = 1..4, 64x64, 24-bit colour (no alpha channel)
# A ring-shaped "donut" on a blue tile with an orange quarter of icing that turns a quarter of a
# circle from one frame to the next, so the four frames played in order make the icon spin.
# The PNGs are committed; run this again only to change the pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

out=resources/tray
mkdir -p "$out"

# Keep the files byte-for-byte reproducible: no timestamps or other chunks that change per run.
png_opts=(-strip -define png:exclude-chunks=date,time)

# Point at angle $1 (degrees, clockwise from 3 o'clock) and radius $2 around the centre 128,128.
point() {
  awk -v a="$1" -v r="$2" 'BEGIN { t = a * 3.14159265 / 180; printf "%.1f,%.1f", 128 + r * cos(t), 128 + r * sin(t) }'
}

# Drawn at 256x256 and scaled down so that the ring's edges are smooth at 64x64.
bg='#164a8c'
for n in 1 2 3 4; do
  start=$(( (n - 1) * 90 - 135 ))
  wedge="128,128"
  for step in 0 1 2 3 4 5; do
    wedge="$wedge $(point $(( start + step * 20 )) 200)"
  done
  convert -size 256x256 xc:"$bg" \
    -stroke none -fill '#e0a85a' -draw 'circle 128,128 128,12' \
    -fill '#f28c1b' -draw "polygon $wedge" \
    -fill none -stroke "$bg" -strokewidth 80 -draw 'circle 128,128 128,-28' \
    -stroke none -fill "$bg" -draw 'circle 128,128 128,76' \
    -fill none -stroke '#0b2447' -strokewidth 8 -draw 'circle 128,128 128,12' -draw 'circle 128,128 128,76' \
    -stroke white -strokewidth 12 -draw "stroke-linecap round line $(point $(( start + 35 )) 96) $(point $(( start + 65 )) 96)" \
    -filter Lanczos -resize 64x64 -type TrueColor "${png_opts[@]}" "PNG24:$out/donut-$n.png"
done

echo "tray frames written to $out"
