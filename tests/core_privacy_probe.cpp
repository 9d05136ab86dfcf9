// Must not compile: a front end sees the core's surface (loader_run.hpp), never its machine.
#include "machine.hpp"
