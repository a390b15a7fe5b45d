#include "driver/run.h"

int QuorelMain(int, char**) { return 0; }
