// The menu bar and the dialogs of the sdl backend, drawn with Dear ImGui over
// the SDL renderer.
#pragma once

#include <SDL.h>

#include <imgui.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace plat::sdl {

struct FontFile {
    void* data = nullptr;
    int size = 0;
    bool map();
    void release();
    ~FontFile();
};

class Ui {
public:
    ~Ui() { stop(); }
    // Starts building the fonts; the UI itself is made by ready().
    void start(SDL_Window* window, SDL_Renderer* renderer);
    void stop();
    bool running() const { return started_ || pending_; }
    // Makes the UI once the fonts are built (waits for them). Every call that
    // needs it makes it; before other ImGui contexts are made, call it too.
    void ready();
    // The fonts are still being built: ready() would wait.
    bool building() const { return pending_ && !built_; }

    // Feeds an event to the UI; true when it belongs to the UI (a pointer in
    // the menu bar band of `barHeight` window pixels, or over an open menu;
    // every key while a menu is open; Escape closes it).
    bool event(const SDL_Event& e, int barHeight);
    // Whether a menu of the menu bar is open.
    bool menuOpen() const;
    // Draws one frame: the menu bar when `bar` is set, the dialog when one is
    // open. Returns the id of a chosen menu entry, else -1.
    int draw(const std::vector<MenuItem>& menu, bool bar);

    // The dialog being run: draw() shows it; finished once OK or Cancel.
    void openDialog(Dialog* dialog, DialogChanged changed);
    bool dialogOpen() const { return dialog_ != nullptr; }
    bool dialogFinished() const { return finished_; }
    bool dialogAccepted() const { return accepted_; }
    void closeDialog() { dialog_ = nullptr; }

    // A message box drawn in the window, modal over the dimmed picture, in
    // the game's font; its buttons in the language of the text. Keys: Return
    // takes the button with the focus, Escape the negative answer, the arrows
    // and Tab move the focus. draw() shows it; finished once answered.
    void openBox(const std::string& titleUtf8, const std::string& textUtf8, BoxButtons buttons, BoxIcon icon);
    bool boxOpen() const { return box_.open; }
    bool boxFinished() const { return box_.result != 0; }
    int boxResult() const { return box_.result; }
    void dismissBox() { box_.result = box_.dismissed; }
    void closeBox() { box_ = MessageBox{}; }
private:
    void ensureGlyphs(const std::string& utf8);
    void ensureMenuGlyphs(const std::vector<MenuItem>& items);
    bool atlasHolds(uint32_t cp) const;
    void buildFont();
    void uploadFont();
    int drawItems(const std::vector<MenuItem>& items);
    void drawDialog();
    void drawBox();
    bool boxKey(const SDL_Event& e);

    struct MessageBox {
        bool open = false;
        std::string title, text;
        std::vector<std::pair<std::string, int>> buttons;   // label (UTF-8), result
        int dismissed = ResultOk;                           // Escape, closing the window
        BoxIcon icon = IconNone;
        int focus = 0;
        int result = 0;                                     // 0 until answered
    };
    MessageBox box_;
    ImFont* boxFont_ = nullptr;

    bool started_ = false;
    bool pending_ = false;               // the fonts are being built
    std::atomic<bool> built_{false};     // set by the thread as it ends
    std::thread fontBuilder_;
    FontFile fontFile_;                  // declared before the atlas that reads it
    std::unique_ptr<ImFontAtlas> atlas_;
    ImVector<ImWchar> glyphRanges_;      // what the atlas holds
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<uint32_t> extraGlyphs_;
    bool fontDirty_ = false;
    bool closeMenus_ = false;   // at the next frame
    Dialog* dialog_ = nullptr;
    DialogChanged changed_ = nullptr;
    std::vector<std::string> texts_;   // UTF-8 edit buffers of the dialog
    bool finished_ = false, accepted_ = false;
};

}  // namespace plat::sdl
