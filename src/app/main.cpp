#include <cstring>

#include "app/app.h"
#include "app/tools/coverage.h"
#include "app/tools/explore.h"
#include "app/tools/script_check.h"

int main(int argc, char** argv) {
    // The authors' tools are subcommands; anything else runs a game.
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return runCheckCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "explore") == 0) return runExploreCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "coverage") == 0) return runCoverageCommand(argc, argv);
    return runEngine(argc, argv);
}
