// Family preparation at start-up.
#include "startup.h"

void prepareFamily(int) {}
