// Shared by the transition tests: a headless game folder whose backend records
// every presented frame with its virtual time and can deliver a click (the
// advance request) at a chosen time; screen-sized old and new pictures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/input.h"
#include "graphics/bmp.h"
#include "graphics/graphics_state.h"
#include "graphics/image_load.h"
#include "graphics/screen.h"
#include "graphics/transition.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "support/golden.h"
#include "support/script_support.h"
#include "surface_testing.h"

// Lets a test run a transition on the headless platform and look at each picture it presented. The
// fixture installs a wrapping backend, paints the old picture on the display and the new one on
// the composition, and run starts the transition; presents then land in the recorder's frame list,
// stamped with virtual time. Frames keep their rows bottom first, so the pixel readers flip y. The
// pixel functions are pure, which lets the checks compute the wanted colour at a position instead
// of storing a picture.
struct RecordedFrame {
    uint32_t time = 0;
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bits;
    plat::PictureView view() const { return {bits.data(), width, height, stride}; }
    Bgr at(int x, int y) const {
        // Row 0 of the picture is last in memory: with a height of 120 and a stride of 480, y = 0
        // starts at byte 480 * 119 = 57120. There is no bounds check, so x and y must lie inside
        // the frame.
        const uint8_t* p = bits.data() + static_cast<size_t>(stride) * (height - 1 - y) + x * 3;
        return {p[0], p[1], p[2]};
    }
};

// The headless backend, with every present recorded.
class RecordingBackend final : public plat::Backend {
public:
    explicit RecordingBackend(std::unique_ptr<plat::Backend> inner) : inner_(std::move(inner)) {}

    // Grows across runs until preparePictures clears it, so a second run without repainting finds
    // its first frame after those of the first run.
    std::vector<RecordedFrame> frames;
    // Negative means no click is pending.
    int64_t clickAt = -1;   // virtual time at which the advance request is set

    // The wrapper is a Backend with a base part of its own, so the call goes both to the inner
    // backend and to that base.
    void createWindow(int w, int h) override {
        inner_->createWindow(w, h);
        Backend::createWindow(w, h);
    }
    void destroyWindow() override {
        inner_->destroyWindow();
        Backend::destroyWindow();
    }
    void present(const plat::PictureView& p) override {
        inner_->present(p);
        ++frames_;
        // A present without pixels is still counted in the inherited counter but adds no recorded
        // frame.
        if (!p.bits) return;
        RecordedFrame f;
        f.time = inner_->ticks();
        f.width = p.width, f.height = p.height, f.stride = p.stride;
        // Copies the pixels, so later drawing into the presented surface cannot change a recorded
        // frame.
        f.bits.assign(p.bits, p.bits + static_cast<size_t>(p.stride) * p.height);
        frames.push_back(std::move(f));
    }
    void warpMouse(int x, int y) override { inner_->warpMouse(x, y); }
    bool pollEvent(plat::Event& e) override {
        // The click is delivered only when events are polled, so it takes effect at the first poll
        // at or after its time. It sets the request flag directly, without producing an event, and
        // then disarms itself so one click fires once.
        if (clickAt >= 0 && inner_->ticks() >= clickAt) {
            coreProcess().inputSignals.advanceRequest = true;
            clickAt = -1;
        }
        return inner_->pollEvent(e);
    }
    bool pointerPosition(int& x, int& y) override { return inner_->pointerPosition(x, y); }
    bool keyHeld(int key) override { return inner_->keyHeld(key); }
    bool buttonHeld(int button) override { return inner_->buttonHeld(button); }
    uint32_t ticks() override { return inner_->ticks(); }
    void sleepMs(uint32_t ms) override { inner_->sleepMs(ms); }
    int messageBox(const std::string& t, const std::string& x, plat::BoxButtons b, plat::BoxIcon i) override {
        return inner_->messageBox(t, x, b, i);
    }
    bool runDialog(plat::Dialog& d, plat::DialogChanged changed) override { return inner_->runDialog(d, changed); }
    void setClipboardText(const std::string& gbk) override { inner_->setClipboardText(gbk); }
    std::string clipboardText() override { return inner_->clipboardText(); }

private:
    std::unique_ptr<plat::Backend> inner_;
};

