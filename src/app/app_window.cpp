/*
 * Defines the shell's process-wide variables with their start values.
 */
#include "app/app_window.h"

AppWindow appWindow;
int32_t screenWidth = 640;
int32_t screenHeight = 480;
uint8_t inDefinePhase = 0;
uint8_t reinitialiseRequested = 0;
char workBuffer[kWorkBufferSize];
