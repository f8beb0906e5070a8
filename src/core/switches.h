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
    bool modeWaveDemo = false;    // mode_wave_demo: wave sounds play in skip mode too
    bool noDv = false;            // nodv: a DirectSound channel's file that cannot be opened is skipped silently
    bool errorSave = false;       // errorsave: the error box saves into slot 999 first
    bool modeWren = false;        // mode_wren: hiding the window by right click leaves out bars, numbers, sprites 0..9
};

// The font plug-in of dllfont: glyph style 3 of text images asks its entry
// "Font" to draw. Kept across re-initialisations like the DLL cache it comes
// from.
struct FontPlugin {
    bool on = false;
    void* entry = nullptr;   // "Font"; null when the plug-in has none
};
