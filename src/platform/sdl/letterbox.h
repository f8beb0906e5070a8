// Where the picture lies in the window: scaled to fit, aspect kept, centred,
// black bars around it. Pure arithmetic, shared by drawing and mouse mapping.
#pragma once

namespace plat {

struct PictureRect {
    int x = 0, y = 0, w = 1, h = 1;
};

// The picture of w x h logical pixels in an output of outW x outH pixels whose
// top `inset` pixels are kept free.
PictureRect letterbox(int outW, int outH, int inset, int w, int h);

// An output coordinate on one axis to a logical pixel: -1 before the picture,
// `size` after it.
int toLogicalAxis(double out, int start, int extent, int size);

}  // namespace plat
