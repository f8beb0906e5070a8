// Vector row kernels of the flat draw, bit-identical to the plain ones, and the
// choice among them for the processor at start-up.
#include <cstring>

#include "graphics/surface_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#define ORV_X86 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#pragma GCC push_options
#pragma GCC target("ssse3")
namespace rows::ssse3 {
#include "graphics/surface_simd_kernels.h"
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace rows::avx2 {
#include "graphics/surface_simd_kernels.h"
}
#pragma GCC pop_options

#pragma GCC diagnostic pop
#endif

namespace rows {

void (*copyAlphaRow)(uint8_t*, const uint8_t*, int, int) = copyAlpha;
void (*maskBlendRow)(uint8_t*, const uint8_t*, const uint8_t*, int, int, int) = maskBlend;
void (*keyedRow)(uint8_t*, const uint8_t*, int, const uint8_t*, int) = keyed;

namespace {

const char* current = "scalar";

bool supported(const char* name) {
    if (std::strcmp(name, "scalar") == 0) return true;
#ifdef ORV_X86
    if (std::strcmp(name, "ssse3") == 0) return __builtin_cpu_supports("ssse3");
    if (std::strcmp(name, "avx2") == 0) return __builtin_cpu_supports("avx2");
#endif
    return false;
}

struct AutoSelect {
    AutoSelect() { selectLevel("auto"); }
} autoSelect;

}  // namespace

const char* level() { return current; }

bool selectLevel(const char* name) {
    if (std::strcmp(name, "auto") == 0)
        return selectLevel(supported("avx2") ? "avx2" : supported("ssse3") ? "ssse3" : "scalar");
    if (!supported(name)) return false;
    current = "scalar";
    copyAlphaRow = copyAlpha;
    maskBlendRow = maskBlend;
    keyedRow = keyed;
#ifdef ORV_X86
    if (std::strcmp(name, "ssse3") == 0) {
        current = "ssse3";
        copyAlphaRow = ssse3::copyAlpha;
        maskBlendRow = ssse3::maskBlend;
        keyedRow = ssse3::keyed;
    } else if (std::strcmp(name, "avx2") == 0) {
        current = "avx2";
        copyAlphaRow = avx2::copyAlpha;
        maskBlendRow = avx2::maskBlend;
        keyedRow = avx2::keyed;
    }
#endif
    return true;
}

}  // namespace rows
