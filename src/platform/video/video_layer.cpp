// The video layer: a movie frame laid over each picture presented.
#include <cstdint>
#include <cstring>

#include "platform/backend.h"
#include "platform/video.h"

namespace plat {

namespace {

struct VideoLayer {
    bool active = false;
    PictureView frame;
    int x = 0, y = 0;
    std::vector<uint8_t> base;      // the picture last presented, as given
    PictureView baseView;
    std::vector<uint8_t> shown;     // base with the frame over it
};

VideoLayer layer;

void composeAndPresent() {
    if (layer.base.empty()) return;
    PictureView out = layer.baseView;
    const PictureView& f = layer.frame;
    // Clip the frame to the picture; rows are bottom-up in both.
    int x0 = std::max(0, layer.x), y0 = std::max(0, layer.y);
    int x1 = std::min(out.width, layer.x + f.width), y1 = std::min(out.height, layer.y + f.height);
    // A frame over the whole picture leaves nothing of it to copy.
    const bool covers = f.bits && x0 == 0 && y0 == 0 && x1 == out.width && y1 == out.height &&
                        static_cast<int64_t>(out.width) * 3 == out.stride;
    if (covers) layer.shown.resize(layer.base.size());
    else layer.shown = layer.base;
    out.bits = layer.shown.data();
    if (f.bits && x0 < x1 && y0 < y1) {
        size_t bytes = static_cast<size_t>(x1 - x0) * 3;
        for (int sy = y0; sy < y1; ++sy) {
            const uint8_t* src = f.bits + static_cast<ptrdiff_t>(f.height - 1 - (sy - layer.y)) * f.stride +
                                 (x0 - layer.x) * 3;
            uint8_t* dst = layer.shown.data() + static_cast<ptrdiff_t>(out.height - 1 - sy) * out.stride + x0 * 3;
            std::memcpy(dst, src, bytes);
        }
    }
    backend().present(out);
}

}  // namespace

void presentPicture(const PictureView& picture) {
    if (!layer.active || !picture.bits) {
        backend().present(picture);
        return;
    }
    layer.base.assign(picture.bits, picture.bits + static_cast<size_t>(picture.stride) * picture.height);
    layer.baseView = picture;
    composeAndPresent();
}

void setVideoLayer(const PictureView& frame, int x, int y) {
    layer.active = true;
    layer.frame = frame;
    layer.x = x;
    layer.y = y;
}

void clearVideoLayer() {
    bool was = layer.active;
    layer = VideoLayer{};
    (void)was;
}

bool videoLayerActive() { return layer.active; }

void presentVideoLayer() {
    if (layer.active) composeAndPresent();
}

}  // namespace plat
