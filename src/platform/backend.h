// The interface both backends implement. plat:: free functions forward the
// window, input, clock, dialog and observation calls to the active backend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/common/gamepad.h"
#include "platform/platform.h"

namespace plat {

class Backend {
public:
    virtual ~Backend() = default;

    // Window state kept by every backend; the backends add the real window.
    virtual void createWindow(int w, int h);
    virtual void destroyWindow();
    virtual void setCaption(const std::string& gbk) { caption_ = gbk; }
    virtual void resizeWindow(int w, int h) { width_ = w; height_ = h; }
    virtual void showWindow() {}
    virtual void minimizeWindow() {}
    virtual void present(const PictureView& picture) = 0;
    virtual void presentChanged(const PictureView& picture, const PresentRect&) { present(picture); }
    virtual void repaint() {}
    virtual void setCursorVisible(bool visible) { cursorVisible_ = visible; }
    virtual void setCursorImage(const uint8_t*, int, int, int, int) {}
    virtual void setFullScreen(bool on) { fullScreen_ = on; }
    virtual void warpMouse(int x, int y) = 0;
    virtual void setWindowScale(int scale) { scale_ = scale; }
    virtual int largestFittingScale() { return 16; }

    bool windowExists() const { return windowExists_; }
    const std::string& caption() const { return caption_; }
    bool isFullScreen() const { return fullScreen_; }
    uint64_t presentedFrames() const { return frames_; }
    int windowWidth() const { return width_; }
    int windowScale() const { return scale_; }
    int windowHeight() const { return height_; }

    virtual bool pollEvent(Event& event) = 0;
    virtual bool pointerPosition(int& x, int& y) = 0;
    virtual bool keyHeld(int key) = 0;
    virtual bool buttonHeld(int button) = 0;
    virtual void startTextInput() {}
    virtual void stopTextInput() {}

    virtual uint32_t ticks() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Virtual clocks only: how many ms from now pollEvent stays empty and the
    // clock may pass (0: no jumping), and a jump over that many empty ms.
    virtual int64_t quietFor() { return 0; }
    virtual void passQuietTime(uint32_t) {}
    virtual uint32_t wakingNapLimit() { return 0; }
    virtual void napUntilInput(uint32_t ms) { sleepMs(ms); }

    virtual int messageBox(const std::string& titleGbk, const std::string& textGbk,
                           BoxButtons buttons, BoxIcon icon) = 0;
    virtual bool runDialog(Dialog& dialog, DialogChanged changed) = 0;
    virtual void setMenuBar(const std::vector<MenuItem>& items) { menu_ = items; }
    virtual void showMenuBar(bool shown) { menuShown_ = shown; }
    bool menuBarShown() const { return menuShown_; }
    virtual void setClipboardText(const std::string& gbk) = 0;
    virtual std::string clipboardText() = 0;

    // The authors' debug window (platform/debug_window.h). The backends that
    // show it override these; the state is kept here.
    virtual bool openDebugWindow(int /*screenHeight*/) {
        debugOpen_ = true;
        debugStep_ = false;
        return true;
    }
    virtual void closeDebugWindow() { debugOpen_ = false; }
    virtual bool debugWindowOpen() { return debugOpen_; }
    virtual void setDebugWindowText(const std::string&) {}
    virtual bool debugStepChecked() { return debugOpen_ && debugStep_; }

    virtual void trace(const std::string&, const std::vector<std::string>&) {}
    virtual void noteWait(const std::string&) {}
    virtual int noteBranch(const std::string&, const std::vector<BranchOption>&, uint64_t) { return -1; }
    // The run is over (called by quit before the backend goes).
    virtual void shutdown() {}

    // The player's extras (platform/player_extras.h).
    virtual void setSmoothScaling(bool on) { smooth_ = on; }
    bool smoothScaling() const { return smooth_; }
    // Writes the picture last presented (black of the window's size before
    // any) as a PNG.
    bool savePicture(const std::string& path) const;
    virtual void setSelfVoicing(bool on) { selfVoicing_ = on; }
    bool selfVoicing() const { return selfVoicing_; }
    virtual void speak(const std::string& /*gbk*/, bool /*interrupt*/) {}
    virtual void stopSpeech() {}
    void setPadKeyWait(bool on) { padKeyWait_ = on; }
    bool padKeyWait() const { return padKeyWait_; }

protected:
    // Keeps a copy of a presented picture for savePicture.
    void keepPicture(const PictureView& picture);
    // Copies only `changed` (clipped) into the kept picture; false (nothing
    // done) when the kept picture has another shape. With `check`, first
    // aborts the run if the picture differs from the kept one outside it.
    bool keepChanged(const PictureView& picture, const PresentRect& changed, bool check);
    // A pad button went down or up: its events go to `out` (the pointer
    // moves through warpMouse).
    void padButton(int pad, bool down, std::vector<Event>& out);

    bool windowExists_ = false;
    bool fullScreen_ = false;
    bool cursorVisible_ = true;
    std::string caption_;
    int width_ = 0, height_ = 0;
    int scale_ = 1;
    uint64_t frames_ = 0;
    std::vector<MenuItem> menu_;
    bool menuShown_ = false;
    bool debugOpen_ = false;
    bool debugStep_ = false;
    bool smooth_ = false;
    bool selfVoicing_ = false;
    bool padKeyWait_ = false;
    int screenshotKey_ = 0;
    unsigned screenshotMod_ = 0;
    PadMapper pad_;
    std::vector<uint8_t> shown_;
    PictureView shownView_;
};

// The backend in use: the headless one (without trace or input) until init
// selects another, so library code and unit tests work without init.
Backend& backend();
void setBackend(std::unique_ptr<Backend> next);

std::unique_ptr<Backend> makeHeadlessBackend(const Options& options, std::string& error);
std::unique_ptr<Backend> makeSdlBackend(const Options& options, std::string& error);
// An error box before the engine has a backend (GBK texts), drawn as the sdl
// backend draws boxes before its window; false when no display can show it.
bool showStartupErrorBox(const Options& options, const std::string& titleGbk, const std::string& textGbk);

// The answer a box gives when nobody chooses: OK, or Yes for a question.
int defaultBoxResult(BoxButtons buttons);

}  // namespace plat
