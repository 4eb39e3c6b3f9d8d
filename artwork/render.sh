#!/bin/sh
# Renders the launcher's pictures and icon into src/launcher/resources/, each
# also at twice its size (the "@2x" files, for screens scaled by 2), and the
# desktop entry's icon in several sizes into packaging/icons/.
#
#   artwork/render.sh [--preview FILE]
#
# Needs python3, rsvg-convert (Debian: librsvg2-bin) and ImageMagick's
# convert; the build does not run this, the rendered files are committed.
# --preview also writes FILE, the window as it will look: the background
# cut to the client area with every picture and sample label in place.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=$here/../src/launcher/resources
icons=$here/../packaging/icons
svg=$here/svg
preview=
if [ "${1:-}" = "--preview" ]; then
    preview=${2:?--preview needs a file name}
fi

for tool in python3 rsvg-convert convert; do
    command -v "$tool" >/dev/null || { echo "render.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/kovart.py" "$svg"
mkdir -p "$out"

# JPEG files keep full colour resolution so the thin crimson letters stay clean.
jpeg() { convert "$1" -background white -alpha remove -alpha off -strip \
    -sampling-factor 1x1 -quality 93 "JPEG:$2"; }
bmp() { convert "$1" -background white -alpha remove -alpha off -strip \
    -type TrueColor "BMP3:$2"; }

# Every picture at `scale` times its size, named with `suffix` ("" or "@2x",
# Qt's name for the variant a screen of device pixel ratio 2 takes).
render_scale() { # scale suffix
    s=$1 x=$2
    for f in "$svg"/*.svg; do
        rsvg-convert -z "$s" "$f" -o "$work/$(basename "$f" .svg)$x.png"
    done
    # Pictures with transparent surroundings are laid on the background as it
    # shows at their place in the window (left, top in pixels at scale 1), so
    # they blend in.
    on_background() { # name left top result.png
        convert "$work/fondo$x.png" \
            -crop "$(identify -format %wx%h "$work/$1$x.png")+$(($2 * s))+$(($3 * s))" +repage \
            "$work/$1$x.png" -composite "$4"
    }
    jpeg "$work/fondo$x.png" "$out/fondo$x.jpg"
    top=184
    for i in 0 1 2 3; do
        on_background "im$i" 382 "$top" "$work/im$i-flat$x.png"
        bmp "$work/im$i-flat$x.png" "$out/im$i$x.bmp"
        top=$((top + 98))
    done
    on_background im4 784 214 "$work/im4-flat$x.png"
    jpeg "$work/im4-flat$x.png" "$out/im4$x.jpg"
    on_background im5 786 326 "$work/im5-flat$x.png"
    bmp "$work/im5-flat$x.png" "$out/im5$x.bmp"
    on_background image1 786 452 "$work/image1-flat$x.png"
    bmp "$work/image1-flat$x.png" "$out/image1$x.bmp"
    # the tribute is drawn lying down; stood up it reads from bottom to top
    convert "$work/image2$x.png" -rotate -90 "$work/image2-up$x.png"
    bmp "$work/image2-up$x.png" "$out/image2$x.bmp"
}
render_scale 1 ""
render_scale 2 "@2x"

# icon: 32 x 32 with a 16-colour palette (4 bits a pixel). It is drawn in
# black and cyan only, so its palette is the 16 even steps from one to the
# other (#000000, #001111 ... #00FFFF), which keeps both ends exact.
palette=
for v in 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF; do
    palette="$palette xc:#00$v$v"
done
# shellcheck disable=SC2086 # one argument per colour
convert -size 1x1 $palette +append "$work/palette.png"
convert "$work/kov.png" -alpha off +dither -remap "$work/palette.png" -type Palette "ICO:$out/kov.ico"
convert "$out/kov.ico" -alpha off -strip "PNG24:$out/kov.png"
# the window icon at twice the size, in the same sixteen colours
convert "$work/kov@2x.png" -alpha off +dither -remap "$work/palette.png" -strip \
    "PNG24:$out/kov@2x.png"

# the icon of the desktop entry, in the sizes of the hicolor theme
mkdir -p "$icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$svg/kov.svg" -o "$work/kov-$size.png"
    convert "$work/kov-$size.png" -strip "PNG32:$icons/kov2025-$size.png"
done

if [ -n "$preview" ]; then
    font=$(fc-match -f '%{file}' 'Liberation Sans')
    # shellcheck disable=SC1003 # convert reads \\ in a text as one backslash
    convert "$out/fondo.jpg" -crop 996x693+0+0 +repage \
        "$out/image2.bmp" -geometry +92+178 -composite \
        "$out/im0.bmp" -geometry +382+184 -composite \
        "$out/im1.bmp" -geometry +382+282 -composite \
        "$out/im2.bmp" -geometry +382+380 -composite \
        "$out/im3.bmp" -geometry +382+478 -composite \
        "$out/im4.jpg" -geometry +784+214 -composite \
        "$out/im5.bmp" -geometry +786+326 -composite \
        "$out/image1.bmp" -geometry +786+452 -composite \
        -font "$font" -fill '#B22245' -pointsize 37 -annotate +794+125 2025 \
        -fill '#404040' -pointsize 16 \
        -gravity NorthEast -annotate +80+502 'info@kovinformatica.es' \
        -annotate +80+525 'www.kovinformatica.es' \
        -pointsize 12 -annotate +80+651 'Directorio de datos en  C:\\KOV\\DATOS\\' \
        -gravity NorthWest -annotate +32+652 '© KOV Informática 2025' \
        "$preview"
fi

for f in "$out"/* "$icons"/*; do
    identify -format '%f: %m %wx%h %[type] depth %z\n' "$f"
done
# the bit count of the icon's one image, from its directory entry
od -An -tu2 -j12 -N2 "$out/kov.ico" | awk '{ print "kov.ico: " $1 " bits a pixel" }'

