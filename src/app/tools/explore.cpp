#include "app/tools/explore.h"

int runExploreCommand(int, char**) { return 2; }
