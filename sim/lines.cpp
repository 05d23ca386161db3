#include "sim/lines.h"

int g_learn_lines = 1;
