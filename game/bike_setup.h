// The player's bike settings pushed from the settings store into a bike.
#pragma once

struct Bike;

// Set by the race-server client (game/net.cpp) when the server forbids
// arcade physics; the arcade setting then has no effect on the player's bike.
extern int g_net_no_arcade;

// Every bike setting of the store into the bike: tuning, assists, gearing,
// suspension, rider springs and mass split. Race set-up calls it for the
// watched local bike, the menus after a bike setting changes.
void bike_apply_settings(Bike *bike);
