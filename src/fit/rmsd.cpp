#include "fit/rmsd.h"
