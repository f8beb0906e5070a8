// Every test runs against a fresh engine: the test main makes one before each
// test and drops it after, so no test sees another's state.
#pragma once

class Engine;

// The engine of the running test.
Engine& testEngine();
// Replaces the running test's engine with a fresh one, for the next case of a
// test; the fakes of the services the test installed are kept.
void freshTestEngine();
