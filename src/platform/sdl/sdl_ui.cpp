#include "platform/sdl/sdl_ui.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::sdl {
namespace {

const char* const kUiFont = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr float kFontSize = 14.0f;   // with 3 px padding above and below: kMenuBarHeight
// Message boxes: the game's default face (the fixed-pitch face of the same
// collection) at a reading size.
constexpr int kBoxFace = 1;
constexpr float kBoxFontSize = 18.0f;

// Code points of a UTF-8 text (invalid bytes skipped).
std::vector<uint32_t> codePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > utf8.size()) {
            ++i;
            continue;
        }
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// UI texts are written u8"..." so that they stay UTF-8.
const char* utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

// The UI font collection, mapped read-only while the atlas may build from it.
// After a build its pages are given back (they are read again from the file
// when the atlas is rebuilt).
bool FontFile::map() {
    if (data) return true;
    int fd = ::open(kUiFont, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* at = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            data = at;
            size = static_cast<int>(st.st_size);
        }
    }
    ::close(fd);
    return data != nullptr;
}

void FontFile::release() {
    if (data) ::madvise(data, static_cast<size_t>(size), MADV_DONTNEED);
}

FontFile::~FontFile() {
    if (data) ::munmap(data, static_cast<size_t>(size));
}

namespace {

// Always in the atlas: Latin-1, the general punctuation (the ellipsis of
// clipped texts) and the replacement character.
const ImWchar kBaseGlyphs[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};

// The atlas holds the base characters and every character the menus and
// dialogs have used (`extra`, sorted), in the bar's size (the first font) and
// the boxes' size; returns the boxes' font. Each glyph is drawn the same
// whatever else the atlas holds.
ImFont* addFonts(ImFontAtlas& atlas, ImVector<ImWchar>& ranges, const std::vector<uint32_t>& extra, FontFile& file) {
    atlas.Clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseGlyphs);
    for (uint32_t cp : extra) builder.AddChar(static_cast<ImWchar>(cp));
    ranges.clear();
    builder.BuildRanges(&ranges);
    if (!file.map()) {
        atlas.AddFontDefault();
        return nullptr;
    }
    // Both faces read the one mapping; the atlas does not own it.
    ImFontConfig config;
    config.FontNo = 0;
    config.FontDataOwnedByAtlas = false;
    atlas.AddFontFromMemoryTTF(file.data, file.size, kFontSize, &config, ranges.Data);
    ImFontConfig boxConfig = config;
    boxConfig.FontNo = kBoxFace;
    return atlas.AddFontFromMemoryTTF(file.data, file.size, kBoxFontSize, &boxConfig, ranges.Data);
}

}  // namespace

// The font atlas takes most of the start: it is built on a thread of its own
// while the engine goes on, and the UI is made once something needs it.
// Nothing else touches ImGui meanwhile: its allocations read the current
// context, so no context is made until the thread has ended.
void Ui::start(SDL_Window* window, SDL_Renderer* renderer) {
    stop();
    window_ = window;
    renderer_ = renderer;
    // Texts of the dialogs themselves.
    ensureGlyphs(utf8(u8"确定取消是否"));
    fontDirty_ = false;
    atlas_ = std::make_unique<ImFontAtlas>();
    // A software texture need not be a power of two high: the atlas keeps
    // only the rows its glyphs fill (the same pixels come out).
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE))
        atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    pending_ = true;
    built_ = false;
    fontBuilder_ = std::thread([this, extra = extraGlyphs_] {
        boxFont_ = addFonts(*atlas_, glyphRanges_, extra, fontFile_);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas_->GetTexDataAsRGBA32(&pixels, &w, &h);
        fontFile_.release();
        built_ = true;
    });
}

