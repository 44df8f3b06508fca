#!/usr/bin/env bash
# Makes the picture fixtures of the preview tests once, with Debian's tools
# (imagemagick, webp, libjpeg-turbo-progs), and the references they are
# compared with: NAME.rgba is `convert NAME -depth 8 rgba:-` (16-bit samples
# rounded from `-depth 16`, see below), and for the large
# picture NAME.crc holds the CRC-32 of that output in hexadecimal.
# Run from this folder: bash make_fixtures.sh
set -euo pipefail
IM=/usr/bin/convert
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# PNG: 8-bit grey, 1-bit grey, RGB interlaced, RGBA, 16-bit grey with alpha
# (a height of 37 makes 16-bit steps that are not multiples of 257, so the
# rounding to 8 bits shows), indexed with a transparent colour.
$IM -size 13x7 gradient:black-white -define png:color-type=0 -depth 8 PNG:grey8.png
$IM -size 9x5 pattern:checkerboard -colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1 PNG:grey1.png
$IM -size 11x9 gradient:red-blue -interlace PNG -define png:color-type=2 PNG24:rgb_interlaced.png
$IM -size 10x6 gradient:yellow-navy \( -size 10x6 gradient:white-black -rotate 90 -resize 10x6! \) \
    -alpha off -compose CopyOpacity -composite -define png:color-type=6 PNG32:rgba.png
$IM -size 5x37 gradient:black-white \( -size 5x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite \
    -colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16 PNG:grey_alpha16.png
$IM -size 6x4 xc:red -fill blue -draw "rectangle 0,0 2,3" -fill none -draw "color 5,3 point" \
    -fill "#00000000" -draw "rectangle 4,0 5,1" PNG8:indexed.png

# A 2048 x 2048 PNG (decoded) and a 2049 x 1 PNG (refused from its header).
$IM -size 2048x2048 gradient:teal-orange -define png:color-type=2 PNG24:big_2048.png
$IM -size 2049x1 xc:gray50 PNG24:wide_2049.png

# JPEG by cjpeg from PPM: colour, grey, progressive; a 2049-wide one; and a
# 2048 x 2048 one cut after 3000 bytes, whose header is whole and body is not.
$IM -size 24x16 gradient:green-purple ppm:"$tmp/colour.ppm"
cjpeg -quality 85 "$tmp/colour.ppm" > photo.jpg
cjpeg -quality 90 -grayscale "$tmp/colour.ppm" > grey.jpg
cjpeg -quality 80 -progressive "$tmp/colour.ppm" > progressive.jpg
$IM -size 2049x8 xc:gray40 ppm:"$tmp/wide.ppm"
cjpeg "$tmp/wide.ppm" > wide_2049.jpg
$IM -size 2048x2048 plasma:fractal -seed 7 ppm:"$tmp/big.ppm" 2>/dev/null || $IM -size 2048x2048 gradient:red-blue ppm:"$tmp/big.ppm"
cjpeg -quality 90 "$tmp/big.ppm" > "$tmp/big.jpg"
head -c 3000 "$tmp/big.jpg" > truncated_2048.jpg

# WebP by cwebp: lossless with alpha, lossy without.
cwebp -quiet -lossless rgba.png -o lossless_alpha.webp
cwebp -quiet -q 80 "$tmp/colour.ppm" -o lossy.webp 2>/dev/null || { $IM "$tmp/colour.ppm" "$tmp/colour.png"; cwebp -quiet -q 80 "$tmp/colour.png" -o lossy.webp; }

# A GIF, which is never shown.
$IM -size 4x4 xc:red picture.gif

for f in grey8.png grey1.png rgb_interlaced.png rgba.png indexed.png \
         photo.jpg grey.jpg progressive.jpg lossless_alpha.webp lossy.webp; do
    $IM "$f" -depth 8 rgba:"$f.rgba"
done
# ImageMagick's own 8-bit output of 16-bit grey cuts some samples one step
# low; its 16-bit samples are exact, and are rounded here to the nearest
# 8-bit value (v / 257), as the decoder does.
$IM grey_alpha16.png -depth 16 rgba:- | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
v = struct.unpack("<%dH" % (len(d) // 2), d)
sys.stdout.buffer.write(bytes((x * 255 + 32895) >> 16 for x in v))' > grey_alpha16.png.rgba
$IM big_2048.png -depth 8 rgba:- | python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))' > big_2048.png.crc
