#!/bin/sh
# Remakes the media of the examples (committed, so a fresh checkout opens them
# without this): the Launch phone's screen picture, drawn with ImageMagick and
# the Inter font, and its music, synthesised by FFmpeg. Both come out the same
# byte for byte on the same tool versions.
#   examples/make-assets.sh
set -eu
assets="$(cd "$(dirname "$0")" && pwd)/Launch.klipocomp/assets"

# A made-up habit tracker, 590 × 1278 (half an iPhone 16 Pro's pixels), in
# few flat colours so it stays small as PNG.
convert -size 590x1278 xc:'#ECEAF4' \
  -font Inter-Semi-Bold -pointsize 22 -fill '#1C1B22' -annotate +44+52 '9:41' \
  -fill '#1C1B22' -draw 'roundrectangle 480,36 532,58 7,7' \
  -font Inter-Bold -pointsize 26 -fill '#8A8796' -annotate +40+150 'MONDAY' \
  -font Inter-Bold -pointsize 64 -fill '#1C1B22' -annotate +38+222 'Today' \
  \( -size 510x300 gradient:'#7B5CFF-#FF4F9A' -rotate -90 \
     \( +clone -alpha extract -fill black -colorize 100 -fill white -draw 'roundrectangle 0,0 299,509 36,36' \) \
     -alpha off -compose CopyOpacity -composite -rotate 90 \) \
  -geometry +40+268 -compose Over -composite \
  -font Inter-Bold -pointsize 30 -fill white -annotate +76+344 'Streak' \
  -font Inter-Black -pointsize 120 -fill white -annotate +70+480 '12' \
  -font Inter-Semi-Bold -pointsize 28 -fill '#FFFFFFCC' -annotate +228+480 'days in a row' \
  -fill white -draw 'roundrectangle 40,600 550,716 28,28' \
  -fill '#34C77B' -draw 'circle 100,658 100,628' \
  -font Inter-Semi-Bold -pointsize 30 -fill '#1C1B22' -annotate +150+650 'Morning run' \
  -font Inter-Regular -pointsize 24 -fill '#8A8796' -annotate +150+686 '5 km · done' \
  -fill white -draw 'roundrectangle 40,736 550,852 28,28' \
  -fill '#FFB020' -draw 'circle 100,794 100,764' \
  -font Inter-Semi-Bold -pointsize 30 -fill '#1C1B22' -annotate +150+786 'Read 20 pages' \
  -font Inter-Regular -pointsize 24 -fill '#8A8796' -annotate +150+822 '14 of 20' \
  -fill white -draw 'roundrectangle 40,872 550,988 28,28' \
  -fill '#3D8BFF' -draw 'circle 100,930 100,900' \
  -font Inter-Semi-Bold -pointsize 30 -fill '#1C1B22' -annotate +150+922 'Drink water' \
  -font Inter-Regular -pointsize 24 -fill '#8A8796' -annotate +150+958 '6 of 8 glasses' \
  -fill '#7B5CFF' -draw 'roundrectangle 195,1100 395,1170 35,35' \
  -font Inter-Bold -pointsize 30 -fill white -annotate +240+1146 '+ Habit' \
  -fill '#1C1B22' -draw 'roundrectangle 205,1240 385,1250 5,5' \
  -strip +dither -colors 40 -define png:compression-level=9 -define png:compression-filter=5 \
  "$assets/screen.png"

# 11 s at 120 bpm, a beat every 0.5 s from 0 s (the document's "bpm" and
# "firstBeatSec"): a kick on every beat, a hat between, a bass note and a
# quiet chord stepping every two beats.
p='mod(t,0.5)'
q='mod(t+0.25,0.5)'
step='floor(mod(t,8)/2)'
root="55*pow(2,(eq($step,1)*3+eq($step,2)*5-eq($step,3)*2)/12)"
kick="0.9*sin(2*PI*(48*$p+2.2*(1-exp(-28*$p))))*exp(-8*$p)"
hat="0.18*(random(0)*2-1)*exp(-70*$q)"
bass="0.28*sin(2*PI*$root*t)*exp(-2.5*$p)"
pad="0.05*(sin(2*PI*2*$root*t)+sin(2*PI*2.52*$root*t)+sin(2*PI*3*$root*t))"
ffmpeg -v error -y -f lavfi -i "aevalsrc=exprs='$kick+$hat+$bass+$pad':s=44100:d=11" \
  -af "volume=0.8,afade=t=out:st=9.5:d=1.5,alimiter=limit=0.9" -ac 1 -c:a aac -b:a 32k \
  -map_metadata -1 -fflags +bitexact "$assets/beat.m4a"
