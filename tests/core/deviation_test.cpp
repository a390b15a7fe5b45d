#include "core/deviation.h"

#include <gtest/gtest.h>
