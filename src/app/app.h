// The process: start-up, the (re)initialise-and-run loop and the message pumps.
#pragma once

// Runs the whole engine with a command line; returns the process exit status.
int runEngine(int argc, char** argv);
