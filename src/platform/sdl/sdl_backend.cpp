// The sdl backend: the real window, input, clock and dialogs over SDL2.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <ctime>

#include <langinfo.h>
#include <malloc.h>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/common/display_choice.h"
#include "platform/common/player_settings.h"
#include "platform/common/typing.h"
#include "platform/sdl/changed_rows.h"
#include "platform/sdl/letterbox.h"
#include "platform/sdl/sdl_debug_window.h"
#include "platform/sdl/sdl_ui.h"
#include "platform/player_extras.h"
#include "platform/speech/speech.h"
#include "platform/video/media_libraries.h"

namespace plat {
namespace {

struct KeyMapping {
    SDL_Keycode sym;
    int key;
};
const KeyMapping kKeys[] = {
    {SDLK_RETURN, KeyReturn}, {SDLK_KP_ENTER, KeyReturn}, {SDLK_ESCAPE, KeyEscape},
    {SDLK_BACKSPACE, KeyBackspace}, {SDLK_TAB, KeyTab}, {SDLK_SPACE, KeySpace}, {SDLK_DELETE, KeyDelete},
    {SDLK_UP, KeyUp}, {SDLK_DOWN, KeyDown}, {SDLK_LEFT, KeyLeft}, {SDLK_RIGHT, KeyRight},
    {SDLK_PAGEUP, KeyPageUp}, {SDLK_PAGEDOWN, KeyPageDown}, {SDLK_HOME, KeyHome}, {SDLK_END, KeyEnd},
    {SDLK_INSERT, KeyInsert}, {SDLK_LSHIFT, KeyShift}, {SDLK_RSHIFT, KeyShift},
    {SDLK_LCTRL, KeyControl}, {SDLK_RCTRL, KeyControl}, {SDLK_LALT, KeyAlt}, {SDLK_RALT, KeyAlt},
    {SDLK_F1, KeyF1}, {SDLK_F2, KeyF2}, {SDLK_F3, KeyF3}, {SDLK_F4, KeyF4}, {SDLK_F5, KeyF5},
    {SDLK_F6, KeyF6}, {SDLK_F7, KeyF7}, {SDLK_F8, KeyF8}, {SDLK_F9, KeyF9}, {SDLK_F10, KeyF10},
    {SDLK_F11, KeyF11}, {SDLK_F12, KeyF12},
};

int keyFromSdl(SDL_Keycode sym) {
    for (const KeyMapping& k : kKeys)
        if (k.sym == sym) return k.key;
    if (sym > 32 && sym < 127) return static_cast<int>(sym);
    return KeyUnknown;
}

unsigned modFromSdl(Uint16 mod) {
    unsigned out = 0;
    if (mod & KMOD_SHIFT) out |= ModShift;
    if (mod & KMOD_CTRL) out |= ModControl;
    if (mod & KMOD_ALT) out |= ModAlt;
    return out;
}

// The steady clock (what std::chrono::steady_clock reads on Linux), in ms.
// <chrono> itself cannot be compiled with the engine's execution character set.
int64_t monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the X display can render OpenGL on a graphics card at all: without
// the DRI extensions every GL context is rasterised in software. True when it
// cannot be told (another video driver).
bool displayMayAccelerate() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return true;
    void* x11 = SDL_LoadObject("libX11.so.6");
    if (!x11) return true;
    using OpenDisplay = void* (*)(const char*);
    using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
    using CloseDisplay = int (*)(void*);
    auto open = reinterpret_cast<OpenDisplay>(SDL_LoadFunction(x11, "XOpenDisplay"));
    auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(x11, "XQueryExtension"));
    auto close = reinterpret_cast<CloseDisplay>(SDL_LoadFunction(x11, "XCloseDisplay"));
    bool may = true;
    if (open && query && close) {
        if (void* display = open(nullptr)) {
            int op = 0, event = 0, error = 0;
            may = query(display, "DRI3", &op, &event, &error) || query(display, "DRI2", &op, &event, &error);
            close(display);
        }
    }
    SDL_UnloadObject(x11);
    return may;
}

// An accelerated renderer that draws through a software rasteriser (as under
// a virtual X server or in a virtual machine without a graphics card).
bool rasterisesInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) return true;
    if (!info.name || SDL_strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software", "software", "swrast"})
        if (SDL_strstr(name, soft)) return true;
    return false;
}

