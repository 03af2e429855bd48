#!/usr/bin/env bash
# Prepares a Debian machine to build and test the extension: installs the
# cross compiler, Wine and Xvfb, builds the Windows Tcl and liblzma from
# Debian's own source packages into a cache outside the source tree, and
# prints nothing but progress. Safe to run again: it reuses what is there.
#
# Environment:
#   MORVEL_CACHE   cache directory (default: $HOME/.cache/morvel)
set -euo pipefail

CACHE=${MORVEL_CACHE:-$HOME/.cache/morvel}
mkdir -p "$CACHE"
log() { echo "[setup] $*" >&2; }

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

# ---------------------------------------------------------------- packages
# winbind provides ntlm_auth, without which Wine has no NTLM package and the
# security-context tests cannot make a context.
PKGS="cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
      binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 xvfb xz-utils
      dpkg-dev bsdutils googletest winbind mingw-w64-tools"
missing=
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $p"
done

# Source packages need deb-src entries for the same archives as the deb ones.
enable_sources() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
        return 1
    fi
    log "enabling Debian source packages"
    local out=/etc/apt/sources.list.d/morvel-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            | $SUDO tee "$out.sources" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            | $SUDO tee "$out.list" >/dev/null || true
    fi
    return 0
}

need_update=0
enable_sources && need_update=1
if [ -n "$missing" ] || [ $need_update = 1 ]; then
    log "apt-get update"
    $SUDO apt-get update -qq
fi
if [ -n "$missing" ]; then
    log "installing:$missing"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

CROSS=x86_64-w64-mingw32
export PATH="/usr/lib/wine:$PATH"

# ------------------------------------------------------------ source trees
fetch_source() { # package -> prints the unpacked directory
    local pkg=$1 dir=$CACHE/src/$1
    mkdir -p "$dir"
    if ! ls -d "$dir"/*/ >/dev/null 2>&1; then
        log "apt-get source $pkg"
        (cd "$dir" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
            $SUDO apt-get update -qq; (cd "$dir" && apt-get source -qq "$pkg" >/dev/null)
        }
    fi
    ls -d "$dir"/*/ | head -1 | sed 's:/$::'
}

# ---------------------------------------------------------------- Tcl 8.6
TCLSRC=$(fetch_source tcl8.6)
TCLVER=$(sed -n 's/^#define TCL_PATCH_LEVEL[^"]*"\([^"]*\)".*/\1/p' "$TCLSRC/generic/tcl.h")
[ -n "$TCLVER" ] || { log "cannot read Tcl version from $TCLSRC"; exit 1; }

build_tcl() { # variant(threaded|nothreads) configure-flag
    local variant=$1 flag=$2
    local prefix=$CACHE/tcl-$TCLVER-$variant
    if [ -x "$prefix/bin/tclsh86.exe" ] || ls "$prefix"/bin/tclsh86*.exe >/dev/null 2>&1; then
        return
    fi
    log "building Windows Tcl $TCLVER ($variant)"
    local b=$CACHE/build/tcl-$TCLVER-$variant
    rm -rf "$b"; mkdir -p "$b"
    (cd "$b" && "$TCLSRC/win/configure" --host=$CROSS --enable-64bit $flag \
          --prefix="$prefix" >config.log.out 2>&1 \
     && make -j"$(nproc)" >make.log 2>&1 && make install >install.log 2>&1) || {
        log "Tcl build failed; see $b"; tail -30 "$b"/*.log* >&2; exit 1; }
    rm -rf "$b"
}
build_tcl threaded --enable-threads
build_tcl nothreads --disable-threads

# ---------------------------------------------------------------- liblzma
XZSRC=$(fetch_source xz-utils)
XZVER=$(basename "$XZSRC" | sed 's/.*-//')
XZPREFIX=$CACHE/xz-$XZVER
if [ ! -f "$XZPREFIX/lib/liblzma.a" ]; then
    log "building static liblzma $XZVER"
    b=$CACHE/build/xz-$XZVER
    rm -rf "$b"; mkdir -p "$b"
    (cd "$b" && "$XZSRC/configure" --host=$CROSS --prefix="$XZPREFIX" \
          --enable-static --disable-shared --disable-xz --disable-xzdec \
          --disable-lzmadec --disable-lzmainfo --disable-scripts --disable-doc \
          --disable-nls --disable-threads >config.out 2>&1 \
     && make -j"$(nproc)" -C src/liblzma >make.log 2>&1 \
     && make -C src/liblzma install >install.log 2>&1) || {
        log "liblzma build failed; see $b"; tail -30 "$b"/*.log "$b"/config.out >&2; exit 1; }
    rm -rf "$b"
fi

# ------------------------------------------------------ Tcl Thread extension
# The tests that need two Tcl threads at script level use Tcl's Thread
# extension when it is there, built for Windows from Debian's tcl-thread
# source package against the threaded Tcl above and cached by version. A
# source that cannot be fetched or built only leaves those tests skipped.
THREADEXT=
build_thread_ext() {
    local dir=$CACHE/src/tcl-thread
    mkdir -p "$dir"
    if ! ls -d "$dir"/*/ >/dev/null 2>&1; then
        log "apt-get source tcl-thread"
        (cd "$dir" && apt-get source -qq tcl-thread >/dev/null 2>&1) || return 1
    fi
    local src ver prefix b
    src=$(ls -d "$dir"/*/ | head -1 | sed 's:/$::')
    ver=$(basename "$src" | sed 's/.*-//')
    prefix=$CACHE/tclthread-$ver-tcl$TCLVER
    if ! ls "$prefix"/lib/thread*/pkgIndex.tcl >/dev/null 2>&1; then
        log "building Windows Thread extension $ver"
        b=$CACHE/build/tclthread-$ver
        rm -rf "$b"; mkdir -p "$b"
        (cd "$b" && "$src/configure" --host=$CROSS --enable-64bit --enable-threads \
              --with-tcl="$CACHE/tcl-$TCLVER-threaded/lib" \
              --with-tclinclude="$CACHE/tcl-$TCLVER-threaded/include" \
              --prefix="$prefix" --exec-prefix="$prefix" >config.out 2>&1 \
         && make -j"$(nproc)" >make.log 2>&1 && make install-binaries install-libraries >install.log 2>&1) || {
            log "Thread extension build failed; see $b"; return 1; }
        rm -rf "$b"
    fi
    THREADEXT=$(ls -d "$prefix"/lib/thread* | head -1)
}
build_thread_ext || log "Thread extension not available: the tests that need it are skipped"

# ------------------------------------------------ Wine's IDL headers
# The test COM server's IDL imports the automation interfaces; the mingw-w64
# packages ship no .idl files, Wine's source package has them.
WINESRC=$(fetch_source wine)
[ -f "$WINESRC/include/oaidl.idl" ] || { log "no include/oaidl.idl in $WINESRC"; exit 1; }

cat > "$CACHE/env.sh" <<ENV
# generated by tools/setup.sh
export MORVEL_CACHE="$CACHE"
export MORVEL_TCL="$CACHE/tcl-$TCLVER-threaded"
export MORVEL_TCL_NOTHREADS="$CACHE/tcl-$TCLVER-nothreads"
export MORVEL_LZMA="$XZPREFIX"
export MORVEL_WINE_IDL="$WINESRC/include"
export PATH="/usr/lib/wine:\$PATH"
ENV
echo "export MORVEL_THREAD_EXT=\"$THREADEXT\"" >> "$CACHE/env.sh"
log "ready: $CACHE/env.sh"
