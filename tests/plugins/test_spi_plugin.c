/* An image plug-in in the published style: GetPluginInfo, IsSupported and
 * GetPicture. It reads "TSPI" pictures: the magic, width and height (one byte
 * each), then one palette index (0..3) per pixel, rows top-down. The result
 * is an 8-bit palette picture with four colours; index i is blue 10 i,
 * green 20 i, red 30 i. Handles are malloc'd blocks. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#pragma pack(push, 1)
typedef struct {
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bitCount;
    uint32_t compression, sizeImage;
    int32_t xPelsPerMeter, yPelsPerMeter;
    uint32_t clrUsed, clrImportant;
} InfoHeader;
#pragma pack(pop)

int GetPluginInfo(int infono, char* buf, int buflen) {
    static const char* const info[] = {"00IN", "test picture plug-in", "*.tsp", "TSPI pictures"};
    if (infono < 0 || infono > 3 || buflen <= 0) return 0;
    strncpy(buf, info[infono], (size_t)buflen - 1);
    buf[buflen - 1] = 0;
    return (int)strlen(buf);
}

int IsSupported(const char* filename, const void* dw) {
    (void)filename;
    return dw && memcmp(dw, "TSPI", 4) == 0;
}

static int decode(const unsigned char* data, long len, void** pHBInfo, void** pHBm) {
    if (len < 6 || memcmp(data, "TSPI", 4) != 0) return 2;
    int w = data[4], h = data[5];
    if (w == 0 || h == 0 || len < 6 + (long)w * h) return 2;
    int stride = (w + 3) & ~3;
    InfoHeader* info = calloc(1, sizeof(InfoHeader) + 4 * 4);
    unsigned char* bits = calloc((size_t)stride * h, 1);
    if (!info || !bits) {
        free(info);
        free(bits);
        return 4;
    }
    info->size = sizeof(InfoHeader);
    info->width = w;
    info->height = h;
    info->planes = 1;
    info->bitCount = 8;
    info->clrUsed = 4;
    unsigned char* palette = (unsigned char*)(info + 1);
    for (int i = 0; i < 4; ++i) {
        palette[4 * i] = (unsigned char)(10 * i);
        palette[4 * i + 1] = (unsigned char)(20 * i);
        palette[4 * i + 2] = (unsigned char)(30 * i);
    }
    for (int y = 0; y < h; ++y) memcpy(bits + (size_t)stride * (h - 1 - y), data + 6 + (size_t)w * y, (size_t)w);
    *pHBInfo = info;
    *pHBm = bits;
    return 0;
}

int GetPicture(char* buf, long len, unsigned int flag, void** pHBInfo, void** pHBm,
               void* progressCallback, long lData) {
    (void)progressCallback;
    (void)lData;
    if ((flag & 7) == 1) return decode((const unsigned char*)buf, len, pHBInfo, pHBm);
    FILE* f = fopen(buf, "rb");
    if (!f) return 6;
    unsigned char data[65536 + 6];
    long n = (long)fread(data, 1, sizeof data, f);
    fclose(f);
    return decode(data, n, pHBInfo, pHBm);
}