// The window's renderer. ORVANE_RENDERER=software or accelerated chooses;
// otherwise the accelerated one, unless it would rasterise in software: SDL's
// own software renderer then does the same work with far less memory and time.
SDL_Renderer* makeRenderer(SDL_Window* window) {
    const char* wanted = SDL_getenv("ORVANE_RENDERER");
    const bool software = wanted && SDL_strcmp(wanted, "software") == 0;
    const bool accelerated = wanted && SDL_strcmp(wanted, "accelerated") == 0;
    SDL_Renderer* renderer = nullptr;
    if (!software && (accelerated || displayMayAccelerate())) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer && !accelerated && rasterisesInSoftware(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer) {
        // The software renderer draws into the window's surface; SDL would
        // otherwise show that surface through an OpenGL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer && !accelerated) renderer = SDL_CreateRenderer(window, -1, 0);
    return renderer;
}

// Where the picture lies in the renderer's output, in output pixels.
struct Placement {
    SDL_Rect rect{0, 0, 0, 0};
    double toOutputX = 1, toOutputY = 1;   // window coordinates -> output pixels
};

class SdlBackend;
SdlBackend* current = nullptr;

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(const Options& options)
        : fixedScale_(options.scale), start_(monotonicMs()) {
        scale_ = options.scale > 0 ? options.scale : loadScaleChoice(1);
        smooth_ = loadSmoothChoice();
        selfVoicing_ = options.selfVoicing || settingValue(kSpeechFile, "self-voicing") == "1";
        screenshotKey_ = options.screenshotKey;
        screenshotMod_ = options.screenshotMod;
        current = this;
    }
    ~SdlBackend() override {
        debugWindow_.close();
        destroyWindow();
        voice_.reset();
        for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
        if (cursor_) SDL_FreeCursor(cursor_);
        current = nullptr;
        audio::closeDevice();
        SDL_Quit();
    }

    bool start(std::string& error) {
        // SDL converts window titles for the legacy WM_NAME property through
        // the C library's character type locale: take the environment's, or
        // a UTF-8 one when the environment names none (or plain ASCII).
        const char* locale = std::setlocale(LC_CTYPE, "");
        const char* codeset = locale ? nl_langinfo(CODESET) : nullptr;
        if (!codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // SIGINT and SIGTERM end the process as usual instead of asking the
        // close question.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot open the display: ") + SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing; a
        // player would get a game that runs without a window. Only an explicit
        // SDL_VIDEODRIVER may choose them.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && (!chosen || !*chosen) &&
            (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 || SDL_strcmp(driver, "evdev") == 0)) {
            error = "cannot open the display: no display could be opened (is DISPLAY set?)";
            return false;
        }
        // Without a sound device the engine runs on silently.
        audio::openDevice();
        // Game controllers, also those plugged in later (device-added events).
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        return true;
    }

    // ------------------------------------------------------------ window

    void createWindow(int w, int h) override {
        destroyWindow();
        Backend::createWindow(w, h);
        int s = effectiveScale(w, h);
        window_ = SDL_CreateWindow(gbkToUtf8(caption_).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   w * s, h * s + inset(),
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
        if (!window_) {
            std::fprintf(stderr, "orvane: cannot create the window: %s\n", SDL_GetError());
            return;
        }
        renderer_ = makeRenderer(window_);
        SDL_RendererInfo info;
        software_ = renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
        if (renderer_) ui_.start(window_, renderer_);
        textInput_ = true;
        SDL_StartTextInput();
    }

    void destroyWindow() override {
        Backend::destroyWindow();
        debugWindow_.close();   // it belongs to the game window
        ui_.stop();
        if (texture_) SDL_DestroyTexture(texture_);
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = nullptr;
        drawnWhole_ = false;
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        textureW_ = textureH_ = 0;
    }

    bool openDebugWindow(int screenHeight) override {
        ui_.ready();
        return debugWindow_.open(window_, screenHeight);
    }
    void closeDebugWindow() override { debugWindow_.close(); }
    bool debugWindowOpen() override { return debugWindow_.isOpen(); }
    void setDebugWindowText(const std::string& gbk) override { debugWindow_.setText(gbkToUtf8(gbk)); }
    bool debugStepChecked() override { return debugWindow_.stepChecked(); }

    void setCaption(const std::string& gbk) override {
        caption_ = gbk;
        if (window_) SDL_SetWindowTitle(window_, gbkToUtf8(gbk).c_str());
    }

    void resizeWindow(int w, int h) override {
        width_ = w;
        height_ = h;
        if (window_ && !fullScreen_) placeWindow();
        repaint();
    }

    void showWindow() override {
        if (!window_) return;
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        repaint();
    }

    void minimizeWindow() override {
        if (window_) SDL_MinimizeWindow(window_);
    }

    // Only the rectangles that differ from the last picture are converted and
    // uploaded; a picture equal to the last one is not shown again.
    void present(const PictureView& picture) override {
        if (!renderer_ || !picture.bits || picture.width <= 0 || picture.height <= 0) return;
        if (!texture_ || textureW_ != picture.width || textureH_ != picture.height) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         picture.width, picture.height);
            textureW_ = picture.width;
            textureH_ = picture.height;
            changed_.reset();
            if (!texture_) return;
        }
        const std::vector<ChangedRect> rects = changed_.update(picture);
        for (const ChangedRect& r : rects) {
            const SDL_Rect area{r.x, r.y, r.w, r.h};
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) {
                changed_.reset();
                return;
            }
            for (int y = 0; y < r.h; ++y) {
                // Bottom-up BGR rows to top-down XRGB.
                const uint8_t* src = picture.bits + static_cast<size_t>(picture.height - 1 - (r.y + y)) * picture.stride +
                                     static_cast<size_t>(r.x) * 3;
                bgrToXrgbRow(src, reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch),
                             r.w);
            }
            SDL_UnlockTexture(texture_);
        }
        ++frames_;
        if (!rects.empty()) scaledStale_ = true;
        if (rects.empty() && !ui_.menuOpen()) return;
        if (!rects.empty()) keepPicture(picture);
        if (!rects.empty() && repaintChanged(rects)) return;
        repaint();
    }

    void repaint() override {
        if (!renderer_) return;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) {
            Placement p = placement();
            SDL_Texture* scaled = software_ && smooth_ && (p.rect.w != textureW_ || p.rect.h != textureH_)
                                      ? scaledPicture(p.rect.w, p.rect.h) : nullptr;
            if (scaled) {
                SDL_RenderCopy(renderer_, scaled, nullptr, &p.rect);
            } else {
                SDL_SetTextureScaleMode(texture_, smooth_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
                SDL_RenderCopy(renderer_, texture_, nullptr, &p.rect);
            }
            drawnRect_ = p.rect;
            drawnWhole_ = !scaled;
        } else {
            drawnWhole_ = false;
        }
        if (overlay_) overlay_();
        // While its fonts are still being built the menu bar waits; the
        // sleeps and the event polls draw it once they are done.
        uiDeferred_ = ui_.building() && !ui_.boxOpen() && !ui_.dialogOpen();
        if (uiDeferred_) {
        } else if (int id = ui_.draw(menu_, menuShown_); id >= 0) {
            Event chosen;
            chosen.type = EventType::MenuCommand;
            chosen.key = id;
            pending_.push_back(chosen);
        }
        SDL_RenderPresent(renderer_);
    }

    void setCursorVisible(bool visible) override {
        cursorVisible_ = visible;
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }

    void setCursorImage(const uint8_t* rgba, int w, int h, int hotX, int hotY) override {
        SDL_Cursor* next = nullptr;
        if (rgba && w > 0 && h > 0) {
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), w, h, 32, w * 4,
                                                                      SDL_PIXELFORMAT_RGBA32);
            if (surface) {
                next = SDL_CreateColorCursor(surface, std::clamp(hotX, 0, w - 1), std::clamp(hotY, 0, h - 1));
                SDL_FreeSurface(surface);
            }
        }
        SDL_SetCursor(next ? next : SDL_GetDefaultCursor());
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = next;
    }

    // Desktop full screen; without a window manager to honour it, a borderless
    // window over the whole display does the same.
    void setFullScreen(bool on) override {
        if (!window_ || on == fullScreen_) return;
        if (on) {
            SDL_Rect desk{0, 0, 0, 0};
            SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &desk);
            // A window manager reports the frame it put around the window.
            int top = 0, left = 0, bottom = 0, right = 0;
            bool managed = SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
                           top + left + bottom + right > 0;
            if (managed) {
                if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
            } else {
                SDL_SetWindowBordered(window_, SDL_FALSE);
                SDL_SetWindowPosition(window_, desk.x, desk.y);
                SDL_SetWindowSize(window_, desk.w, desk.h);
                SDL_RaiseWindow(window_);
                manualFullScreen_ = true;
            }
        } else if (manualFullScreen_) {
            SDL_SetWindowBordered(window_, SDL_TRUE);
            manualFullScreen_ = false;
        } else if (SDL_SetWindowFullscreen(window_, 0) != 0) {
            return;
        }
        fullScreen_ = on;
        if (!on) placeWindow();
        // Let the window system apply the change before the next picture.
        for (int i = 0; i < 5; ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        repaint();
    }

    void warpMouse(int x, int y) override {
        if (!window_) return;
        Placement p = placement();
        double ox = p.rect.x + (x + 0.5) * p.rect.w / std::max(width_, 1);
        double oy = p.rect.y + (y + 0.5) * p.rect.h / std::max(height_, 1);
        SDL_WarpMouseInWindow(window_, static_cast<int>(ox / p.toOutputX), static_cast<int>(oy / p.toOutputY));
    }

    // 0 fits the desktop. The player's choice is remembered; after --scale
    // it holds only while the game runs.
    void setWindowScale(int scale) override {
        if (scale < 0) return;
        scale_ = scale;
        if (fixedScale_ == 0) saveScaleChoice(scale);
        if (window_ && !fullScreen_) placeWindow();
        repaint();
    }

    void setSmoothScaling(bool on) override {
        smooth_ = on;
        saveSmoothChoice(on);
        repaint();
    }

    void setSelfVoicing(bool on) override {
        selfVoicing_ = on;
        saveSetting(kSpeechFile, "self-voicing", on ? "1" : "0");
        if (!on) {
            voice_.reset();
            voiceTried_ = false;
        }
    }
    void speak(const std::string& gbk, bool interrupt) override {
        if (!voice_ && !voiceTried_) {
            voiceTried_ = true;
            voice_ = speech::openVoice();
            if (!voice_) std::fprintf(stderr, "orvane: no speech service and no speech synthesizer: nothing is read aloud\n");
        }
        if (voice_) voice_->say(gbkToUtf8(gbk), interrupt);
    }
    void stopSpeech() override {
        if (voice_) voice_->stop();
    }

    int largestFittingScale() override {
        const int w = width_ > 0 ? width_ : 640, h = height_ > 0 ? height_ : 480;
        int s = 16;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            while (s > 1 && (w * s > usable.w || h * s + inset() > usable.h)) --s;
        return s;
    }

    void setMenuBar(const std::vector<MenuItem>& items) override {
        menu_ = items;
        repaint();
    }

    void showMenuBar(bool shown) override {
        if (shown == menuShown_) return;
        menuShown_ = shown;
        if (window_ && !fullScreen_) placeWindow();
        repaint();
    }

    // ------------------------------------------------------------ input

    bool pollEvent(Event& event) override {
        event = Event{};
        if (!pending_.empty()) {
            event = pending_.front();
            pending_.pop_front();
            return true;
        }
        debugWindow_.drawIfDue();
        if (uiDeferred_ && !ui_.building()) repaint();
        moveByStick();
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return false;
        if (padEvent(e)) {
            if (!pending_.empty()) {
                event = pending_.front();
                pending_.pop_front();
            }
            return true;
        }
        if (debugWindow_.event(e)) return true;
        if (eventHook_ && eventHook_(e)) return true;
        if (ui_.event(e, menuShown_ ? kMenuBarHeight : 0)) {
            // What went down for the menu bar comes up for it too, and is not
            // seen held by the game meanwhile.
            if (e.type == SDL_MOUSEBUTTONDOWN) uiButtons_ |= SDL_BUTTON(e.button.button);
            if (e.type == SDL_MOUSEBUTTONUP) uiButtons_ &= ~SDL_BUTTON(e.button.button);
            if (e.type == SDL_KEYDOWN) uiKeys_.insert(e.key.keysym.scancode);
            if (e.type == SDL_KEYUP) uiKeys_.erase(e.key.keysym.scancode);
            repaint();
            if (!pending_.empty()) {
                event = pending_.front();
                pending_.pop_front();
            }
            return true;
        }
        if (e.type == SDL_MOUSEBUTTONUP && (uiButtons_ & SDL_BUTTON(e.button.button))) {
            uiButtons_ &= ~SDL_BUTTON(e.button.button);
            return true;
        }
        if (e.type == SDL_KEYUP && uiKeys_.erase(e.key.keysym.scancode)) return true;
        convert(e, event);
        return true;
    }

    bool pointerPosition(int& x, int& y) override {
        int wx = 0, wy = 0;
        SDL_GetMouseState(&wx, &wy);
        return toLogical(wx, wy, x, y);
    }

    bool keyHeld(int key) override {
        if (pad_.keyHeld(key)) return true;
        const Uint8* state = SDL_GetKeyboardState(nullptr);
        auto down = [&](SDL_Scancode code) { return state[code] != 0 && !uiKeys_.count(code); };
        switch (key) {
        case KeyShift: return down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
        case KeyControl: return down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL);
        case KeyAlt: return down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
        case KeyReturn: return down(SDL_SCANCODE_RETURN) || down(SDL_SCANCODE_KP_ENTER);
        default: break;
        }
        for (const KeyMapping& k : kKeys)
            if (k.key == key) return down(SDL_GetScancodeFromKey(k.sym));
        if (key > 32 && key < 127) return down(SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(key)));
        return false;
    }

    bool buttonHeld(int button) override {
        if (pad_.buttonHeld(button)) return true;
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(button) & ~uiButtons_) != 0;
    }

    void startTextInput() override {
        textInput_ = true;
        SDL_StartTextInput();
    }
    void stopTextInput() override {
        textInput_ = false;
        SDL_StopTextInput();
    }

    // ------------------------------------------------------------ clock

    uint32_t ticks() override { return static_cast<uint32_t>(monotonicMs() - start_); }
    // A nap that input ends needs SDL to wait on the display's connection:
    // with a joystick open it would poll instead, and the debug window, a
    // deflected stick, an open menu and a menu bar still to be drawn want
    // the loop's own pace.
    uint32_t wakingNapLimit() override {
        if (!window_ || !pending_.empty() || uiDeferred_ || debugWindow_.isOpen() || ui_.menuOpen() ||
            SDL_NumJoysticks() > 0 || std::abs(stickX_) >= 8000 || std::abs(stickY_) >= 8000)
            return 0;
        return 100;
    }
    void napUntilInput(uint32_t ms) override {
        giveBackFreeMemory();
        SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
    }
    // The whole time always passes, in one sleep to a fixed end; only a menu
    // bar still waiting for its fonts is drawn on the way.
    void sleepMs(uint32_t ms) override {
        timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        end.tv_sec += static_cast<time_t>(ms / 1000);
        end.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (end.tv_nsec >= 1000000000L) {
            end.tv_sec += 1;
            end.tv_nsec -= 1000000000L;
        }
        while (uiDeferred_) {
            if (!ui_.building()) {
                repaint();
                break;
            }
            timespec step;
            clock_gettime(CLOCK_MONOTONIC, &step);
            step.tv_nsec += 2000000L;
            if (step.tv_nsec >= 1000000000L) {
                step.tv_sec += 1;
                step.tv_nsec -= 1000000000L;
            }
            if (step.tv_sec > end.tv_sec || (step.tv_sec == end.tv_sec && step.tv_nsec >= end.tv_nsec)) break;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &step, nullptr) == EINTR) {
            }
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
        }
    }

    // ------------------------------------------------------------ dialogs

    int messageBox(const std::string& titleGbk, const std::string& textGbk, BoxButtons buttons,
                   BoxIcon icon) override {
        std::string title = gbkToUtf8(titleGbk), text = gbkToUtf8(textGbk);
        if (window_ && ui_.running() && !ui_.boxOpen()) {
            // An error before the game first shows: its window shows for the box.
            if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) showWindow();
            return boxInWindow(title, text, buttons, icon);
        }
        if (!window_ && !ui_.running())
            if (int answer = boxInOwnWindow(title, text, buttons, icon); answer != 0) return answer;
        // No window can show it: the desktop's own box.
        const Uint32 enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        std::vector<SDL_MessageBoxButtonData> list;
        int dismissed = ResultOk;   // closing the box without a button
        switch (buttons) {
        case BoxOk: list = {{enter | escape, ResultOk, "OK"}}; break;
        case BoxOkCancel:
            list = {{enter, ResultOk, "OK"}, {escape, ResultCancel, "Cancel"}};
            dismissed = ResultCancel;
            break;
        case BoxYesNo:
            list = {{enter, ResultYes, "Yes"}, {escape, ResultNo, "No"}};
            dismissed = ResultNo;
            break;
        }
        Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        if (icon == IconError) flags |= SDL_MESSAGEBOX_ERROR;
        else if (icon == IconWarning) flags |= SDL_MESSAGEBOX_WARNING;
        else if (icon != IconNone) flags |= SDL_MESSAGEBOX_INFORMATION;
        bool shown = window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN);
        SDL_MessageBoxData data{flags, shown ? window_ : nullptr, title.c_str(), text.c_str(),
                                static_cast<int>(list.size()), list.data(), nullptr};
        int chosen = -1;
        if (SDL_ShowMessageBox(&data, &chosen) != 0) {
            int answer = defaultBoxResult(buttons);
            std::fprintf(stderr, "orvane: %s: %s\n", title.c_str(), text.c_str());
            return answer;
        }
        return chosen < 0 ? dismissed : chosen;
    }

    // Before the game's window exists: a small window of the box's own, titled
    // as the box. 0 when it cannot be made.
    int boxInOwnWindow(const std::string& title, const std::string& text, BoxButtons buttons, BoxIcon icon) {
        // Room for the longest line (at most 18 pixels a character) and the lines.
        size_t longest = 0, line = 0, lines = 1;
        for (unsigned char c : text) {
            if (c == '\n') ++lines, line = 0;
            else if ((c & 0xC0) != 0x80) longest = std::max(longest, ++line);
        }
        const int width = static_cast<int>(std::clamp<size_t>(longest * 18 + 140, 480, 1000));
        const int height = static_cast<int>(std::clamp<size_t>(lines * 24 + 150, 200, 700));
        SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                         SDL_WINDOW_ALLOW_HIGHDPI);
        if (!w) return 0;
        SDL_Renderer* r = makeRenderer(w);
        if (!r) {
            SDL_DestroyWindow(w);
            return 0;
        }
        SDL_RaiseWindow(w);
        ui_.start(w, r);
        ui_.openBox(title, text, buttons, icon);
        const std::vector<MenuItem> none;
        while (!ui_.boxFinished()) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 30)) {
                if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) ui_.dismissBox();
                else ui_.event(e, 0);
            }
            SDL_SetRenderDrawColor(r, 48, 48, 56, 255);
            SDL_RenderClear(r);
            ui_.draw(none, false);
            SDL_RenderPresent(r);
        }
        const int result = ui_.boxResult();
        ui_.closeBox();
        ui_.stop();
        SDL_DestroyRenderer(r);
        SDL_DestroyWindow(w);
        return result;
    }

    // A modal loop of its own, like the dialogs'. Closing the window answers
    // as Escape does.
    int boxInWindow(const std::string& title, const std::string& text, BoxButtons buttons, BoxIcon icon) {
        ui_.openBox(title, text, buttons, icon);
        repaint();
        while (!ui_.boxFinished()) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 30)) {
                if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) ui_.dismissBox();
                else ui_.event(e, 0);
                // A key that answered the box comes up for it, not for the game.
                if (e.type == SDL_KEYDOWN) uiKeys_.insert(e.key.keysym.scancode);
                if (e.type == SDL_KEYUP) uiKeys_.erase(e.key.keysym.scancode);
            }
            repaint();
        }
        const int result = ui_.boxResult();
        ui_.closeBox();
        repaint();
        return result;
    }

    // A modal loop of its own: the game sees no input until the dialog closes.
    bool runDialog(Dialog& dialog, DialogChanged changed) override {
        if (!window_ || !ui_.running()) return false;
        ui_.openDialog(&dialog, changed);
        repaint();
        while (!ui_.dialogFinished()) {
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 30)) ui_.event(e, 0);
            repaint();
        }
        bool ok = ui_.dialogAccepted();
        ui_.closeDialog();
        repaint();
        return ok;
    }

    void setClipboardText(const std::string& gbk) override { SDL_SetClipboardText(gbkToUtf8(gbk).c_str()); }
    std::string clipboardText() override {
        char* text = SDL_GetClipboardText();
        std::string out = text ? utf8ToGbk(text) : std::string();
        SDL_free(text);
        return out;
    }

    // ------------------------------------------------------------ for the menu bar

    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    void setEventHook(std::function<bool(const SDL_Event&)> hook) { eventHook_ = std::move(hook); }
    void setOverlay(std::function<void()> overlay) { overlay_ = std::move(overlay); }
    void setTopInset(int pixels) {
        topInset_ = std::max(pixels, 0);
        if (window_ && !fullScreen_) placeWindow();
    }

