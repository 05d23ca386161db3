#include "sim/lines.h"

int g_learn_lines = 1;

void lines_set_learning(int on)
{
    g_learn_lines = on;
}
