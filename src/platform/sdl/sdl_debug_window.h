// The debug window of the sdl backend: a second SDL window with its own Dear
// ImGui context, the read-only text field and the check box "步实行".
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

struct ImGuiContext;

namespace plat::sdl {

class DebugWindow {
public:
    ~DebugWindow() { close(); }
    // Opens below `main`: left edges aligned, top screenHeight + 40 below the
    // game window's top edge (its frame included).
    bool open(SDL_Window* main, int screenHeight);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    void setText(const std::string& utf8);
    bool stepChecked() const { return window_ && step_; }
    // Takes the events of this window; true when the event was one of them.
    bool event(const SDL_Event& e);
    // Draws a frame when something changed or a while has passed.
    void drawIfDue();

private:
    void draw();
    void buildFont(const std::string& utf8);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::string text_;
    std::vector<char> editBuffer_;
    std::vector<uint32_t> glyphs_;
    bool fontDirty_ = true;
    bool step_ = false;
    bool dirty_ = true;
    uint32_t lastDraw_ = 0;
};

}  // namespace plat::sdl
