// The player's extras reached through the active backend, the screenshot
// files and the pad's translation into mouse and key events.
#include "platform/player_extras.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/backend.h"
#include "platform/common/files.h"
#include "platform/common/png_file.h"
#include "platform/system.h"

namespace plat {
namespace {

// An unset variable and one set to nothing both come back as an empty string, so callers need only
// the one test.
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Without HOME the paths built on this start at /tmp, not at the root or the current folder.
std::string home() {
    std::string h = environment("HOME");
    return h.empty() ? "/tmp" : h;
}

// XDG_PICTURES_DIR="$HOME/Bilder" in user-dirs.dirs.
std::string userDirsPictures() {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) config = home() + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // The quotes have to be gone by now, since $HOME is looked for only at the very start of
        // the value. With HOME=/home/a, "$HOME/Bilder" becomes /home/a/Bilder.
        if (v.compare(0, 5, "$HOME") == 0) v = home() + v.substr(5);
        // A relative value is ignored and a later valid line wins over an earlier one. A missing
        // file gives no lines and so an empty result.
        if (!v.empty() && v[0] == '/') found = v;
    }
    return found;
}

// Names the screenshots after the current folder, which init has changed to the game folder. The
// root folder has no name of its own, hence the fallback.
std::string gameName() {
    std::error_code ec;
    std::string name = std::filesystem::current_path(ec).filename().string();
    return name.empty() ? "orvane" : name;
}

}  // namespace

// ---------------------------------------------------------------- backend parts

void Backend::keepPicture(const PictureView& picture) {
    // Copies whole rows, padding included. The view is pointed at the copy only after the assign,
    // which may move the storage, so that shownView_ never depends on the caller's buffer.
    shown_.assign(picture.bits, picture.bits + static_cast<size_t>(picture.stride) * picture.height);
    shownView_ = picture;
    shownView_.bits = shown_.data();
}

// Patches the copy made by keepPicture with the changed rectangle alone. False means that nothing
// was copied, because no picture is kept yet or its size or stride differs.
bool Backend::keepChanged(const PictureView& picture, const PresentRect& changed, bool check) {
    if (shown_.empty() || shownView_.width != picture.width || shownView_.height != picture.height ||
        shownView_.stride != picture.stride)
        return false;
    const int x0 = std::clamp(changed.x, 0, picture.width), y0 = std::clamp(changed.y, 0, picture.height);
    // The sum is taken in 64 bits so that a huge width cannot overflow, and the lower bound x0
    // keeps the range from turning negative. In a 640 wide picture, x -10 and width 30 give
    // columns 0 to 19; x 700 gives 640 to 640, which is empty.
    const int x1 = std::clamp(int64_t{changed.x} + std::max(changed.width, 0), int64_t{x0}, int64_t{picture.width});
    const int y1 = std::clamp(int64_t{changed.y} + std::max(changed.height, 0), int64_t{y0}, int64_t{picture.height});
    const size_t stride = static_cast<size_t>(picture.stride);
    // Rows are bottom-up: top-down row y is stored at height - 1 - y.
    auto offset = [&](int y) { return static_cast<size_t>(picture.height - 1 - y) * stride; };
    // Compares each pixel outside the rectangle with the kept copy and aborts at the first
    // difference, which means the caller named too small a rectangle. Row padding is not compared.
    if (check) {
        const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t* now = picture.bits + offset(y);
            const uint8_t* was = shown_.data() + offset(y);
            const bool inside = y >= y0 && y < y1;
            for (size_t b = 0; b < rowBytes; ++b) {
                const int x = static_cast<int>(b / 3);
                if (inside && x >= x0 && x < x1) continue;
                if (now[b] != was[b]) {
                    std::fprintf(stderr, "orvane: a present of the rectangle %d,%d %dx%d changed pixel %d,%d outside it\n",
                                 changed.x, changed.y, changed.width, changed.height, x, y);
                    std::abort();
                }
            }
        }
    }
    // Three bytes per pixel: columns 10 to 19 start at byte 30 and take 30 bytes.
    const size_t from = static_cast<size_t>(x0) * 3, bytes = static_cast<size_t>(x1 - x0) * 3;
    if (bytes)
        for (int y = y0; y < y1; ++y) std::memcpy(shown_.data() + offset(y) + from, picture.bits + offset(y) + from, bytes);
    return true;
}

