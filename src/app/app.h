// The process: start-up, the (re)initialise-and-run loop and the message pumps.
#pragma once

// Runs the whole engine with a command line; returns the process exit status.
int runEngine(int argc, char** argv);

// One (re)initialisation: a fresh session, the script loaded from the game
// folder with its labels, the define block run, the window shown and timer 1
// started. The run loop follows until definereset asks for the next one.
void reinitialise();