void Ui::ready() {
    if (!pending_) return;
    fontBuilder_.join();
    pending_ = false;
    IMGUI_CHECKVERSION();
    ImGui::SetCurrentContext(ImGui::CreateContext(atlas_.get()));
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.55f);
    style.FramePadding.y = (kMenuBarHeight - kFontSize) / 2;
    style.WindowRounding = 0;
    // SDL's software renderer samples the texture of anti-aliased lines badly
    // (separators come out broken): there lines are drawn as geometry.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) style.AntiAliasedLinesUseTex = false;
    ImGui_ImplSDL2_InitForSDLRenderer(window_);
    ImGui_ImplSDLRenderer_Init(renderer_);
    started_ = true;
    uploadFont();
    // What was asked for while the thread built.
    if (fontDirty_)
        fontDirty_ = std::any_of(extraGlyphs_.begin(), extraGlyphs_.end(), [this](uint32_t cp) { return !atlasHolds(cp); });
}

void Ui::stop() {
    if (pending_) {
        fontBuilder_.join();
        pending_ = false;
    }
    if (started_) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        started_ = false;
    }
    atlas_.reset();
    boxFont_ = nullptr;
    dialog_ = nullptr;
}

// A character the atlas already holds (most are among the common ones) needs
// no rebuild: it would make the same atlas.
bool Ui::atlasHolds(uint32_t cp) const {
    return started_ && atlas_ && !atlas_->Fonts.empty() && atlas_->Fonts[0]->FindGlyphNoFallback(static_cast<ImWchar>(cp));
}

void Ui::ensureGlyphs(const std::string& utf8) {
    for (uint32_t cp : codePoints(utf8)) {
        if (cp > 0xFFFF || std::binary_search(extraGlyphs_.begin(), extraGlyphs_.end(), cp)) continue;
        extraGlyphs_.insert(std::upper_bound(extraGlyphs_.begin(), extraGlyphs_.end(), cp), cp);
        if (!atlasHolds(cp)) fontDirty_ = true;
    }
}

void Ui::buildFont() {
    fontDirty_ = false;
    boxFont_ = addFonts(*atlas_, glyphRanges_, extraGlyphs_, fontFile_);
    uploadFont();
    fontFile_.release();
}

// The renderer keeps its own copy of the atlas' pixels; the atlas keeps its
// glyphs but neither its pixels nor its copies of the font data (buildFont
// gives it both again).
void Ui::uploadFont() {
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    atlas_->ClearTexData();
    atlas_->ClearInputData();
    // Those were large blocks among small ones: give their pages back.
    malloc_trim(0);
}

bool Ui::menuOpen() const { return started_ && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup); }

bool Ui::event(const SDL_Event& e, int barHeight) {
    // What comes before the UI exists (the window's own events) is not the
    // player's: it does not need the UI made.
    if (pending_ && (e.type == SDL_WINDOWEVENT || e.type == SDL_SYSWMEVENT)) return false;
    ready();
    if (!started_) return false;
    if (box_.open && boxKey(e)) return true;
    const bool open = !dialog_ && menuOpen();
    if (open && e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
        closeMenus_ = true;
        return true;
    }
    bool captured = ImGui::GetIO().WantCaptureMouse;
    ImGui_ImplSDL2_ProcessEvent(&e);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT: return open;
    case SDL_MOUSEMOTION: return captured || e.motion.y < barHeight;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return captured || e.button.y < barHeight;
    case SDL_MOUSEWHEEL: return captured;
    default: return false;
    }
}

int Ui::drawItems(const std::vector<MenuItem>& items) {
    int chosen = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        ImGui::PushID(static_cast<int>(i));
        std::string text = gbkToUtf8(item.text);
        ensureGlyphs(text);
        if (item.submenu) {
            if (ImGui::BeginMenu(text.c_str())) {
                if (int id = drawItems(item.items); id >= 0) chosen = id;
                ImGui::EndMenu();
            }
        } else if (text.empty()) {
            ImGui::Separator();
        } else if (ImGui::MenuItem(text.c_str(), nullptr, item.checked, item.enabled)) {
            chosen = item.id;
        }
        ImGui::PopID();
    }
    return chosen;
}

