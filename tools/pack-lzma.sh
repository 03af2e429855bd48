#!/usr/bin/env bash
# Packs a script into the LZMA "alone" layout with the real uncompressed size
# in the 13-byte header (xz writes the size as unknown, which the module's
# loader rejects).
#   tools/pack-lzma.sh MODE IN OUT
# MODE: sized (the real layout), unsized (size left all ones), short (only
# 12 bytes), garbage (sized, with bytes after the stream).
set -euo pipefail
mode=$1 in=$2 out=$3
tmp=$out.tmp
xz --format=lzma -9 -c "$in" > "$tmp"
size=$(stat -c %s "$in")
le64() { local v=$1 i; for i in 0 1 2 3 4 5 6 7; do printf "\\x$(printf %02x $(( (v >> (8*i)) & 255 )))"; done; }
case $mode in
  sized|garbage)
    { head -c 5 "$tmp"; le64 "$size"; tail -c +14 "$tmp"; } > "$out"
    [ "$mode" = garbage ] && printf 'trailing garbage' >> "$out" ;;
  unsized) cp "$tmp" "$out" ;;
  short) head -c 12 "$tmp" > "$out" ;;
  *) echo "unknown mode $mode" >&2; rm -f "$tmp"; exit 2 ;;
esac
rm -f "$tmp"
