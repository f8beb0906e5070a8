#!/bin/sh
# Runs every game folder under tests/ and examples/ (and the measurement
# games) headless with the old and the new binary and compares the traces
# (times included) and the snapshots byte for byte.
#   scripts/measure/headless_identity.sh OLD_ORVANE NEW_ORVANE [GAME_DIR...]
# Without GAME_DIRs: the built demo, tests/data/*/ and /tmp/orvane_measure/*/.
set -u
old=$1 new=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -eq 0 ]; then
    set -- "$(dirname "$new")/demo" "$root"/tests/data/*/ /tmp/orvane_measure/lines_1000 /tmp/orvane_measure/pages
fi
work=$(mktemp -d)
same=0 differ=0
for game in "$@"; do
    [ -d "$game" ] || continue
    ls "$game" | grep -qiE '^[0-9]+\.txt$|^ovscript' || continue
    for side in old new; do
        bin=$old; [ $side = new ] && bin=$new
        # A fresh copy each time: a run writes its saves into the game folder.
        rm -rf "$work/$side" && mkdir -p "$work/$side/runtime" && cp -r "$game" "$work/$side/game"
        XDG_RUNTIME_DIR="$work/$side/runtime" XDG_CONFIG_HOME="$work/$side/config" SDL_AUDIODRIVER=dummy \
            "$bin" --headless --max-time 20000000 --max-statements 50000000 --trace "$work/$side/trace" \
            --snapshot-dir "$work/$side/shots" "$work/$side/game" > /dev/null 2>&1
        echo "status $?" >> "$work/$side/trace"
    done
    if cmp -s "$work/old/trace" "$work/new/trace" && diff -rq "$work/old/shots" "$work/new/shots" > /dev/null; then
        same=$((same + 1))
        echo "same    $game ($(grep -c . "$work/new/trace") trace lines, $(ls "$work/new/shots" | wc -l) snapshots)"
    else
        differ=$((differ + 1))
        echo "DIFFERS $game"
        diff "$work/old/trace" "$work/new/trace" | head -5
    fi
done
rm -rf "$work"
echo "$same games the same, $differ differ"
[ "$differ" -eq 0 ]
