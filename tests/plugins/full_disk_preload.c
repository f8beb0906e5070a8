/* Loaded with LD_PRELOAD: every write to a file whose name starts with a dot
 * (the engine's temporary files beside a save) fails as on a full disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
        path[n] = 0;
        const char* base = strrchr(path, '/');
        if (base && base[1] == '.') {
            errno = ENOSPC;
            return -1;
        }
    }
    return real(fd, data, size);
}
