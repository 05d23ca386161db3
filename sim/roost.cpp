#include "sim/roost.h"

int g_roost_frequency = 250; // a default config's "Roost Density"
float g_erode = 0.0f;
