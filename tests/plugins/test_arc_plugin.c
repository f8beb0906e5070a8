/* An archive plug-in in the published style: GetFileInfo finds a member,
 * GetFile writes it into a folder. Its archive format (for tests only):
 * "TARC", then members back to back: name, 0 byte, size (32 bits,
 * little-endian), data. Names match without regard to case and to '/' or '\'. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#pragma pack(push, 1)
typedef struct {
    unsigned char method[8];
    uint32_t position;
    uint32_t compsize;
    uint32_t filesize;
    int32_t timestamp;
    char path[200];
    char filename[200];
    uint32_t crc;
} fileInfo;
#pragma pack(pop)

static int sameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return 0;
        if (!x) return 1;
    }
}

static const char* baseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return base;
}

/* Walks the members; stops at the one whose name is `name` (when given) or
 * whose data starts at `position` (when non-zero). */
static int findMember(FILE* f, const char* name, long position, char* foundName, uint32_t* at, uint32_t* size) {
    char magic[4];
    if (fread(magic, 1, 4, f) != 4 || memcmp(magic, "TARC", 4) != 0) return 0;
    for (;;) {
        int n = 0, c;
        while ((c = fgetc(f)) != EOF && c != 0 && n < 199) foundName[n++] = (char)c;
        foundName[n] = 0;
        unsigned char b[4];
        if (c != 0 || fread(b, 1, 4, f) != 4) return 0;
        *size = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
        *at = (uint32_t)ftell(f);
        if ((name && sameName(name, foundName)) || (position && (long)*at == position)) return 1;
        if (fseek(f, (long)*size, SEEK_CUR) != 0) return 0;
    }
}

int GetFileInfo(char* buf, long len, const char* filename, unsigned int flag, fileInfo* info) {
    (void)len;
    (void)flag;
    FILE* f = fopen(buf, "rb");
    if (!f) return 6;
    char name[200];
    uint32_t at, size;
    int found = findMember(f, filename, 0, name, &at, &size);
    fclose(f);
    if (!found) return 8;
    memset(info, 0, sizeof *info);
    memcpy(info->method, "TARC", 4);
    info->position = at;
    info->compsize = size;
    info->filesize = size;
    const char* base = baseName(name);
    size_t n = strlen(base);
    if (n >= sizeof info->filename) n = sizeof info->filename - 1;
    memcpy(info->filename, base, n);   /* the memset left the terminator */
    return 0;
}

int GetFile(char* src, long len, char* dest, unsigned int flag, void* progress, long data) {
    (void)flag;
    (void)progress;
    (void)data;
    FILE* f = fopen(src, "rb");
    if (!f) return 6;
    char name[200], out[1024];
    uint32_t at, size;
    if (!findMember(f, NULL, len, name, &at, &size)) {
        fclose(f);
        return 8;
    }
    snprintf(out, sizeof out, "%s%s", dest, baseName(name));
    FILE* o = fopen(out, "wb");
    int result = o ? 0 : 4;
    char chunk[4096];
    while (o && size > 0) {
        size_t want = size < sizeof chunk ? size : sizeof chunk;
        size_t got = fread(chunk, 1, want, f);
        if (got == 0 || fwrite(chunk, 1, got, o) != got) {
            result = 4;
            break;
        }
        size -= (uint32_t)got;
    }
    if (o) fclose(o);
    fclose(f);
    return result;
}
