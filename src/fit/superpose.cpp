#include "fit/superpose.h"
