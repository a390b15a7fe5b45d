#include "fit/eigen3.h"
