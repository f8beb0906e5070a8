// Services that other parts of the engine provide through the engine: sound,
// saving and the script hooks. The engine owns one of each; these defaults
// are silent, and a part that provides the real thing replaces its default
// in the engine's constructor.
#pragma once

#include <cstdint>
#include <string>

enum class ChoiceSound { Shown, Hover, Decide, Cancel };
enum class LookbackSound { Empty, Page };

class SoundService {
public:
    virtual ~SoundService() = default;
    // The click-wait sound at the end of a text wait (page: the page-wait sound).
    virtual void playWaitEndSound(bool /*page*/) {}
    // The sounds of a choice in the text window, or of the engine's menus.
    virtual void playChoiceSound(ChoiceSound, bool /*menu*/) {}
    // The lookback viewer's sounds (nothing stored, paging).
    virtual void playLookbackSound(LookbackSound) {}
    // Plays `file` on a sound channel; an empty name stops the channel.
    virtual void playOnChannel(int32_t /*channel*/, const std::string& /*file*/) {}
    // A sound channel is playing (the Lua bridge's OVOggIsPlaying).
    virtual bool channelPlaying(int32_t /*channel*/) { return false; }
    // A voice is still playing (waits that wait for the voice).
    virtual bool voicePlaying() { return false; }
    // A click ends a playing voice (the voice marker).
    virtual void stopVoiceOnClick() {}
    // The work of window timer 1: sound housekeeping and the movie-end check.
    virtual void housekeeping() {}
    // How still the sound is, for a virtual clock that jumps: 0 something may
    // act on the clock by itself (the ramp, two-part music, fades); 1 only
    // the mixing goes on; 2 nothing plays, so a timer tick does nothing.
    virtual int quietLevel() { return 0; }
    // The player changed the voice, effect or music attenuation.
    virtual void applyVolumes() {}
    // The CD drive changed or CD audio was switched on.
    virtual void restartCdTrack() {}
    // CD audio was switched off or its drive changed.
    virtual void stopCdDevice() {}

    // The voice shortcuts v..., dv..., mv... of the run phase; false when the
    // word is none.
    virtual bool voiceShortcut(const std::string& /*word*/) { return false; }
    // stopAllSounds: music, CD and MIDI, with effects the looping sounds too.
    virtual void stopAllSounds(bool /*alsoEffects*/) {}
    // The error box: every sound stops at once.
    virtual void stopForErrorBox() {}
    // The end of the engine.
    virtual void shutdown() {}
    // winexec: CD audio stops and its device closes; the MCI wave sound stops.
    virtual void stopCdAndWave() {}
};

class SaveService {
public:
    virtual ~SaveService() = default;
    // Whether the save and load menus and dialogs exist.
    virtual bool menusAvailable() { return false; }
    // The save or load menu with its confirmation; true when a game was saved
    // or loaded. The menu draws over an empty text layer.
    virtual bool saveLoadMenu(bool /*save*/) { return false; }
    // The save or load dialog (savedlg, loaddlg).
    virtual void saveLoadDialog(bool /*save*/, const std::string& /*argument*/) {}
    // Writes the global-variable file and the other persistent files (the
    // one-second write point of a wait).
    virtual void writePersistentFiles() {}
    // The current script position is unread text (read-text mode refuses
    // skip mode there).
    virtual bool positionUnread() { return false; }
    // Takes a savepoint (the Lua bridge's OVSavePoint).
    virtual void takeSavepoint() {}
    // A picture file was opened (the file log).
    virtual void noteFileOpened(const std::string& /*name*/) {}
    // Whether the file log (label: the label log) holds the name.
    virtual bool logged(bool /*label*/, const std::string& /*name*/) { return false; }
    // A label was passed or jumped to (the label log).
    virtual void noteLabel(const std::string& /*name*/) {}
    // The error box is about to show (errorsave saves into slot 999).
    virtual void beforeErrorBox() {}
};

class ScriptHooks {
public:
    virtual ~ScriptHooks() = default;
    // The animation hook of the idle step.
    virtual void animation() {}
    // Whether the animation hook may act at some idle step (a jumping clock
    // must then step).
    virtual bool animationActive() { return false; }
    // The Lua functions registered for the savepoint, save and load events;
    // false when a registered function failed (the caller shows the error).
    virtual bool savepointEvent() { return true; }
    virtual bool saveEvent(int32_t /*slot*/) { return true; }
    virtual bool loadEvent(int32_t /*slot*/) { return true; }
    // A Lua function is registered for the event (":text", ":text0", ":tag").
    virtual bool hasEvent(const char* /*event*/) { return false; }
    // A text, text0 or tag function is registered (the executor's savepoints).
    virtual bool textHookActive() { return false; }
    // Calls the function of a text event (":text", ":text0", ":tag") with its
    // one string; false when the call failed.
    virtual bool textEvent(const char* /*event*/, const std::string& /*text*/) { return true; }
    // The command word (lowered, no '_') names a Lua command: runs it, true.
    virtual bool luaCommand(const std::string& /*name*/) { return false; }
    // The end of every engine reset (system.lua the first time, the reset event).
    virtual void runStarted() {}
    // The window is asked to close: 1 close without asking, 0 keep it, -1 no
    // function is registered (ask the player).
    virtual int closeEvent() { return -1; }
    // The main window is being destroyed: the layers end, the end event runs.
    virtual void windowDestroyed() {}
    // The error box is about to show: the layer plug-ins end.
    virtual void finalizeLayers() {}
};
