/*
 * Reads and writes JPEG pictures in memory through libjpeg, as 24-bit BGR rows stored bottom-up.
 * Both readers go through withDecompressor, which parses the header, hands the decompressor to a
 * callback and destroys it afterwards. A libjpeg error jumps out of the library by longjmp to the
 * function that set up the object, which destroys it and reports failure.
 */
#include "platform/codec/jpeg_decode.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

namespace codec {
namespace {

// The base must stay the first member: libjpeg passes around only a pointer to it, and onError
// casts that pointer back to reach the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler does not return; its default one would end the whole process.
void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void onMessage(j_common_ptr) {}

// Runs `body` on a decompressor reading `data`; false when libjpeg reports an
// error. Every local that must survive the jump lives outside this frame.
template <typename Body>
bool withDecompressor(const uint8_t* data, size_t size, Body&& body) {
    if (size == 0) return false;
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // The size fields are already filled here, and an error inside the body lands in the setjmp
    // branch above. The jump skips destructors, so a body should own no objects that need one.
    body(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool jpegGetInfo(const uint8_t* data, size_t size, int& width, int& height) {
    int w = 0, h = 0;
    bool ok = withDecompressor(data, size, [&](jpeg_decompress_struct& cinfo) {
        w = static_cast<int>(cinfo.image_width);
        h = static_cast<int>(cinfo.image_height);
    });
    // The caller's width and height are written only after success.
    if (!ok || w <= 0 || h <= 0) return false;
    width = w;
    height = h;
    return true;
}

bool jpegLoad(const uint8_t* data, size_t size, uint8_t* bits, int stride) {
    return withDecompressor(data, size, [&](jpeg_decompress_struct& cinfo) {
        // The output format has to be chosen between reading the header and starting
        // decompression.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const int h = static_cast<int>(cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            // libjpeg delivers rows top-down, so they are stored in reverse: with h = 4, scanline
            // 0 goes to row 3 and scanline 3 to row 0.
            JSAMPROW row = bits + static_cast<size_t>(h - 1 - static_cast<int>(cinfo.output_scanline)) * stride;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    });
}

std::vector<uint8_t> jpegEncode(const uint8_t* bits, int width, int height, int stride, int quality) {
    std::vector<uint8_t> result;
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    // With a null buffer libjpeg allocates the memory itself and leaves it to the caller, hence
    // std::free on both the error path and the normal one.
    unsigned char* buffer = nullptr;
    unsigned long bufferSize = 0;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &bufferSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bits) +
                       static_cast<size_t>(height - 1 - static_cast<int>(cinfo.next_scanline)) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer pointer and size are final only once compression has finished.
    result.assign(buffer, buffer + bufferSize);
    std::free(buffer);
    return result;
}

}  // namespace codec
