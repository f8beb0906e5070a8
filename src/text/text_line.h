// The text statement: a line of the script that is neither a command nor a label.
#pragma once

// Shows the text line at the cursor and moves the cursor past its newline.
void displayTextLine();
