/* A plug-in for the tests of exec_dll, the layers, the sound-press table and
 * the engine's exported functions. */
#include <orvane/plugin.h>

#include <stdio.h>
#include <string.h>

/* These statics keep their values between calls, which lets Message report what the other entry
   points have received. */
static char initParameters[256];
static int timerCalls;
static int finalizeCalls;
static int drawCalls;

/* The parameter text picks the action. Text that matches no branch is echoed, so "abc" gives
   return code 3 and the string "[abc]". */
int OrvPlugInMain(void* instance, void* window, const char* parameters, int* returnCode, char* returnString) {
    (void)instance;
    if (!window) return 0;
    /* The offset 5 is the length of the prefix; what follows goes to the engine unchanged, and the
       return code and string are left untouched. */
    if (strncmp(parameters, "exec:", 5) == 0) {
        OrvExecWord(parameters + 5);
        return 0;
    }
    if (strncmp(parameters, "syscall:", 8) == 0) {
        OrvSystemCall(parameters + 8);
        return 0;
    }
    if (strcmp(parameters, "size") == 0) {
        /* Both numbers travel in one return code: 640 by 480 gives 6400480. The string describes
           the destination surface instead, so a test can compare the two. */
        int w = 0, h = 0;
        OrvGetWindowSize(&w, &h);
        OrvSurface* dest = OrvGetDestDC();
        *returnCode = w * 10000 + h;
        snprintf(returnString, ORV_RETURN_STRING_SIZE, "%dx%d/%d", dest->width, dest->height, dest->stride);
        return 0;
    }
    if (strcmp(parameters, "fill") == 0) {
        /* The first three bytes of the surface are packed into the return code, which shows the
           byte order as well as the colour: red stored in the third byte gives 255, in the first
           16711680. This is the one branch that returns 1. */
        DrawFill(255, 0, 0);
        OrvSurface* dest = OrvGetDestDC();
        *returnCode = dest->bits[0] * 65536 + dest->bits[1] * 256 + dest->bits[2];
        return 1;
    }
    if (strncmp(parameters, "ova:", 4) == 0) {
        char path[256];
        /* A failed lookup gives -1 and an empty string, so the path buffer is not read unless the
           call filled it. A file of length 0 still counts as found. */
        int offset = -1, length = -1;
        *returnCode = OVAGetFile(parameters + 4, path, &offset, &length) ? length : -1;
        snprintf(returnString, ORV_RETURN_STRING_SIZE, "%s", *returnCode >= 0 ? path : "");
        return 0;
    }
    *returnCode = (int)strlen(parameters);
    snprintf(returnString, ORV_RETURN_STRING_SIZE, "[%s]", parameters);
    return 0;
}

void Initialize(const char* parameters) { snprintf(initParameters, sizeof initParameters, "%s", parameters); }

void Finalize(void) { ++finalizeCalls; }

void Draw(OrvSurface* target, const OrvRect* clip) {
    ++drawCalls;
    /* A green 4 x 4 square at the top-left corner of the screen. */
    for (int y = 0; y < 4; ++y) {
        /* The clip's right and bottom edges are inclusive: a pixel lying on them is drawn. */
        if (y < clip->top || y > clip->bottom) continue;
        /* Rows are stored bottom-up, so screen row 0 is the last in memory: with a height of 480,
           y = 0 selects row 479. */
        uint8_t* row = target->bits + (size_t)target->stride * (target->height - 1 - y);
        for (int x = 0; x < 4; ++x) {
            if (x < clip->left || x > clip->right) continue;
            row[x * 3] = 0, row[x * 3 + 1] = 255, row[x * 3 + 2] = 0;
        }
    }
}

int Timer(int interval) {
    (void)interval;
    ++timerCalls;
    return 0;
}

/* Whatever the message, the string returned is the text given to Initialize; an unknown message
   gives -1. */
int Message(const char* message, int* returnCode, char* returnString) {
    if (strcmp(message, "timer") == 0) *returnCode = timerCalls;
    else if (strcmp(message, "draw") == 0) *returnCode = drawCalls;
    else if (strcmp(message, "finalize") == 0) *returnCode = finalizeCalls;
    else *returnCode = -1;
    snprintf(returnString, ORV_RETURN_STRING_SIZE, "%s", initParameters);
    return 0;
}

/* Copies the file. */
int expand(const char* source, const char* destination) {
    FILE* in = fopen(source, "rb");
    if (!in) return 0;
    FILE* out = fopen(destination, "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
    return 1;
}

/* A Lua function for OL_bind, written against the Lua C API the engine carries. */
struct lua_State;
extern double lua_tonumber(struct lua_State* L, int index);
extern void lua_pushnumber(struct lua_State* L, double n);

/* Takes the argument at stack index 1 and pushes its double; the returned 1 tells Lua how many
   results were pushed. */
int orv_twice(struct lua_State* L) {
    lua_pushnumber(L, lua_tonumber(L, 1) * 2);
    return 1;
}
