#!/usr/bin/env bash
# Figures of the engine's real window under a virtual X server.
#
#   scripts/measure/window.sh BINARY GAME_DIR
#
# GAME_DIR is the demo game (build/demo). Prints name=value lines:
#   cpu_anim_pct    processor use (percent of one core, all threads) over
#                   $CPU_SECONDS at the demo's first text wait: two animated
#                   sprites and the click cursor
#   rss_anim_mb     resident memory (VmRSS) at that moment
#   cpu_cursor_pct  the same with only the click cursor animating
#   cpu_static_pct  the same in a wait where nothing moves
#   window_ms_min / _median          exec to the window's first map
#   first_frame_ms_min / _median     exec to the first picture in the window
#                                    (the startup game's white background)
# Environment: CORES (a taskset list such as 0,1: the engine runs on those
# cores only), CPU_SECONDS (10), STARTUP_RUNS (7), ONLY (a space-separated
# subset of: anim cursor static startup), ENGINE_ENV (assignments for the
# engine, such as ORVANE_RENDERER=software).
set -euo pipefail
bin=$(readlink -f "$1")
game=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
seconds=${CPU_SECONDS:-10}
runs=${STARTUP_RUNS:-7}
only=${ONLY:-anim cursor static startup}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/startup_watch" "$here/startup_watch.c" -lX11
for g in cursor static startup; do
    mkdir -p "$work/$g"
    iconv -f UTF-8 -t GB18030 "$here/games/$g/0.txt" >"$work/$g/0.txt"
    cp "$game"/cursor*.bmp "$work/$g/" 2>/dev/null || true
done
taskset=
[ -n "${CORES:-}" ] && taskset="taskset -c $CORES"
ticks=$(getconf CLK_TCK)

# The probe that runs inside the X server: $1 the game folder, $2 the caption
# part that says the measured wait has come, $3 "demo" to click through the
# demo's title first.
cat >"$work/probe.sh" <<'PROBE'
game=$1 ready=$2 mode=$3
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 LC_ALL=C.UTF-8
export XDG_CONFIG_HOME="$work/config.$$" XDG_RUNTIME_DIR="$work/run.$$" TMPDIR="$work/tmp.$$"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"; chmod 700 "$XDG_RUNTIME_DIR"
env $ENGINE_ENV $taskset "$bin" "$game" >"$work/engine.log" 2>&1 &
pid=$!
caption_has() {
    for w in $(xdotool search --onlyvisible --class orvane 2>/dev/null); do
        if xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qF -- "$1"; then id=$w; return 0; fi
    done
    return 1
}
await() {
    end=$(($(date +%s) + $2))
    until caption_has "$1"; do
        kill -0 $pid 2>/dev/null || { echo "engine ended early" >&2; return 1; }
        [ "$(date +%s)" -ge "$end" ] && { echo "gave up waiting for $1" >&2; return 1; }
        sleep 0.2
    done
}
if [ "$mode" = demo ]; then
    await "Orvane" 30 || exit 1
    sleep 6                       # the opening movie and the title's transition
    xdotool mousemove --window "$id" 320 350 click 1
    await "$ready" 120 || exit 1
    sleep 3                       # the text comes, then its click wait
else
    await "$ready" 30 || exit 1
    sleep 2
fi
a=$(awk '{print $14 + $15}' /proc/$pid/stat)
sleep "$seconds"
b=$(awk '{print $14 + $15}' /proc/$pid/stat)
rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
kill $pid; wait $pid 2>/dev/null
echo "$a $b $rss" >"$work/result"
PROBE

measure() {   # game ready mode -> "pct rss_mb"
    rm -f "$work/result"
    work=$work bin=$bin taskset=$taskset seconds=$seconds ENGINE_ENV="${ENGINE_ENV:-}" \
        timeout 300 xvfb-run -a -s "-noreset -screen 0 1024x768x24" bash "$work/probe.sh" "$@" >&2 || true
    if [ -f "$work/result" ]; then
        read -r a b rss <"$work/result"
        awk -v a="$a" -v b="$b" -v t="$ticks" -v s="$seconds" -v r="$rss" \
            'BEGIN { printf "%.2f %.1f\n", (b - a) * 100 / t / s, r / 1024 }'
    else
        echo "failed failed"
    fi
}

for what in $only; do
    case $what in
    anim)
        read -r pct rss < <(measure "$game" "文字" demo)
        echo "cpu_anim_pct=$pct"
        echo "rss_anim_mb=$rss" ;;
    cursor)
        read -r pct rss < <(measure "$work/cursor" "MeasureCursorReady" tiny)
        echo "cpu_cursor_pct=$pct"
        echo "rss_cursor_mb=$rss" ;;
    static)
        read -r pct rss < <(measure "$work/static" "MeasureStaticReady" tiny)
        echo "cpu_static_pct=$pct"
        echo "rss_static_mb=$rss" ;;
    startup)
        cat >"$work/startup.sh" <<'STARTUP'
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 LC_ALL=C.UTF-8
export XDG_CONFIG_HOME="$work/config.$$" XDG_RUNTIME_DIR="$work/run.$$" TMPDIR="$work/tmp.$$"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"; chmod 700 "$XDG_RUNTIME_DIR"
sleep 0.5
exec "$work/startup_watch" env $ENGINE_ENV $taskset "$bin" "$work/startup"
STARTUP
        : >"$work/startup.txt"
        for _ in $(seq "$runs"); do
            work=$work bin=$bin taskset=$taskset ENGINE_ENV="${ENGINE_ENV:-}" \
                timeout 120 xvfb-run -a -s "-noreset -screen 0 1024x768x24" bash "$work/startup.sh" >>"$work/startup.txt" 2>/dev/null || true
        done
        for key in window_ms first_frame_ms; do
            sed -n "s/^$key=//p" "$work/startup.txt" | sort -n | awk -v k="$key" \
                '{ v[NR] = $1 } END { if (NR) printf "%s_min=%s\n%s_median=%s\n", k, v[1], k, v[int((NR + 1) / 2)] }'
        done ;;
    esac
done
