#!/usr/bin/env bash
# Installs a built tree into a staging prefix and packs its package
# directory as morvel-VERSION-win64.zip. Prints the archive's path.
#   tools/pack.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "pack: no project version in $build/CMakeCache.txt" >&2; exit 1; }
stage=$build/dist-stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
archive=$build/morvel-$version-win64.zip
rm -f "$archive"
(cd "$stage/lib" && cmake -E tar cf "$archive" --format=zip "morvel$version")
echo "$archive"
