#!/bin/sh
# Headless speed, old binary against new, alternating in one run; prints the
# minimum and the median wall time of RUNS runs of each figure.
#   scripts/measure/headless_speed.sh OLD_ORVANE NEW_ORVANE [RUNS]
# The old binary plays 10,000 lines (its time is scaled by ten for the
# 100,000-line figure); the new one plays all 100,000.
set -eu
old=$1 new=$2 runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_games.sh" /tmp/orvane_measure
demo=$(dirname "$new")/demo
work=$(mktemp -d)
export SDL_AUDIODRIVER=dummy
# Wall seconds of one headless run of game folder $2 with binary $1 (on a
# fresh copy: a run writes its saves into the game folder).
one() {
    rm -rf "$work/game" "$work/runtime" && cp -r "$2" "$work/game" && mkdir -p "$work/runtime"
    s=$(date +%s.%N)
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" "$1" --headless --max-time 100000000 "$work/game" > /dev/null 2>&1 || true
    e=$(date +%s.%N)
    echo "$s $e" | awk '{printf "%.3f\n", $2 - $1}'
}
stats() { sort -n | awk '{v[NR]=$1} END {printf "min %.3f s  median %.3f s\n", v[1], (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
for figure in lines demo pages; do
    : > "$work/old" && : > "$work/new"
    i=0
    while [ $i -lt "$runs" ]; do
        case $figure in
        lines) one "$old" /tmp/orvane_measure/lines_10000 | awk '{printf "%.3f\n", $1 * 10}' >> "$work/old"
               one "$new" /tmp/orvane_measure/lines_100000 >> "$work/new" ;;
        demo)  one "$old" "$demo" >> "$work/old"; one "$new" "$demo" >> "$work/new" ;;
        pages) one "$old" /tmp/orvane_measure/pages >> "$work/old"; one "$new" /tmp/orvane_measure/pages >> "$work/new" ;;
        esac
        i=$((i + 1))
    done
    echo "$figure old: $(stats < "$work/old")"
    echo "$figure new: $(stats < "$work/new")"
done
rm -rf "$work"