// Old picture: a diagonal colour ramp; new picture: crossing stripes. Every
// channel differs between the two almost everywhere, so each step shows.
inline Bgr oldPixel(int x, int y) {
    // The ramp spans 0 to 255 over 160 columns: x = 159 gives 255. On wider screens the cast
    // wraps, so x = 160 gives 256 and is stored as 0; the checks call the same function and stay
    // consistent.
    return {static_cast<uint8_t>(x * 255 / 159), static_cast<uint8_t>(y * 2), static_cast<uint8_t>(40)};
}
inline Bgr newPixel(int x, int y) {
    // Squares of 10 pixels alternate: (10, 0) sums to 1 and gets 230, (10, 10) sums to 2 and gets
    // 20.
    bool stripe = ((x / 10) + (y / 10)) % 2;
    return {static_cast<uint8_t>(stripe ? 230 : 20), static_cast<uint8_t>(200 - y), static_cast<uint8_t>(255 - x)};
}
// Mask picture values: a horizontal ramp 0..255 with a dark blot.
inline Bgr maskPixel(int x, int y) {
    // Column 79 reaches 255, which fits the 80-pixel width used by writeMask. The blot's limits
    // are exclusive: columns 21 to 39 and rows 11 to 29 become 0.
    int v = x * 255 / 79;
    if (x > 20 && x < 40 && y > 10 && y < 30) v = 0;
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
}

class TransitionTest : public ScriptTest {
protected:
    static constexpr int kW = 160, kH = 120;
    std::filesystem::path folder, previous;
    // Not owned: the platform layer holds the backend once SetUp has handed it over.
    RecordingBackend* rec = nullptr;
    std::unique_ptr<ScreenSize> size;

    void SetUp() override {
        ScriptTest::SetUp();
        // Remembered so that TearDown can return here before it deletes the temporary folder.
        previous = std::filesystem::current_path();
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/orvane-transition-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        plat::Options o;
        o.headless = true;
        o.gameDir = folder.string();
        std::string err;
        ASSERT_TRUE(plat::init(o, err)) << err;
        auto inner = plat::makeHeadlessBackend(o, err);
        ASSERT_TRUE(inner) << err;
        auto recording = std::make_unique<RecordingBackend>(std::move(inner));
        // The raw pointer is taken before the move, which leaves the unique_ptr empty.
        rec = recording.get();
        plat::setBackend(std::move(recording));
        size = std::make_unique<ScreenSize>(kW, kH);
        plat::createWindow(kW, kH);
        // The surfaces must exist before preparePictures writes pixels into them.
        createScreenSurfaces();
        preparePictures();
    }
    void TearDown() override {
        size.reset();
        plat::quit();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    // The display holds the old picture, the composition the new one.
    void preparePictures() {
        // Uses the current screen size rather than kW and kH, so tests that switch to 640 x 480
        // can repaint with the same helper.
        for (int y = 0; y < coreProcess().screenHeight; ++y)
            for (int x = 0; x < coreProcess().screenWidth; ++x) {
                setPixel(graphicsSession().screen.display, x, y, oldPixel(x, y));
                setPixel(graphicsSession().screen.composition, x, y, newPixel(x, y));
            }
        // Drops earlier frames, so that front() is the first frame of the next run.
        rec->frames.clear();
    }

    void writeMask(const std::string& name) {
        Surface m;
        make24(m, 80, 60, maskPixel);
        std::vector<uint8_t> bytes = writeBmp(m);
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // Comes after fclose, which flushes the data, so that a later lookup finds the complete
        // file.
        plat::invalidateFileCache();
    }

    // Runs a transition; returns its virtual duration in ms.
    uint32_t run(int kind, int duration, const std::string& mask = "", const ClipRect* r = nullptr) {
        uint32_t start = plat::ticks();
        runTransition(kind, duration, mask, r);
        // The result includes any post-transition pause, because that passes on the same clock.
        return plat::ticks() - start;
    }

    // Whether the picture equals the new picture inside r and the old one outside.
    static ::testing::AssertionResult showsNewIn(const plat::PictureView& v, const ClipRect& r) {
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x) {
                const uint8_t* p = v.bits + static_cast<size_t>(v.stride) * (v.height - 1 - y) + x * 3;
                // All four edges are inclusive, so a whole-screen rectangle ends at width - 1 and
                // height - 1. Pixels outside must still be old, which also catches a transition
                // that draws beyond its rectangle.
                bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                Bgr want = inside ? newPixel(x, y) : oldPixel(x, y);
                if (Bgr{p[0], p[1], p[2]} != want)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is not the " << (inside ? "new" : "old") << " one";
            }
        return ::testing::AssertionSuccess();
    }
};