private:
    // A wait with nothing to do, at most once a second, lets the media
    // libraries go once no movie needs them, and gives the pages of freed
    // memory back to the system (what decoding, a movie or the start left in
    // the heaps) when the heaps changed since the last time and hold enough
    // that is free.
    void giveBackFreeMemory() {
        const int64_t now = monotonicMs();
        if (now - lastTrim_ < 1000) return;
        lastTrim_ = now;
        unloadUnusedMediaLibraries();
        const struct mallinfo2 heaps = mallinfo2();
        if (heaps.fordblks < kWorthTrimming || (heaps.uordblks == trimmedUsed_ && heaps.fordblks == trimmedFree_)) return;
        malloc_trim(0);
        trimmedUsed_ = heaps.uordblks;
        trimmedFree_ = heaps.fordblks;
    }
    static constexpr size_t kWorthTrimming = 1 << 20;

    // On the software renderer the window keeps what was drawn: when only the
    // picture changed, and it is shown unscaled or scaled by a whole factor
    // without filtering, just the changed rectangles are drawn again and sent
    // to the display. False when a whole repaint is needed.
    bool repaintChanged(const std::vector<ChangedRect>& rects) {
        if (!software_ || !drawnWhole_ || overlay_ || ui_.menuOpen() || ui_.boxOpen() || ui_.dialogOpen()) return false;
        const Placement p = placement();
        if (p.rect.x != drawnRect_.x || p.rect.y != drawnRect_.y || p.rect.w != drawnRect_.w || p.rect.h != drawnRect_.h)
            return false;
        if (p.rect.w % textureW_ != 0 || p.rect.h % textureH_ != 0) return false;
        const int sx = p.rect.w / textureW_, sy = p.rect.h / textureH_;
        if (sx != sy || (smooth_ && sx != 1)) return false;
        std::vector<SDL_Rect> shown;
        for (const ChangedRect& r : rects) {
            const SDL_Rect from{r.x, r.y, r.w, r.h};
            const SDL_Rect to{p.rect.x + r.x * sx, p.rect.y + r.y * sy, r.w * sx, r.h * sy};
            if (SDL_RenderCopy(renderer_, texture_, &from, &to) != 0) return false;
            shown.push_back(to);
        }
        SDL_RenderFlush(renderer_);
        return SDL_UpdateWindowSurfaceRects(window_, shown.data(), static_cast<int>(shown.size())) == 0;
    }

    // The software renderer's own linear filter is not centred on the pixels:
    // smooth scaling on that path is done here, into a texture of the shown
    // size that is then copied as it is.
    SDL_Texture* scaledPicture(int w, int h) {
        const PictureView kept = changed_.kept();
        if (!kept.bits) return nullptr;
        if (!scaled_ || scaledW_ != w || scaledH_ != h) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
            scaledW_ = w;
            scaledH_ = h;
            scaledStale_ = true;
            if (!scaled_) return nullptr;
        }
        if (scaledStale_) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(scaled_, nullptr, &pixels, &pitch) != 0) return nullptr;
            scaleLinear(kept, static_cast<uint32_t*>(pixels), pitch / 4, w, h);
            SDL_UnlockTexture(scaled_);
            scaledStale_ = false;
        }
        return scaled_;
    }

    // Menu bar pixels above the picture in window display.
    int inset() const { return topInset_ + (menuShown_ && !fullScreen_ ? kMenuBarHeight : 0); }

    int effectiveScale(int w, int h) const {
        // The menu bar's choice wins over --scale once made.
        int s = scale_ > 0 ? scale_ : 16;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            while (s > 1 && (w * s > usable.w || h * s + inset() > usable.h)) --s;
        return s;
    }

    void placeWindow() {
        int s = effectiveScale(width_, height_);
        SDL_SetWindowSize(window_, width_ * s, height_ * s + inset());
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    Placement placement() const {
        Placement p;
        int winW = 1, winH = 1, outW = 1, outH = 1;
        SDL_GetWindowSize(window_, &winW, &winH);
        if (renderer_) SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        winW = std::max(winW, 1);
        winH = std::max(winH, 1);
        p.toOutputX = static_cast<double>(outW) / winW;
        p.toOutputY = static_cast<double>(outH) / winH;
        int top = static_cast<int>(std::lround(inset() * p.toOutputY));
        PictureRect r = letterbox(outW, outH, top, width_, height_);
        p.rect = SDL_Rect{r.x, r.y, r.w, r.h};
        return p;
    }

    // Window coordinates to logical pixels; outside the picture gives -1 or the
    // size on that axis. True when inside.
    bool toLogical(int wx, int wy, int& x, int& y) const {
        if (!window_) {
            x = y = -1;
            return false;
        }
        Placement p = placement();
        x = toLogicalAxis(wx * p.toOutputX, p.rect.x, p.rect.w, width_);
        y = toLogicalAxis(wy * p.toOutputY, p.rect.y, p.rect.h, height_);
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    // Game controllers: plugged in, removed, buttons and the left stick.
    bool padEvent(const SDL_Event& e) {
        switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_IsGameController(e.cdevice.which)) {
                if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which))
                    pads_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            }
            return true;
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = pads_.find(e.cdevice.which);
            if (it != pads_.end()) {
                SDL_GameControllerClose(it->second);
                pads_.erase(it);
                releasePad();
            }
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            int pad = -1;
            switch (e.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_A: pad = PadA; break;
            case SDL_CONTROLLER_BUTTON_B: pad = PadB; break;
            case SDL_CONTROLLER_BUTTON_X: pad = PadX; break;
            case SDL_CONTROLLER_BUTTON_Y: pad = PadY; break;
            case SDL_CONTROLLER_BUTTON_BACK: pad = PadBack; break;
            case SDL_CONTROLLER_BUTTON_START: pad = PadStart; break;
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: pad = PadLeftShoulder; break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: pad = PadRightShoulder; break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: pad = PadUp; break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: pad = PadDown; break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: pad = PadLeft; break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: pad = PadRight; break;
            default: break;
            }
            if (pad >= 0) queuePad(pad, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION:
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                const bool horizontal = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
                (horizontal ? stickX_ : stickY_) = e.caxis.value;
                // In a key wait the stick is the d-pad: pushed past half way.
                int& dir = horizontal ? stickDirX_ : stickDirY_;
                const int want = e.caxis.value > 16000 ? 1 : e.caxis.value < -16000 ? -1 : std::abs(e.caxis.value) < 8000 ? 0 : dir;
                if (want != dir) {
                    const int minus = horizontal ? PadLeft : PadUp, plus = horizontal ? PadRight : PadDown;
                    if (dir) queuePad(dir < 0 ? minus : plus, false);
                    dir = 0;
                    if (want && padKeyWait_) {
                        queuePad(want < 0 ? minus : plus, true);
                        dir = want;
                    }
                }
            }
            return true;
        default: return false;
        }
    }

    void queuePad(int pad, bool down) {
        std::vector<Event> out;
        padButton(pad, down, out);
        pending_.insert(pending_.end(), out.begin(), out.end());
    }

    void releasePad() {
        std::vector<Event> out;
        int x = 0, y = 0;
        pointerPosition(x, y);
        pad_.releaseAll(x, y, out);
        pending_.insert(pending_.end(), out.begin(), out.end());
    }

    // Outside a key wait the left stick moves the pointer, faster the further
    // it is pushed.
    void moveByStick() {
        if (padKeyWait_ || !window_ || (std::abs(stickX_) < 8000 && std::abs(stickY_) < 8000)) return;
        const int64_t now = monotonicMs();
        if (now - lastStickMove_ < 16) return;
        lastStickMove_ = now;
        int x = 0, y = 0;
        pointerPosition(x, y);
        auto step = [](int v) { return std::abs(v) < 8000 ? 0 : v * 8 / 32768; };
        x = std::clamp(x + step(stickX_), 0, std::max(width_ - 1, 0));
        y = std::clamp(y + step(stickY_), 0, std::max(height_ - 1, 0));
        warpMouse(x, y);
    }

    void queueText(const std::string& gbk) {
        for (const std::string& c : gbkCharacters(gbk)) {
            Event t;
            t.type = EventType::Text;
            t.text = c;
            pending_.push_back(t);
        }
    }

    void convert(const SDL_Event& e, Event& event) {
        switch (e.type) {
        case SDL_QUIT: event.type = EventType::CloseRequest; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: event.type = EventType::CloseRequest; break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: event.type = EventType::Expose; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = EventType::FocusGained; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: event.type = EventType::FocusLost; break;
            default: break;
            }
            break;
        case SDL_MOUSEMOTION:
            event.type = EventType::MouseMove;
            toLogical(e.motion.x, e.motion.y, event.x, event.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button < SDL_BUTTON_LEFT || e.button.button > SDL_BUTTON_RIGHT) break;
            event.type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
            event.button = e.button.button;   // SDL numbers them as we do
            toLogical(e.button.x, e.button.y, event.x, event.y);
            break;
        case SDL_MOUSEWHEEL: {
            int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches == 0) break;
            event.type = EventType::Wheel;
            event.wheel = notches * kWheelNotch;
            toLogical(e.wheel.mouseX, e.wheel.mouseY, event.x, event.y);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            event.type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
            event.key = keyFromSdl(e.key.keysym.sym);
            event.mod = modFromSdl(e.key.keysym.mod);
            event.repeat = e.key.repeat != 0;
            if (screenshotKey_ && event.key == screenshotKey_ && event.mod == screenshotMod_) {
                if (e.type == SDL_KEYDOWN && !event.repeat) takeScreenshot();
                event = Event{};
                break;
            }
            if (e.type == SDL_KEYDOWN) {
                // Text input reports printable characters itself while it is on.
                std::string typed = typedCharacter(event.key, event.mod, !textInput_);
                if (!typed.empty()) queueText(typed);
            }
            break;
        }
        case SDL_TEXTINPUT:
            queueText(utf8ToGbk(e.text.text));
            if (!pending_.empty()) {
                event = pending_.front();
                pending_.pop_front();
            }
            break;
        default: break;
        }
    }

    static constexpr const char* kSpeechFile = "speech.ini";
    std::map<SDL_JoystickID, SDL_GameController*> pads_;
    int stickX_ = 0, stickY_ = 0;
    int stickDirX_ = 0, stickDirY_ = 0;
    int64_t lastStickMove_ = 0;
    std::unique_ptr<speech::Voice> voice_;
    bool voiceTried_ = false;
    int fixedScale_ = 0;
    int topInset_ = 0;
    bool manualFullScreen_ = false;
    int64_t start_;
    int64_t lastTrim_ = 0;
    size_t trimmedUsed_ = 0, trimmedFree_ = 0;   // the heaps as the last trim left them
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    ChangedRows changed_;   // what the texture holds
    bool software_ = false;              // the renderer is SDL's software one
    SDL_Texture* scaled_ = nullptr;      // smooth scaling on that renderer
    int scaledW_ = 0, scaledH_ = 0;
    bool scaledStale_ = true;
    SDL_Rect drawnRect_{0, 0, 0, 0};     // where the last repaint drew the texture
    bool drawnWhole_ = false;            // it drew the texture itself there
    bool uiDeferred_ = false;            // the last repaint left the menu bar out
    SDL_Cursor* cursor_ = nullptr;
    int textureW_ = 0, textureH_ = 0;
    bool textInput_ = true;
    std::deque<Event> pending_;
    Uint32 uiButtons_ = 0;              // buttons that went down for the menu bar
    std::set<SDL_Scancode> uiKeys_;     // keys that went down for the menu bar
    std::function<bool(const SDL_Event&)> eventHook_;
    std::function<void()> overlay_;
    sdl::Ui ui_;
    sdl::DebugWindow debugWindow_;
};

}  // namespace

std::unique_ptr<Backend> makeSdlBackend(const Options& options, std::string& error) {
    auto backend = std::make_unique<SdlBackend>(options);
    if (!backend->start(error)) return nullptr;
    return backend;
}

bool showStartupErrorBox(const Options& options, const std::string& titleGbk, const std::string& textGbk) {
    std::string error;
    std::unique_ptr<Backend> backend = makeSdlBackend(options, error);
    if (!backend) return false;
    backend->messageBox(titleGbk, textGbk, BoxOk, IconError);
    return true;
}

namespace sdl {

SDL_Window* window() { return current ? current->window() : nullptr; }
SDL_Renderer* renderer() { return current ? current->renderer() : nullptr; }
void setEventHook(std::function<bool(const SDL_Event&)> hook) {
    if (current) current->setEventHook(std::move(hook));
}
void setOverlay(std::function<void()> overlay) {
    if (current) current->setOverlay(std::move(overlay));
}
void setTopInset(int pixels) {
    if (current) current->setTopInset(pixels);
}

}  // namespace sdl
}  // namespace plat
