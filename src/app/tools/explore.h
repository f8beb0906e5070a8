// The route explorer: plays a game headless along every route its choices
// allow (within bounds) and reports the routes that end in an error box or at
// the time limit, with the merged coverage of all routes.
#pragma once

// `orvane explore [OPTION]... GAME_DIR`; 0 when every route ended cleanly,
// 1 when a route found a fault, 2 usage.
int runExploreCommand(int argc, char** argv);
