/*
 * Orvane plug-in interface (C ABI, 64-bit Linux).
 *
 * A plug-in is a shared object. Scripts name it as a game made for the
 * classic engine does ("x.dll", "dll\x.dll"); the engine looks for "x.so"
 * beside that name first, then for the name as given, with '\' read as '/'.
 * Every plug-in is loaded once per process and stays loaded until the engine
 * ends.
 *
 * The functions below are exported by the orvane executable itself (it is
 * linked with -rdynamic): a plug-in declares them with this header and leaves
 * them undefined when it is linked (cc -shared -fPIC x.c -o x.so); they are
 * resolved against the running engine when the plug-in is loaded.
 *
 * Sizes: int is 32 bits; pointers and long are 64 bits. Every function uses
 * the platform's C calling convention. Strings are NUL-terminated bytes in the
 * engine's code page (GBK).
 *
 * Calls into the engine are allowed only on the thread that called the
 * plug-in (the engine has one).
 */
#ifndef ORVANE_PLUGIN_H
#define ORVANE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes a plug-in may write into the return string of OrvPlugInMain and
 * Message, including the terminating NUL. */
#define ORV_RETURN_STRING_SIZE 8192

/*
 * A picture in place of a device context. There is no device context on
 * Linux: OrvGetDestDC and OrvGetSrcDC give, and BltSpriteTo and BltBGTo take,
 * a pointer to this record. Pixels are 24-bit B, G, R; rows are stored
 * bottom-up (the first row in memory is the bottom row of the picture), each
 * `stride` bytes long (the width * 3 rounded up to a multiple of 4).
 * The records given by the engine stay valid until the next call of the same
 * function; their pixels until the screen size changes.
 */
typedef struct OrvSurface {
    int32_t width;
    int32_t height;
    int32_t stride;
    uint8_t* bits;
} OrvSurface;

/*
 * A picture as filled by AllocDIB and GetSpriteDIB: width, height and palette
 * colour count as 32-bit integers, then the pointer to the bottom-up rows
 * (24-bit pixels unless `colours` is not 0; rows padded to 4 bytes). The
 * compiler puts 4 bytes of padding before `bits`.
 */
typedef struct OrvDib {
    int32_t width;
    int32_t height;
    int32_t colours;
    void* bits;
} OrvDib;

/* An inclusive rectangle in top-down screen coordinates. */
typedef struct OrvRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} OrvRect;

/* ------------------------------------------------------------------ exported by the engine */

/* An opaque handle of the main window (never null while the engine runs). */
void* OrvGetWindow(void);
void OrvGetWindowSize(int* width, int* height);
/* The display picture (what the window shows). */
OrvSurface* OrvGetDestDC(void);
/* The composition picture (where the next picture is built). */
OrvSurface* OrvGetSrcDC(void);
/* Rebuilds the whole composition from every layer. */
void OrvUpdateSrcDC(void);
/* Shows the display picture in the window. */
void OrvRefreshWindow(void);
/* Handles one window event after a 2 ms sleep; 1 when the window is closing. */
int OrvDoEvents(void);
/* Pointer position in the window, or -1, -1 when the window is not in front
 * or the pointer is outside the screen. */
void OrvGetMouse(int* x, int* y);
/* 1 when the window is in front and the key is down. A one-character name is
 * that character's key ("a", "5"); longer names, in any case: SPACE, ESC,
 * CTRL, UP, DOWN, LEFT, RIGHT, F1..F12, RETURN, ENTER, PAGEUP, PAGEDOWN,
 * SHIFT. */
int OrvGetKey(const char* name);
/* Runs one script command (at most 1500 bytes); a script error shows the
 * command text after "OVExec叫出:". */
void OrvExecWord(const char* command);
/* "close", "end", "reset", "full", "window", "automode", "skip", "skipoff"
 * (lower case); anything else is a script error. */
void OrvSystemCall(const char* text);
/* Copies the current text font name (at most 255 bytes and the NUL) and sets
 * *index to its position in the font menu when it is there. */
void OrvGetFontType(char* name, int* index);
void DrawBG(void);
void DrawBG2(int cx, int cy, int xScale, int yScale, int rotation);
void DrawSP(int sprite, int cell, int alpha, int x, int y);
void DrawSP2(int sprite, int cell, int alpha, int cx, int cy, int xScale, int yScale, int rotation);
void DrawClear(void);
void DrawFill(int r, int g, int b);
void RenderSprite(int sprite, int cell, int x, int y, int alpha);
void BltSpriteTo(OrvSurface* target, int sprite);
void BltBGTo(OrvSurface* target);
void GetSpriteData(int sprite, int* cellWidth, int* height, int* cellCount);
int GetSpriteCellNum(int sprite);
void GetSpriteDIB(int sprite, OrvDib* dib);
void AllocDIB(OrvDib* dib, const char* image);
void FreeDIB(OrvDib* dib);
/* 1 when an archive holds the name; path receives the archive's file name
 * (room for 256 bytes), offset and length the member's place. */
int OVAGetFile(const char* name, char* path, int* offset, int* length);
int OV2GetFile(const char* name, char* path, int* offset, int* length);

/* ------------------------------------------------------------------ entries of plug-ins */

/* exec_dll "x.dll/parameters": returns 1 to have the window repainted.
 * returnCode and returnString (ORV_RETURN_STRING_SIZE bytes) are what getret
 * reads afterwards. */
typedef int (*OrvPlugInMainFn)(void* instance, void* window, const char* parameters, int* returnCode,
                               char* returnString);

/* Layer plug-ins (setlayer n, interval, "x.dll/parameters"); every entry is
 * optional:
 *   void Initialize(const char* parameters);   when the define block ends
 *   void Finalize(void);                       once, when the engine ends
 *   void Draw(OrvSurface* target, const OrvRect* clip);
 *                           for each visible sprite "*n" while the screen is
 *                           composed; draw only inside clip
 *   int Timer(int interval); every interval ms while a sprite "*n" is visible;
 *                           not 0: the whole screen is composed again
 *   int Message(const char* message, int* returnCode, char* returnString);
 *                           layermessage; not 0: the whole screen is composed
 *                           again */
typedef void (*OrvLayerInitializeFn)(const char* parameters);
typedef void (*OrvLayerFinalizeFn)(void);
typedef void (*OrvLayerDrawFn)(OrvSurface* target, const OrvRect* clip);
typedef int (*OrvLayerTimerFn)(int interval);
typedef int (*OrvLayerMessageFn)(const char* message, int* returnCode, char* returnString);

/* Sound-press plug-ins (soundpressplgin "x.dll|ext"):
 *   int expand(const char* source, const char* destination);
 * writes the decoded sound as a WAVE (or MIDI) file at destination; not 0 on
 * success. */
typedef int (*OrvExpandFn)(const char* source, const char* destination);

#ifdef __cplusplus
}
#endif

#endif
