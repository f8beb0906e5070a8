// Real-window runs: the engine under a private virtual X server, watched and
// driven by a shell probe with xdotool and ImageMagick.
#pragma once

#include <string>

// True when xvfb-run and xdotool are installed, and ImageMagick when
// `screenshots` is set.
bool haveXvfbTools(bool screenshots);

struct XvfbRun {
    std::string folder;                  // holds game/ (filled by the caller); the probe's $out
    std::string caption;                 // the window waited for; its id is $id in the probe
    std::string engineArgs;              // shell words before the game folder
    std::string screen = "1280x1024x24";
    bool windowManager = false;          // run openbox first (haveWindowManager)
    std::string environment;             // shell assignments for the engine (LANG=..., SDL_AUDIODRIVER=...)
};

// True when openbox is installed.
bool haveWindowManager();

// Starts the engine on folder/game under a fresh X server, waits until its
// window is shown, runs `probe` (sh) and waits for the engine to end, killing
// it when it has not ended 30 s after the probe. Returns its exit status, also
// appended to $out/status; -1 when the probe never got that far. The run's
// output is in $out/log.
//
// The probe may use $out, $id, $pid and these shell functions:
//   await CMD...            runs CMD until it succeeds, every 50 ms; gives up
//                           (and makes every later await give up at once)
//                           after 30 s or when the engine has ended
//   await_exit SECONDS      waits until the engine has ended
//   shown CAPTION           a mapped window of the engine has a caption holding
//                           CAPTION; sets $id
//   color_at WIN X Y        prints the pixel of window WIN (or root) as #RRGGBB
//   is_color WIN X Y COLOR, not_color WIN X Y COLOR
//   geometry_has TEXT...    `xdotool getwindowgeometry $id` holds every TEXT
int runInXvfb(const XvfbRun& run, const std::string& probe);
