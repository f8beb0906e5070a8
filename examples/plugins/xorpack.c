/* A sound-press plug-in for a trivial packed format: the four bytes "OVXP"
 * followed by the sound file with every byte XOR 0x5A.
 *
 *   soundpressplgin "xorpack.dll|ovx"
 */
#include <orvane/plugin.h>

#include <stdio.h>
#include <string.h>

int expand(const char* source, const char* destination) {
    FILE* in = fopen(source, "rb");
    if (!in) return 0;
    char magic[4];
    if (fread(magic, 1, 4, in) != 4 || memcmp(magic, "OVXP", 4) != 0) {
        fclose(in);
        return 0;
    }
    FILE* out = fopen(destination, "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    unsigned char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (size_t i = 0; i < n; ++i) buffer[i] ^= 0x5A;
        fwrite(buffer, 1, n, out);
    }
    fclose(in);
    return fclose(out) == 0;
}
