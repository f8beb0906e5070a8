#!/bin/sh
# Interpreter throughput of two builds side by side: statements per second of
# an add/if/goto loop and of a for/next loop on the headless backend, and the
# instructions per statement that callgrind counts.
#
#   scripts/measure/interpreter.sh OLD_BIN NEW_BIN [ROUNDS]
#
# The timed runs alternate between the builds; each figure is the min and
# median of ROUNDS runs (default 7), after the start-up time (the same game
# with one iteration, min of the rounds) is taken off. Instructions per
# statement are the difference between a long and a short run of the same
# loop, divided by the statements between them, so start-up does not count.
set -eu

old=$1
new=$2
rounds=${3:-7}
iterations=3000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# game NAME KIND N: a game folder whose loop runs N times.
game() {
    mkdir -p "$work/$1"
    case $2 in
    goto) printf '*define\ngame\n*start\nmov %%0,0\n*l\nadd %%0,1\nif %%0<%d goto *l\nend\n' "$3" ;;
    for) printf '*define\ngame\n*start\nfor %%0=1 to %d\nadd %%1,1\nnext\nend\n' "$3" ;;
    esac >"$work/$1/0.txt"
}

# Wall seconds of one headless run.
seconds() {
    start=$(date +%s.%N)
    "$1" --headless "$2" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

# min and median of the numbers on stdin.
stats() {
    sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s\n", v[1], m }'
}

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --headless "$2" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

for kind in goto for; do
    game "$kind-long" "$kind" "$iterations"
    game "$kind-one" "$kind" 1
    game "$kind-cg-short" "$kind" 10000
    game "$kind-cg-long" "$kind" 60000
done

per_iteration() { if [ "$1" = goto ]; then echo 3; else echo 2; fi; }

printf '%-10s %-5s %16s %16s %12s\n' loop build "stmts/s (best)" "stmts/s (median)" "instr/stmt"
for kind in goto for; do
    : >"$work/old.times"; : >"$work/new.times"; : >"$work/old.start"; : >"$work/new.start"
    i=0
    while [ $i -lt "$rounds" ]; do
        seconds "$old" "$work/$kind-one" >>"$work/old.start"
        seconds "$new" "$work/$kind-one" >>"$work/new.start"
        seconds "$old" "$work/$kind-long" >>"$work/old.times"
        seconds "$new" "$work/$kind-long" >>"$work/new.times"
        i=$((i + 1))
    done
    statements=$((iterations * $(per_iteration "$kind")))
    cg_statements=$((50000 * $(per_iteration "$kind")))
    for build in old new; do
        bin=$old; [ $build = new ] && bin=$new
        startup=$(stats <"$work/$build.start" | cut -d' ' -f1)
        set -- $(stats <"$work/$build.times")
        # The fastest run gives the highest rate.
        best=$(awk -v n="$statements" -v t="$1" -v s="$startup" 'BEGIN { printf "%.0f\n", n / (t - s) }')
        median=$(awk -v n="$statements" -v t="$2" -v s="$startup" 'BEGIN { printf "%.0f\n", n / (t - s) }')
        short=$(instructions "$bin" "$work/$kind-cg-short")
        long=$(instructions "$bin" "$work/$kind-cg-long")
        per=$(awk -v l="$long" -v s="$short" -v n="$cg_statements" 'BEGIN { printf "%.1f\n", (l - s) / n }')
        printf '%-10s %-5s %16.0f %16.0f %12.1f\n' "$kind" "$build" "$best" "$median" "$per"
    done
done
