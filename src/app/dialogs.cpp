/*
 * Builds the settings dialogs from lists of controls, runs them with plat::runDialog and stores
 * the results in the sound, text and wait settings. The volume and text-speed dialogs also pass a
 * callback that applies a slider while it moves, so they remember the earlier values and restore
 * them on Cancel. The CD drive and auto-speed dialogs change nothing until OK. versionBox shows
 * the version text or, in debug mode, asks for a variable's number and value and stores it.
 */
#include "app/dialogs.h"

#include <algorithm>
#include <cstdlib>

#include "app/app_state.h"
#include "app/menu.h"
#include "core/engine_state.h"
#include "interaction/interaction_state.h"
#include "interaction/wait.h"
#include "platform/platform.h"
#include "script/error.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sound/sound.h"
#include "text/text_display.h"
#include "text/text_state.h"
#include "text/text_window.h"


namespace {

// Raises max to at least min, since std::clamp needs an ordered range, and moves the start value
// inside. With min 10, max 0 and value 50 the slider spans 10 to 10 and stands at 10.
plat::DialogControl slider(const char* label, int min, int max, int value) {
    plat::DialogControl c;
    c.kind = plat::DialogControl::Slider;
    c.label = label;
    c.min = min;
    c.max = std::max(min, max);
    c.value = std::clamp(value, c.min, c.max);
    return c;
}

void setVolume(int control, int value) {
    // The sound thread reads the music volume.
    SoundGuard guard(soundLock());
    // The index is the slider's position in volumeDialog: 0 voice, 1 effects, 2 music. The two
    // lists must keep the same order.
    int32_t* volumes[] = {&appProcess().playerSound.voiceVolume, &appProcess().playerSound.effectVolume, &appProcess().playerSound.musicVolume};
    if (control < 0 || control > 2) return;
    *volumes[control] = std::clamp(value, 0, 100);
    coreProcess().sound->applyVolumes();
}

// The text-speed dialog sets the first entry of the speed table with the speed.
void setTextSpeed(int, int value) {
    // The speed belongs to the run and is replaced at the next start of a run; the table entry
    // belongs to the session and outlasts it.
    textRun().textWindow.textSpeed = value;
    textSession().textDisplay.speedTable[0] = value;
}

// The number typed into the variable editor's dialog; false on Cancel.
bool askNumber(const char* prompt, int32_t& out) {
    plat::Dialog dialog;
    dialog.title = "输入数值";
    plat::DialogControl field;
    field.kind = plat::DialogControl::Text;
    field.label = prompt;
    dialog.controls.push_back(field);
    if (!plat::runDialog(dialog)) return false;
    // Reads the leading number and ignores what follows: "12ab" gives 12, and text without digits
    // gives 0.
    out = static_cast<int32_t>(std::strtol(dialog.controls[0].text.c_str(), nullptr, 10));
    return true;
}

}  // namespace

void cdDriveDialog() {
    plat::Dialog dialog;
    dialog.title = "选择播放驱动";
    plat::DialogControl list;
    list.kind = plat::DialogControl::Choice;
    // CD tracks are files in the game folder: the default is the only drive.
    list.choices = {"预设"};
    list.value = 0;
    dialog.controls.push_back(list);
    if (!plat::runDialog(dialog)) return;
    // The list has a single choice, so its value isn't read; OK clears the stored drive and starts
    // the track afresh.
    appProcess().playerSound.cdDrive.clear();
    coreProcess().sound->stopCdDevice();
    coreProcess().sound->restartCdTrack();
}

void volumeDialog() {
    plat::Dialog dialog;
    dialog.title = "音量";
    dialog.controls = {slider("语音", 0, 100, appProcess().playerSound.voiceVolume),
                       slider("音效", 0, 100, appProcess().playerSound.effectVolume),
                       slider("音乐", 0, 100, appProcess().playerSound.musicVolume)};
    dialog.controls[2].enabled = !appProcess().playerSound.musicVolumeDisabled;
    // Taken before the dialog runs, because setVolume overwrites the settings as the sliders move.
    int32_t before[] = {appProcess().playerSound.voiceVolume, appProcess().playerSound.effectVolume, appProcess().playerSound.musicVolume};
    bool ok = plat::runDialog(dialog, setVolume);
    // Closing applies the positions: the ones left, or on Cancel those before.
    for (int i = 0; i < 3; ++i) setVolume(i, ok ? dialog.controls[i].value : before[i]);
}

void textSpeedDialog() {
    plat::Dialog dialog;
    dialog.title = "文字速度";
    dialog.controls = {slider("", textSession().textDisplay.speedDialogMin, textSession().textDisplay.speedDialogMax, effectiveTextSpeed())};
    int32_t speed = textRun().textWindow.textSpeed, first = textSession().textDisplay.speedTable[0];
    if (plat::runDialog(dialog, setTextSpeed)) {
        setTextSpeed(0, dialog.controls[0].value);
    } else {
        // Restores the two values separately, as they may have differed: a speed of 20 with a
        // table entry of 30 comes back as it was, where setTextSpeed would make both equal.
        textRun().textWindow.textSpeed = speed;
        textSession().textDisplay.speedTable[0] = first;
    }
}

void autoSpeedDialog() {
    plat::Dialog dialog;
    dialog.title = "自动模式速度";
    dialog.controls = {slider("", interactionSession().waitLoop.autoSpeedMin, interactionSession().waitLoop.autoSpeedMax, interactionSession().waitLoop.autoModeTime)};
    // Before automode_time2 the range is empty (0 ... 0): OK then keeps the time
    // instead of setting 0 ms.
    bool ranged = interactionSession().waitLoop.autoSpeedMax > interactionSession().waitLoop.autoSpeedMin;
    if (plat::runDialog(dialog) && ranged) interactionSession().waitLoop.autoModeTime = dialog.controls[0].value;
}

void versionBox() {
    // completeMenuAtGame sets debugMode, by whether the file trace.527 exists.
    if (!appSession().menuState.debugMode) {
        const MenuState& m = appSession().menuState;
        // Without versionstr the box names the engine.
        const std::string text = m.versionLine1.empty() && m.versionLine2.empty()
                                     ? std::string("Orvane ") + plat::engineVersion()
                                     : m.versionLine1 + "\n" + m.versionLine2;
        plat::messageBox("版本情报", text, plat::BoxOk, plat::IconInformation);
        return;
    }
    int32_t number = 0, value = 0;
    if (!askNumber("变量编号", number)) return;
    // The number indexes the array below, so only 0 to kVariableCount - 1 is valid; it is checked
    // before the value is asked for.
    if (number < 0 || number >= kVariableCount) scriptError("错误", "变量编号指定在范围外。");
    if (!askNumber("数值", value)) return;
    scriptSession().variables.numVariables[number] = value;
    // The direct store above applies no limits of its own.
    clampVariables();
}
