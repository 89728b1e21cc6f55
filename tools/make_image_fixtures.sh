#!/bin/sh
# Makes the image fixtures under tests/data/images with ImageMagick (Debian's
# imagemagick package) from two synthetic 7 x 5 pictures, and beside each file
# ImageMagick's own text dump of it (*.txt). DXT files are dumped by
# tools/dxt_decode.py, which decodes by the engine's block rule. ImageMagick 6
# writes neither top-down BMPs nor DXT3, so those are derived by
# tools/image_fixtures.py from files it wrote. Nor does it write SGI files of
# two channels or run-length SGI files of two bytes a channel: those, with
# the dumps of the picture they hold, come from tools/image_fixtures.py.
set -e
IM=${IM:-/usr/bin/convert}
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=${1:-$HERE/../tests/data/images}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$OUT"
python3 "$HERE/image_fixtures.py" pictures "$TMP"
RGB=$TMP/rgb.ppm
RGBA=$TMP/rgba.pam

$IM "$RGB" -colors 12 -type Palette -compress None BMP3:"$OUT/bmp4.bmp"
$IM "$RGB" -type Palette -compress None BMP3:"$OUT/bmp8.bmp"
$IM "$RGB" -type TrueColor -compress None BMP3:"$OUT/bmp24.bmp"
$IM "$RGBA" -compress None BMP:"$OUT/bmp32.bmp"
for b in 4 8 24 32; do
  python3 "$HERE/image_fixtures.py" topdown "$OUT/bmp$b.bmp" "$OUT/bmp${b}_topdown.bmp"
done

$IM "$RGB" -type Palette TGA:"$OUT/tga1.tga"
$IM "$RGB" -type TrueColor TGA:"$OUT/tga2.tga"
$IM "$RGBA" -orient TopLeft TGA:"$OUT/tga2_alpha_topdown.tga"
$IM "$RGB" -colorspace Gray TGA:"$OUT/tga3.tga"
$IM "$RGB" -type Palette -compress RLE TGA:"$OUT/tga9.tga"
$IM "$RGBA" -compress RLE TGA:"$OUT/tga10.tga"
$IM "$RGB" -colorspace Gray -compress RLE TGA:"$OUT/tga11.tga"

$IM "$RGB" -compress None SGI:"$OUT/sgi3.sgi"
$IM "$RGBA" -compress None SGI:"$OUT/sgi4.sgi"
$IM "$RGBA" -compress RLE SGI:"$OUT/sgi4_rle.sgi"
$IM "$RGB" -colorspace Gray -compress RLE SGI:"$OUT/sgi1_rle.sgi"

$IM "$RGB" -define dds:compression=none "$OUT/dds24.dds"
$IM "$RGBA" -define dds:compression=none "$OUT/dds32.dds"
$IM "$RGBA" -define dds:compression=dxt1 "$OUT/dxt1.dds"
$IM "$RGBA" -define dds:compression=dxt5 "$OUT/dxt5.dds"
$IM "$RGBA" -resize '8x8!' -define dds:compression=dxt1 -define dds:mipmaps=3 "$OUT/dxt1_mips.dds"
python3 "$HERE/image_fixtures.py" dxt3 "$OUT/dxt5.dds" "$RGBA" "$OUT/dxt3.dds"

for f in "$OUT"/*.bmp "$OUT"/*.tga "$OUT"/*.sgi "$OUT"/dds*.dds; do
  # -auto-orient: ImageMagick keeps bottom-up targa rows in file order.
  $IM "$f" -auto-orient -depth 8 txt:"${f%.*}.txt"
done
for f in "$OUT"/dxt*.dds; do
  python3 "$HERE/image_fixtures.py" dump "$f" "${f%.*}.txt"
done
python3 "$HERE/image_fixtures.py" sgi "$OUT/sgi2.sgi" 2 1 raw
python3 "$HERE/image_fixtures.py" sgi "$OUT/sgi2_rle.sgi" 2 1 rle
python3 "$HERE/image_fixtures.py" sgi "$OUT/sgi3_16.sgi" 3 2 raw
python3 "$HERE/image_fixtures.py" sgi "$OUT/sgi4_16_rle.sgi" 4 2 rle
