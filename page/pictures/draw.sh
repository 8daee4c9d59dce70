#!/usr/bin/env bash
# Draws the page's pictures with ImageMagick. The JPEG files are committed;
# run this again only to change the artwork: page/pictures/draw.sh
set -euo pipefail
cd "$(dirname "$0")"
FONT=DejaVu-Sans
FONTB=DejaVu-Sans-Bold
Q=(-quality 90 -sampling-factor 1x1)

# The logger, drawn faded: a rounded body with a display and a USB plug.
logger() {
    local x=$1 y=$2
    echo "fill #E4E9F2 stroke #C3CCDD stroke-width 3 roundrectangle $x,$y $((x + 230)),$((y + 120)) 26,26" \
         "fill #F2F5EC stroke #CFD6C4 stroke-width 2 roundrectangle $((x + 40)),$((y + 28)) $((x + 170)),$((y + 78)) 6,6" \
         "fill #D4DBE8 stroke #C3CCDD stroke-width 2 rectangle $((x + 230)),$((y + 45)) $((x + 268)),$((y + 75))" \
         "fill #EDEFF3 stroke #C3CCDD stroke-width 2 rectangle $((x + 268)),$((y + 50)) $((x + 290)),$((y + 70))" \
         "fill #D9DFEA stroke none circle $((x + 200)),$((y + 96)) $((x + 210)),$((y + 96))"
}

background() {
    local out=$1 label=$2 probe=$3
    convert -size 707x360 xc:white \
        -draw "$(logger 300 70)" \
        -draw "$probe" \
        -font $FONT -pointsize 15 -fill '#C9D0DC' -annotate +560+340 "$label" \
        "${Q[@]}" "$out"
}

# Cable from the logger's left end down to a probe.
CABLE="fill none stroke #C3CCDD stroke-width 5 path 'M 300,150 C 230,180 260,280 182,285'"
background 134.jpg "" "fill none stroke none point 0,0"
background 142.jpg "SKA 10" "$CABLE fill #E4E9F2 stroke #C3CCDD stroke-width 2 roundrectangle 120,272 182,298 6,6 stroke #C3CCDD stroke-width 4 line 120,285 40,285"
background 143.jpg "SKD 40" "$CABLE fill #E4E9F2 stroke #C3CCDD stroke-width 2 roundrectangle 60,265 182,305 10,10 stroke #D4DBE8 stroke-width 3 line 75,272 75,298 line 88,272 88,298 line 101,272 101,298 line 114,272 114,298"
background 144.jpg "SKB 15" "$CABLE fill #E4E9F2 stroke #C3CCDD stroke-width 2 roundrectangle 130,274 182,296 5,5 fill #DCE2EC rectangle 50,280 130,290"
background 145.jpg "SKB 21" "$CABLE fill #E4E9F2 stroke #C3CCDD stroke-width 2 roundrectangle 150,276 182,294 5,5 fill #DCE2EC ellipse 120,285 30,18 0,360"
convert -size 707x360 xc:white \
    -draw "fill #E4E9F2 stroke #C3CCDD stroke-width 3 roundrectangle 250,120 560,210 40,40" \
    -draw "fill #F2F5EC stroke #CFD6C4 stroke-width 2 roundrectangle 300,140 430,190 6,6" \
    -draw "fill #D4DBE8 stroke #C3CCDD stroke-width 2 rectangle 560,148 610,182" \
    -draw "fill #D9DFEA stroke none circle 490,165 502,165" \
    -font $FONT -pointsize 15 -fill '#C9D0DC' -annotate +560+340 "KLV 23" \
    "${Q[@]}" 146.jpg

# Status icons, 32 x 32.
convert -size 32x32 xc:white -draw "fill #4CA64C stroke none circle 16,16 16,2" \
    -draw "fill none stroke white stroke-width 4 polyline 9,16 14,22 24,10" "${Q[@]}" 132.jpg
convert -size 32x32 xc:white -draw "fill #EAF1FB stroke #3D6FB6 stroke-width 3 circle 13,13 13,4" \
    -draw "stroke #3D6FB6 stroke-width 5 line 20,20 28,28" "${Q[@]}" 133.jpg
convert -size 32x32 xc:white -draw "fill #D0443A stroke none circle 16,16 16,2" \
    -draw "fill white stroke none roundrectangle 14,7 18,19 2,2 circle 16,24 16,26" "${Q[@]}" 137.jpg
# Being programmed: an arrow into the logger.
convert -size 32x32 xc:white -draw "fill #3D6FB6 stroke none circle 16,16 16,2" \
    -draw "fill white stroke none polygon 16,25 9,16 13,16 13,7 19,7 19,16 23,16" "${Q[@]}" 138.jpg

# Group buttons, 14 x 14: minus box (open group), plus box (closed), and their hover variants.
box() {
    local out=$1 border=$2 fill=$3 sign=$4 plus=$5
    local draw="fill $fill stroke $border stroke-width 1 rectangle 1,1 12,12 stroke $sign stroke-width 2 line 4,7 10,7"
    [ "$plus" = 1 ] && draw="$draw line 7,4 7,10"
    convert -size 14x14 xc:white -draw "$draw" "${Q[@]}" "$out"
}
box 139.jpg '#7A869E' white '#34405A' 0
box 140.jpg '#7A869E' white '#34405A' 1
box 147.jpg '#3D6FB6' '#FFF7B0' '#1D3F80' 0
box 148.jpg '#3D6FB6' '#FFF7B0' '#1D3F80' 1

# About picture, 253 x 56.
convert -size 253x56 xc:white \
    -draw "fill #E4E9F2 stroke #7A869E stroke-width 2 roundrectangle 10,12 62,44 10,10" \
    -draw "fill #F2F5EC stroke #7A869E stroke-width 1 rectangle 20,21 46,33" \
    -draw "fill #A2CB7C stroke none rectangle 62,23 70,33" \
    -font $FONTB -pointsize 22 -fill '#34405A' -annotate +82+30 "morvane" \
    -font $FONT -pointsize 10 -fill '#6A7486' -annotate +83+46 "prepares data loggers in one step" \
    "${Q[@]}" 141.jpg

# Window icon, 64 x 64.
convert -size 64x64 xc:white \
    -draw "fill #A0AED5 stroke #34405A stroke-width 2 roundrectangle 4,14 52,50 10,10" \
    -draw "fill #F2F5EC stroke #34405A stroke-width 1 rectangle 12,23 40,37" \
    -draw "fill #A2CB7C stroke #34405A stroke-width 1 rectangle 52,26 62,38" \
    "${Q[@]}" icon.jpg
