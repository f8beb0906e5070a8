/* A tiny shared object for the platform loader tests. */
int plat_test_answer(void) { return 42; }
