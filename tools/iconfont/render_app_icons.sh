#!/bin/sh
# Render the logo mark (assets/images/ostrel_logo.svg) to the raster icons:
#   assets/launcher_icons/ostrel_32x32.png    tray icon (Linux, macOS)
#   assets/launcher_icons/ostrel_256x256.png  window icon
#   assets/icons/ostrel.ico                   tray icon (Windows): 16, 32, 48 px
# Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert
# (Debian: imagemagick). Each size is rendered from the SVG, not scaled down
# from a larger bitmap, so small sizes stay sharp.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
logo="$repo/assets/images/ostrel_logo.svg"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$repo/assets/launcher_icons" "$repo/assets/icons"
rsvg-convert -w 32 -h 32 "$logo" -o "$repo/assets/launcher_icons/ostrel_32x32.png"
rsvg-convert -w 256 -h 256 "$logo" -o "$repo/assets/launcher_icons/ostrel_256x256.png"
for size in 16 32 48; do
    rsvg-convert -w $size -h $size "$logo" -o "$tmp/$size.png"
done
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$repo/assets/icons/ostrel.ico"
echo "rendered the launcher icons and assets/icons/ostrel.ico"
