/* A sound-press plug-in for the tests: "expands" a file by copying it, and
   notes the call in the file expand.log beside the game. */
#include <stdio.h>

int expand(const char* source, const char* target) {
    FILE* in = fopen(source, "rb");
    FILE* out = fopen(target, "wb");
    char buffer[4096];
    size_t n;
    FILE* log = fopen("expand.log", "a");
    if (log) {
        fprintf(log, "%s\n", target);
        fclose(log);
    }
    if (!in || !out) {
        if (in) fclose(in);
        if (out) fclose(out);
        return 0;
    }
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
    return 1;
}
