#!/bin/sh
# Writes the measurement games into /tmp/orvane_measure (or $1):
#   lines_N   N text lines, nine of every ten ending in a click wait and the
#             tenth in a page wait (no input script: each wait gets the
#             headless automatic click)
#   pages     10,000 page waits with wait 1000 between them
set -e
out=${1:-/tmp/orvane_measure}
mkdir -p "$out"
gbk() { iconv -f UTF-8 -t GB18030 > "$1"; }
lines() {
    d="$out/lines_$1"
    mkdir -p "$d"
    {
        printf '*define\ngame\n*start\nmov %%0,0\n*loop\n'
        for i in 1 2 3 4 5 6 7 8 9; do printf '这是一行文字。@\n'; done
        printf '这是一行文字。\\\nadd %%0,10\nif %%0<%s goto *loop\nend\n' "$1"
    } | gbk "$d/0.txt"
}
lines 1000
lines 10000
lines 100000
d="$out/pages"
mkdir -p "$d"
printf '*define\ngame\n*start\nmov %%0,0\n*loop\n一页。\\\nwait 1000\ninc %%0\nif %%0<10000 goto *loop\nend\n' | gbk "$d/0.txt"
