// The text statement: a line of the script that is neither a command nor a
// label. Its text is assembled into segments (variables expanded, split at
// waits while textgosub or page-tag mode is on) and handed to the display loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Before a text statement: the page clear texec2 left pending, then the tag
// step of pretextgosub. True when the pretextgosub routine took over (the
// line is read again after its return).
bool textLinePrologue();

// Shows the text line at the cursor; the cursor ends on its line end (or
// wherever a textgosub routine sent it).
void displayTextLine();

// A line starting with '[' while pretextgosub is on (bracketForm: the two
// bytes 0x81 0x79 with zenkakko on).
void runTagLine(bool bracketForm);

// A literal text line ('>' with the literal text setting on).
void displayLiteralLine();

// Assembles the text from the cursor up to the line end, or up to and
// including the first '@' or '\' when stopAtWaits is set, or until the
// segment buffer is full; the cursor ends after what was taken. Each byte's
// script offset goes to sources. Returns true when the line end was reached.
bool assembleSegment(std::string& segment, std::vector<int32_t>& sources, bool stopAtWaits);
