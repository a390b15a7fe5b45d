#include "align/nw.h"
