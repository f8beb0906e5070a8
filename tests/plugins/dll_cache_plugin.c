/* A tiny shared object for the DLL cache tests. */
int load_count_probe(void) { return 7; }
int second_entry(void) { return 11; }
