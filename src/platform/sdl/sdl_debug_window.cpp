/*
 * Shows a text and a check box in a separate SDL window that can come and go while the main UI
 * runs. Opening builds window, renderer and ImGui context in that order, and closing undoes them;
 * a non-null window_ is what marks the window as open. New text only marks things dirty, and the
 * next draw() rebuilds the font if needed and paints. Each method that uses ImGui makes context_
 * current and then restores the caller's context.
 */
#include "platform/sdl/sdl_debug_window.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>

namespace plat::sdl {
namespace {

const char* const kFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr float kFontSize = 12.0f;
// The dialog's 259 x 95 dialog units at 9 points: 6 x 12 pixel units.
constexpr int kWidth = 259 * 6 / 4, kHeight = 95 * 12 / 8;
// The divisions are done in integers before the conversion to float: 245 * 6 / 4 gives 367, not
// 367.5.
constexpr float kEditX = 7 * 6 / 4, kEditY = 7 * 12 / 8, kEditW = 245 * 6 / 4, kEditH = 57 * 12 / 8;
constexpr float kBoxX = 7 * 6 / 4, kBoxY = 69 * 12 / 8;

const char* utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// For example E6 AD A5: the lead byte gives n = 3 and the bits 6, and two shifts by six make
// 0x6B65.
std::vector<uint32_t> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A stray byte or a sequence cut off by the end is passed over one byte at a time.
        if (n == 0 || i + n > s.size()) {
            ++i;
            continue;
        }
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Makes `ctx` current for the scope and puts the one before back.
struct ContextScope {
    // Initialised before the constructor body runs, so it still sees the old context.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    explicit ContextScope(ImGuiContext* ctx) { ImGui::SetCurrentContext(ctx); }
    ~ContextScope() { ImGui::SetCurrentContext(previous); }
};

// ImGui keeps only a pointer to the ranges until the atlas is built, so they must outlive the call
// that adds the font.
ImVector<ImWchar> debugRanges;

}  // namespace

bool DebugWindow::open(SDL_Window* main, int screenHeight) {
    if (window_) return true;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (main) {
        int mx = 0, my = 0, top = 0;
        SDL_GetWindowPosition(main, &mx, &my);
        SDL_GetWindowBordersSize(main, &top, nullptr, nullptr, nullptr);
        x = mx;
        // For example my = 100, top = 30 and screenHeight = 480 give y = 590.
        y = my - top + screenHeight + 40;
    }
    window_ = SDL_CreateWindow(utf8(u8"调试窗口"), x, y, kWidth, kHeight, SDL_WINDOW_SHOWN);
    if (!window_) return false;
    // A small window of controls: the software renderer is enough, and it
    // does not share the game window's graphics context.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    // CreateContext makes the new context current when there was none, so the old value, perhaps
    // null, is saved before it.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    {
        ContextScope scope(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsLight();
        ImGui::GetStyle().WindowRounding = 0;
        ImGui_ImplSDL2_InitForSDLRenderer(window_);
        ImGui_ImplSDLRenderer_Init(renderer_);
    }
    ImGui::SetCurrentContext(previous);
    text_.clear();
    step_ = false;
    // A new context has an empty atlas, while glyphs_ survives close(); on reopening, buildFont()
    // may find nothing new and would not set this.
    fontDirty_ = true;
    dirty_ = true;
    buildFont(utf8(u8"步实行调试窗口"));
    draw();
    return true;
}

void DebugWindow::close() {
    if (!window_) return;
    {
        // The backends keep their data in the current context, so they shut down before it is
        // destroyed.
        ContextScope scope(context_);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(context_);
    // If context_ itself was current, putting it back would leave a dangling pointer.
    if (previous != context_) ImGui::SetCurrentContext(previous);
    context_ = nullptr;
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    step_ = false;
}

// Call it after open(), which clears the text.
void DebugWindow::setText(const std::string& text) {
    text_ = text;
    buildFont(text);
    dirty_ = true;
}

void DebugWindow::buildFont(const std::string& text) {
    for (uint32_t cp : codePoints(text)) {
        // glyphs_ stays sorted and free of duplicates for the binary search; only a new character
        // costs a font rebuild.
        if (cp > 0xFFFF || std::binary_search(glyphs_.begin(), glyphs_.end(), cp)) continue;
        glyphs_.insert(std::upper_bound(glyphs_.begin(), glyphs_.end(), cp), cp);
        fontDirty_ = true;
    }
}

bool DebugWindow::event(const SDL_Event& e) {
    if (!window_) return false;
    Uint32 id = SDL_GetWindowID(window_);
    Uint32 target = 0;
    switch (e.type) {
    case SDL_WINDOWEVENT: target = e.window.windowID; break;
    case SDL_MOUSEMOTION: target = e.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: target = e.button.windowID; break;
    case SDL_MOUSEWHEEL: target = e.wheel.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: target = e.key.windowID; break;
    case SDL_TEXTINPUT: target = e.text.windowID; break;
    default: return false;
    }
    if (target != id) return false;
    // Closing destroys the context, so this returns before ImGui sees the event.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        close();
        return true;
    }
    {
        ContextScope scope(context_);
        ImGui_ImplSDL2_ProcessEvent(&e);
    }
    dirty_ = true;
    // ImGui acts on input only within a frame, so a click reaches step_ through this draw.
    draw();
    return true;
}

void DebugWindow::drawIfDue() {
    if (!window_) return;
    // The unsigned difference stays right when the tick counter wraps.
    if (dirty_ || SDL_GetTicks() - lastDraw_ > 100) draw();
}

void DebugWindow::draw() {
    if (!window_) return;
    ContextScope scope(context_);
    if (fontDirty_) {
        fontDirty_ = false;
        ImGuiIO& io = ImGui::GetIO();
        // The atlas may change only outside a frame, hence before NewFrame.
        io.Fonts->Clear();
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
        for (uint32_t cp : glyphs_) builder.AddChar(static_cast<ImWchar>(cp));
        // BuildRanges appends to the vector, so old ranges must go first.
        debugRanges.clear();
        builder.BuildRanges(&debugRanges);
        ImFontConfig config;
        if (!io.Fonts->AddFontFromFileTTF(kFont, kFontSize, &config, debugRanges.Data)) io.Fonts->AddFontDefault();
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        // This builds the atlas and reads debugRanges.
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##debug", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // InputTextMultiline wants a writable, zero-terminated buffer; an empty text still gives one
    // byte.
    editBuffer_.assign(text_.begin(), text_.end());
    editBuffer_.push_back('\0');
    ImGui::SetCursorPos(ImVec2(kEditX, kEditY));
    ImGui::InputTextMultiline("##text", editBuffer_.data(), editBuffer_.size(), ImVec2(kEditW, kEditH),
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::SetCursorPos(ImVec2(kBoxX, kBoxY));
    ImGui::Checkbox(utf8(u8"步实行"), &step_);
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer_);
    dirty_ = false;
    lastDraw_ = SDL_GetTicks();
}

}  // namespace plat::sdl
