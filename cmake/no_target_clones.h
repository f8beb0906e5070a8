// Included first in ThreadSanitizer builds: functions keep one version, since
// the resolvers of cloned functions run before the sanitizer's runtime.
#pragma once
#define target_clones(...)