void Ui::openDialog(Dialog* dialog, DialogChanged changed) {
    dialog_ = dialog;
    changed_ = changed;
    finished_ = accepted_ = false;
    texts_.clear();
    ensureGlyphs(gbkToUtf8(dialog->title));
    for (const DialogControl& c : dialog->controls) {
        texts_.push_back(gbkToUtf8(c.text));
        ensureGlyphs(texts_.back());
        ensureGlyphs(gbkToUtf8(c.label));
        for (const std::string& choice : c.choices) ensureGlyphs(gbkToUtf8(choice));
    }
}

void Ui::drawDialog() {
    Dialog& d = *dialog_;
    std::string title = gbkToUtf8(d.title) + "##dialog";
    ensureGlyphs(title);
    if (!ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(320, 0));
    if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) return;
    for (size_t i = 0; i < d.controls.size(); ++i) {
        DialogControl& c = d.controls[i];
        std::string label = gbkToUtf8(c.label);
        ensureGlyphs(label);
        ImGui::PushID(static_cast<int>(i));
        if (!label.empty()) ImGui::TextUnformatted(label.c_str());
        ImGui::BeginDisabled(!c.enabled);
        ImGui::SetNextItemWidth(-1);
        if (c.kind == DialogControl::Text && ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        switch (c.kind) {
        case DialogControl::Slider:
            if (ImGui::SliderInt("##v", &c.value, c.min, std::max(c.max, c.min)) && changed_)
                changed_(static_cast<int>(i), c.value);
            break;
        case DialogControl::Choice: {
            std::string shown = c.value >= 0 && c.value < static_cast<int>(c.choices.size())
                                    ? gbkToUtf8(c.choices[c.value]) : std::string();
            if (ImGui::BeginCombo("##c", shown.c_str())) {
                for (size_t k = 0; k < c.choices.size(); ++k) {
                    std::string name = gbkToUtf8(c.choices[k]);
                    ensureGlyphs(name);
                    if (ImGui::Selectable(name.c_str(), static_cast<int>(k) == c.value)) c.value = static_cast<int>(k);
                }
                ImGui::EndCombo();
            }
            break;
        }
        case DialogControl::Text: {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, "%s", texts_[i].c_str());
            if (ImGui::InputText("##t", buffer, sizeof buffer)) {
                texts_[i] = buffer;
                ensureGlyphs(texts_[i]);
            }
            break;
        }
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::Spacing();
    bool ok = ImGui::Button(utf8(u8"确定"), ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    ImGui::SameLine();
    bool cancel = ImGui::Button(utf8(u8"取消"), ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ok || cancel) {
        finished_ = true;
        accepted_ = ok;
        if (ok)
            for (size_t i = 0; i < d.controls.size(); ++i)
                if (d.controls[i].kind == DialogControl::Text) d.controls[i].text = utf8ToGbk(texts_[i]);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void Ui::openBox(const std::string& titleUtf8, const std::string& textUtf8, BoxButtons buttons, BoxIcon icon) {
    box_ = MessageBox{};
    box_.open = true;
    box_.title = titleUtf8;
    box_.text = textUtf8;
    box_.icon = icon;
    // Chinese text gets Chinese buttons; a text all in ASCII (englishdialog) English ones.
    const bool chinese = std::any_of(textUtf8.begin(), textUtf8.end(), [](char c) { return (c & 0x80) != 0; }) ||
                         std::any_of(titleUtf8.begin(), titleUtf8.end(), [](char c) { return (c & 0x80) != 0; });
    auto label = [chinese](const char8_t* zh, const char* en) { return chinese ? std::string(utf8(zh)) : std::string(en); };
    switch (buttons) {
    case BoxOk: box_.buttons = {{label(u8"确定", "OK"), ResultOk}}; break;
    case BoxOkCancel:
        box_.buttons = {{label(u8"确定", "OK"), ResultOk}, {label(u8"取消", "Cancel"), ResultCancel}};
        box_.dismissed = ResultCancel;
        break;
    case BoxYesNo:
        box_.buttons = {{label(u8"是", "Yes"), ResultYes}, {label(u8"否", "No"), ResultNo}};
        box_.dismissed = ResultNo;
        break;
    }
    ensureGlyphs(titleUtf8);
    ensureGlyphs(textUtf8);
}

// The box's keys; true when the event was one of them.
bool Ui::boxKey(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN) return e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT;
    const int n = static_cast<int>(box_.buttons.size());
    switch (e.key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: box_.result = box_.buttons[box_.focus].second; break;
    case SDLK_ESCAPE: box_.result = box_.dismissed; break;
    case SDLK_LEFT:
    case SDLK_UP: box_.focus = (box_.focus + n - 1) % n; break;
    case SDLK_RIGHT:
    case SDLK_DOWN:
    case SDLK_TAB: box_.focus = (box_.focus + 1) % n; break;
    default: break;
    }
    return true;
}

void Ui::drawBox() {
    const std::string id = box_.title + "##box";
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(io.DisplaySize.x - 40, io.DisplaySize.y - 40));
    if (boxFont_) ImGui::PushFont(boxFont_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 5));
    const bool shown = ImGui::BeginPopupModal(id.c_str(), nullptr,
                                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                                  ImGuiWindowFlags_NoSavedSettings);
    if (shown) {
        // The icon: a coloured disc with its sign.
        if (box_.icon != IconNone) {
            const float r = 15;
            ImVec2 at = ImGui::GetCursorScreenPos();
            const ImU32 colour = box_.icon == IconError     ? IM_COL32(200, 50, 50, 255)
                                 : box_.icon == IconWarning ? IM_COL32(220, 150, 30, 255)
                                                            : IM_COL32(50, 110, 200, 255);
            const char* sign = box_.icon == IconError ? "x" : box_.icon == IconWarning ? "!" : box_.icon == IconQuestion ? "?" : "i";
            ImDrawList* d = ImGui::GetWindowDrawList();
            d->AddCircleFilled(ImVec2(at.x + r, at.y + r), r, colour, 24);
            const ImVec2 size = ImGui::CalcTextSize(sign);
            d->AddText(ImVec2(at.x + r - size.x / 2, at.y + r - size.y / 2), IM_COL32_WHITE, sign);
            ImGui::Dummy(ImVec2(2 * r + 8, 2 * r));
            ImGui::SameLine();
        }
        ImGui::BeginGroup();
        ImGui::TextUnformatted(box_.text.c_str());
        ImGui::EndGroup();
        ImGui::Spacing();
        ImGui::Spacing();
        // The buttons, right-aligned; the one with the focus framed.
        const float width = 90, gap = ImGui::GetStyle().ItemSpacing.x;
        const float all = width * static_cast<float>(box_.buttons.size()) + gap * static_cast<float>(box_.buttons.size() - 1);
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - all));
        for (size_t i = 0; i < box_.buttons.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            const bool focused = static_cast<int>(i) == box_.focus;
            if (focused) {
                ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
                ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.20f, 0.45f, 0.85f, 1.0f));
            }
            if (ImGui::Button(box_.buttons[i].first.c_str(), ImVec2(width, 0))) box_.result = box_.buttons[i].second;
            if (focused) {
                ImGui::PopStyleColor();
                ImGui::PopStyleVar();
            }
        }
        if (box_.result != 0) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    if (boxFont_) ImGui::PopFont();
}

void Ui::ensureMenuGlyphs(const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        ensureGlyphs(gbkToUtf8(item.text));
        if (item.submenu) ensureMenuGlyphs(item.items);
    }
}

int Ui::draw(const std::vector<MenuItem>& menu, bool bar) {
    ready();
    if (!started_) return 0;
    // The atlas holds only what has been shown: what this frame can show is
    // added first.
    if (bar) ensureMenuGlyphs(menu);
    if (fontDirty_) buildFont();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (closeMenus_) {
        ImGui::ClosePopupToLevel(0, true);
        closeMenus_ = false;
    }
    int chosen = -1;
    if (bar && ImGui::BeginMainMenuBar()) {
        chosen = drawItems(menu);
        ImGui::EndMainMenuBar();
    }
    if (dialog_ && !finished_) drawDialog();
    if (box_.open && box_.result == 0) drawBox();
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    return chosen;
}

}  // namespace plat::sdl
