// The waits moved to interaction/wait.h; this header remains for its includers.
#pragma once

#include "interaction/wait.h"
