#!/bin/sh
# Installs the build into an empty folder, and checks that what arrives is the library and its headers, no more.
# Arguments: the build folder, the headers' source folder, the folder for libraries below the prefix.
set -eu
build=$1
headers=$2
libdir=$3
prefix=$build/install-check
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

installed=$(cd "$prefix" && find . -type f ! -path './include/velna/*' | sort)
[ "$installed" = "./$libdir/libvelna_d3d12.so" ] || { echo "installed: $installed" && exit 1; }
diff -r "$headers" "$prefix/include/velna"
rm -rf "$prefix"
