#!/usr/bin/env bash
# Makes the folder of photographs the grid loading benchmark reads
# (bench/bench_views_gridload.cpp, tools/bench_grid_peers.sh): COUNT JPEGs of
# 4000 x 3000 pixels (12 megapixels, quality 90, 4:2:0 chroma), every third
# one carrying an EXIF thumbnail of 160 x 120 as cameras write it.
#
# Eight plasma pictures with a little noise, made by ImageMagick, are the
# bases; file i is base i % 8 wrapped round by i pixels across and i / 2
# down (libvips), so no two files hold the same pixels. The thumbnails are
# made by libvips and put in by exiftool. About 3 MB a file.
#
# The tools are needed for making the folder only:
#   apt-get install imagemagick libvips-tools libimage-exiftool-perl
# Usage: tools/make_grid_bench_photos.sh [folder (/tmp/grid_bench_photos)] [count (1000)] [jobs (3)]
set -euo pipefail

OUT=${1:-/tmp/grid_bench_photos}
COUNT=${2:-1000}
JOBS=${3:-3}
for tool in convert vips exiftool; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 1; }
done

mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "making 8 bases..."
for b in $(seq 0 7); do
  echo "$b"
done | xargs -P "$JOBS" -I{} sh -c \
  "convert -size 4000x3000 -seed {} plasma:fractal -blur 0x2 -attenuate 0.2 +noise Gaussian -depth 8 '$WORK/base{}.ppm' && vips copy '$WORK/base{}.ppm' '$WORK/base{}.v' && rm '$WORK/base{}.ppm'"

echo "making $COUNT photographs in $OUT..."
seq 0 $((COUNT - 1)) | xargs -P "$JOBS" -I{} sh -c '
  i={}; name=$(printf "photo_%04d" "$i")
  vips wrap "'"$WORK"'/base$((i % 8)).v" "'"$WORK"'/$name.v" --x "$i" --y "$((i / 2))"
  vips jpegsave "'"$WORK"'/$name.v" "'"$OUT"'/$name.jpg" --Q 90 --subsample-mode on
  rm "'"$WORK"'/$name.v"
  if [ $((i % 3)) -eq 0 ]; then
    vips thumbnail "'"$OUT"'/$name.jpg" "'"$WORK"'/$name.thumb.jpg[Q=80]" 160 --height 120
  fi'

echo "adding the EXIF thumbnails..."
ls "$WORK"/*.thumb.jpg > /dev/null 2>&1 &&
  (cd "$OUT" && for t in "$WORK"/*.thumb.jpg; do basename "$t" .thumb.jpg; done | sed 's/$/.jpg/' |
    exiftool -q -overwrite_original -@ - "-ThumbnailImage<=$WORK/%f.thumb.jpg")
echo "done: $(ls "$OUT" | wc -l) files, $(du -sh "$OUT" | cut -f1)"
