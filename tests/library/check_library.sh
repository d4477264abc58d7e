#!/bin/sh
# Checks the face that the shipped library shows to the dynamic loader, and that it finds the libraries it loads
# by their file names alone. Arguments: the library, the folder where the stand-ins are built, the stand-ins' sources.
set -eu
library=$1
standInLibraries=$2
standInSources=$3

expect_none() {
    if [ -n "$2" ]; then
        echo "$1: $2"
        exit 1
    fi
}

exports=$(nm --dynamic --defined-only --format=just-symbols "$library")
[ "$exports" = OpenAdapter_Velna ] || expect_none "exports" "${exports:-nothing}"

dynamic=$(readelf --dynamic "$library")
expect_none "links" "$(echo "$dynamic" | grep NEEDED | grep -Ev '\[(lib(c|m|stdc\+\+|gcc_s|[a-z]*san)\.so|ld-linux)')"
expect_none "holds a search path" "$(echo "$dynamic" | grep -E 'RPATH|RUNPATH')"
expect_none "reads the environment" "$(nm --dynamic --undefined-only "$library" | grep -E 'getenv|environ')"
for folder in "$standInLibraries" "$standInSources"; do
    expect_none "holds a path to the stand-ins" "$(grep -aoF "$folder" "$library" | head -1)"
done
