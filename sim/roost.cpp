#include "sim/roost.h"

int g_roost_frequency = 250; // a default config's "Roost Density"
float g_erode = 0.0f;

void roost_set_frequency(int percent)
{
    g_roost_frequency = percent;
}

void roost_set_erode(float share)
{
    g_erode = share;
}