// Before any picture has been kept, a black one of the window's size is written instead, or
// 640x480 when no size is known.
bool Backend::savePicture(const std::string& path) const {
    if (!shown_.empty()) return savePng(path, shownView_);
    int w = width_ > 0 ? width_ : 640, h = height_ > 0 ? height_ : 480;
    // Rows are rounded up to a multiple of four bytes: 641 pixels need 1923 bytes and get 1924.
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> black(static_cast<size_t>(stride) * h, 0);
    return savePng(path, PictureView{black.data(), w, h, stride});
}

// pad_ translates the button and hands back a pointer movement in dx and dy; the mouse is warped
// only when one of them is not zero.
void Backend::padButton(int pad, bool down, std::vector<Event>& out) {
    int x = 0, y = 0, dx = 0, dy = 0;
    pointerPosition(x, y);
    pad_.button(pad, down, padKeyWait_, x, y, out, dx, dy);
    if (dx || dy) {
        const int w = width_ > 0 ? width_ : 640, h = height_ > 0 ? height_ : 480;
        // The pointer is brought inside the picture before the step is added, so a step from
        // outside starts at the edge. From x -50 a step of 8 lands on 8; clamping only the sum
        // would leave it at 0.
        int nx = x < 0 ? 0 : x >= w ? w - 1 : x, ny = y < 0 ? 0 : y >= h ? h - 1 : y;
        nx = std::clamp(nx + dx, 0, w - 1);
        ny = std::clamp(ny + dy, 0, h - 1);
        warpMouse(nx, ny);
    }
}

// ---------------------------------------------------------------- free functions

void setSmoothScaling(bool on) { backend().setSmoothScaling(on); }
bool smoothScaling() { return backend().smoothScaling(); }

// Tries the environment, then user-dirs.dirs, then Pictures in the home folder. A relative path in
// the environment counts as missing.
std::string screenshotFolder() {
    std::string base = environment("XDG_PICTURES_DIR");
    if (base.empty() || base[0] != '/') base = userDirsPictures();
    if (base.empty()) base = home() + "/Pictures";
    if (base.back() != '/') base += '/';
    return base + "orvane/";
}

std::string takeScreenshot() {
    const std::string folder = screenshotFolder();
    if (!makeFolders(folder)) return {};
    LocalTime t = localTime();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    const std::string stem = folder + gameName() + stamp;
    std::string path = stem + ".png";
    std::error_code ec;
    // A second screenshot within the same second gets "-2", the next "-3", and the search ends at
    // "-999". An error while testing for the file also ends it.
    for (int n = 2; std::filesystem::exists(path, ec) && n < 1000; ++n) path = stem + "-" + std::to_string(n) + ".png";
    if (!backend().savePicture(path)) {
        backend().trace("screenshot", {"failed", utf8ToGbk(path)});
        return {};
    }
    backend().trace("screenshot", {utf8ToGbk(path)});
    return path;
}

// Speech under way is stopped before the switch goes off, through the backend itself, as the free
// stopSpeech does nothing once self voicing is off.
void setSelfVoicing(bool on) {
    if (!on) backend().stopSpeech();
    backend().setSelfVoicing(on);
}
bool selfVoicing() { return backend().selfVoicing(); }

void speak(const std::string& gbk, bool interrupt) {
    if (!backend().selfVoicing() || gbk.empty()) return;
    backend().speak(gbk, interrupt);
}

void stopSpeech() {
    if (backend().selfVoicing()) backend().stopSpeech();
}

void setPadKeyWait(bool on) { backend().setPadKeyWait(on); }
bool padKeyWait() { return backend().padKeyWait(); }

}  // namespace plat
