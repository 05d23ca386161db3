// Dirt roost: the particles wheels throw, and the ruts they leave.
#pragma once

// Roost tries per wheel per tick, in percent, 0..1000 ("Roost Density",
// "--roostfrequency").
extern int g_roost_frequency;
void roost_set_frequency(int percent);
// How much of the dirt a particle carries leaves and returns to the ground,
// 0..1 ("--erode").
extern float g_erode;
void roost_set_erode(float share);
