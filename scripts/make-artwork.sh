#!/usr/bin/env bash
# Draws Korvane's artwork with ImageMagick and writes it to resources/artwork/:
#   splash.png          445x320, the product picture of the splash and About windows
#   korvane-<n>.png     the application icon at n = 16, 24, 32, 48, 64, 128, 256
# The PNGs are committed; run this again only to change the pictures.
# Needs ImageMagick's convert and the DejaVu fonts (both installed by scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

out=resources/artwork
mkdir -p "$out"

fonts=/usr/share/fonts/truetype/dejavu
bold="$fonts/DejaVuSans-Bold.ttf"
regular="$fonts/DejaVuSans.ttf"
for f in "$bold" "$regular"; do
  [ -r "$f" ] || { echo "missing font $f (package fonts-dejavu-core)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Keep the files byte-for-byte reproducible: no timestamps or other chunks that change per run.
png_opts=(-strip -define png:exclude-chunks=date,time)

# The emblem, drawn once at 512x512: a blue rounded tile carrying a white page with text lines,
# and an orange badge with a tick that says "this page changed".
convert -size 512x512 xc:none \
  \( -size 512x512 gradient:'#3b9be0'-'#164a8c' -alpha set \) \
  \( -size 512x512 xc:none -fill white -draw 'roundrectangle 8,8 503,503 96,96' \) \
  -delete 0 -compose DstIn -composite -compose Over \
  -fill white -stroke '#0f3466' -strokewidth 6 \
  -draw 'polygon 116,72 300,72 392,164 392,440 116,440' \
  -fill '#cfe2f6' -stroke '#0f3466' -strokewidth 6 \
  -draw 'polygon 300,72 300,164 392,164' \
  -stroke '#7a9cc4' -strokewidth 22 \
  -draw 'stroke-linecap round line 164,214 344,214' \
  -draw 'stroke-linecap round line 164,274 344,274' \
  -draw 'stroke-linecap round line 164,334 260,334' \
  -fill '#f28c1b' -stroke white -strokewidth 14 \
  -draw 'circle 360,380 360,474' \
  -fill none -stroke white -strokewidth 26 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 316,382 348,414 406,350' \
  "$tmp/emblem.png"

# Each icon size is scaled from the large drawing so the shapes stay the same at every size.
for n in 16 24 32 48 64 128 256; do
  convert "$tmp/emblem.png" -filter Lanczos -resize "${n}x${n}" "${png_opts[@]}" \
    "PNG32:$out/korvane-$n.png"
done

# The splash picture: a deep blue field with soft rings behind the emblem, the name and a tag line.
# The strip along the bottom stays plain: the windows lay their "Version 3.00" label over it.
convert -size 445x320 gradient:'#1d5fa8'-'#0b2447' \
  -fill none -stroke '#2a6fb8' -strokewidth 2 \
  -draw 'circle 96,140 96,40' -draw 'circle 96,140 96,14' -draw 'circle 96,140 96,-12' \
  \( "$tmp/emblem.png" -filter Lanczos -resize 128x128 \) -geometry +32+76 -composite \
  -stroke none -fill white -font "$bold" -pointsize 50 -annotate +180+142 'Korvane' \
  -fill '#9cc8f0' -font "$regular" -pointsize 14 -annotate +183+172 'Keeps watch over your web pages' \
  -annotate +183+194 'and tells you which ones changed' \
  -fill '#f28c1b' -draw 'rectangle 183,208 300,211' \
  -fill '#0a1f3d' -draw 'rectangle 0,262 445,320' \
  -fill '#f28c1b' -draw 'rectangle 0,262 445,264' \
  "${png_opts[@]}" "PNG24:$out/splash.png"

echo "artwork written to $out"
