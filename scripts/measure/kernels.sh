#!/bin/sh
# The pixel kernels' speed targets, side by side: runs the kernel target
# benchmark (and the older per-kernel benchmarks) of a build and, when given,
# of a second build, alternating, so that both see the same load.
#
#   scripts/measure/kernels.sh [build] [other build] [rounds]
#
# Each run of the target benchmark prints min and median of its repetitions;
# `rounds` (default 2) runs of each build alternate.
set -eu
build=${1:-build}
other=${2:-}
rounds=${3:-2}
benches="kernel_targets_bench transition_bench glyph_bench text_page_bench surface_bench"
i=0
while [ "$i" -lt "$rounds" ]; do
    for b in $benches; do
        for dir in "$build" $other; do
            exe="$dir/bench/orvane_bench_$b"
            [ -x "$exe" ] || continue
            echo "== $exe (round $((i + 1)))"
            "$exe" 2>/dev/null || true
        done
    done
    i=$((i + 1))
done
