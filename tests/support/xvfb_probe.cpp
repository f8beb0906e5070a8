#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Shell functions for the probes; see xvfb_probe.h. Polls are cheap next to
// a screenshot, so every wait polls at 50 ms and all share one deadline.
const char* const kProbeFunctions = R"sh(gave_up=
await() {
    [ -n "$gave_up" ] && return 1
    end=$(($(date +%s) + 30))
    until "$@"; do
        if ! kill -0 "$pid" 2>/dev/null; then gave_up="the engine has ended"
        elif [ "$(date +%s)" -ge "$end" ]; then gave_up="30 s passed"; fi
        if [ -n "$gave_up" ]; then echo "probe: gave up waiting for '$*': $gave_up" >&2; return 1; fi
        sleep 0.05
    done
}
await_exit() {
    end=$(($(date +%s) + $1))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(date +%s)" -ge "$end" ] && return 1
        sleep 0.05
    done
}
# By _NET_WM_NAME: in a UTF-8 locale the legacy WM_NAME has a type xdotool cannot read.
shown() {
    for w in $(xdotool search --onlyvisible --class orvane 2>/dev/null); do
        if xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qF -- "$1"; then id=$w; return 0; fi
    done
    return 1
}
# import holds the server while it reads a window; one caught by the window's
# destruction would stall the server, and the engine closing its display, for
# good: it is given 5 s.
color_at() { timeout -k 1 5 import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
is_color() { [ "$(color_at "$1" "$2" "$3")" = "$4" ]; }
not_color() { c=$(color_at "$1" "$2" "$3"); [ -n "$c" ] && [ "$c" != "$4" ]; }
geometry_has() {
    g=$(xdotool getwindowgeometry "$id" 2>/dev/null) || return 1
    for t in "$@"; do case "$g" in *"$t"*) ;; *) return 1 ;; esac; done
}
)sh";

}  // namespace

bool haveXvfbTools(bool screenshots) {
    std::string check = "command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null";
    if (screenshots) check += " && command -v import >/dev/null";
    return std::system(check.c_str()) == 0;
}

bool haveWindowManager() { return std::system("command -v openbox >/dev/null && command -v xprop >/dev/null") == 0; }

int runInXvfb(const XvfbRun& run, const std::string& probe) {
    // Only suites named *Xvfb run under the test lock that keeps them apart.
    const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    if (suite.size() < 4 || suite.compare(suite.size() - 4, 4, "Xvfb") != 0) {
        ADD_FAILURE() << "real-window test in suite " << suite << ": name the suite *Xvfb";
        return -1;
    }
    const fs::path dir = run.folder;
    fs::remove(dir / "status");
    fs::create_directories(dir / "runtime");
    fs::create_directories(dir / "tmp");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    std::ofstream sh(dir / "probe.sh");
    // X and GL drivers keep allocations until exit: no leak report for this
    // child. Only X11: without a display the engine must fail, not fall back
    // to an invisible driver. A private configuration folder (no remembered
    // window scale), runtime folder (its own instance lock) and temporary
    // folder (what a killed engine leaves goes with the run).
    sh << "out=" << quoted(dir.string()) << "\n"
       << "export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0\n"
       // xdotool and xprop read window names through the locale.
       << "export LC_ALL=C.UTF-8\n"
       << "export XDG_CONFIG_HOME=\"$out/config\" XDG_RUNTIME_DIR=\"$out/runtime\" TMPDIR=\"$out/tmp\"\n"
       << kProbeFunctions;
    if (run.windowManager)
        sh << "openbox --sm-disable >\"$out/wm.log\" 2>&1 & wm=$!\npid=$wm\n"
           << "await sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q \"window id\"'\n";
    sh << run.environment << " " << quoted(ORVANE_BIN) << " " << run.engineArgs << " \"$out/game\" &\n"
       << "pid=$!\nid=\n"
       << "await shown " << quoted(run.caption) << "\n"
       << probe << "\n"
       << "await_exit 30 || kill -KILL $pid\n"
       << "wait $pid; echo $? >> \"$out/status\"\n"
       << (run.windowManager ? "kill $wm 2>/dev/null\n" : "");
    sh.close();
    // -noreset: by default the server resets when its last client leaves and
    // refuses connections meanwhile, so the engine connecting just as one of
    // the probe's short-lived xdotool clients quits would find no display.
    std::string cmd = "timeout -k 10 240 xvfb-run -a -s '-noreset -screen 0 " + run.screen + "' sh " +
                      quoted((dir / "probe.sh").string()) + " >" + quoted((dir / "log").string()) + " 2>&1";
    std::system(cmd.c_str());
    std::ifstream in(dir / "status");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last.empty() ? -1 : std::atoi(last.c_str());
}
