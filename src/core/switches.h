// The define-block switches: 0 at process start, set by their commands,
// never cleared, kept across re-initialisations.
#pragma once

struct Switches {
    bool useWheel = false;        // usewheel: button waits report the wheel
    bool useEscSpace = false;     // useescspc: button waits report Escape and Space
    bool ctrlAlt = false;         // ctrlalt: the skip key is Ctrl and Alt together
    bool englishDialog = false;   // englishdialog: the close and restart questions in English
    bool english = false;         // english: lines starting with '>' are literal text
    bool modeLark = false;        // mode_lark: choices and button waits skip the hover at their start
    bool errorSave = false;       // errorsave: the error box first saves into slot 999
};
