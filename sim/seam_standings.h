// The simulation's one call up into the game, through the seam library
// vd_seam_standings: the gate step has the race standings brought up to date
// after every gate crossing it accepts. The race code defines it; a program
// that runs the gate step links the race code (a test links its own).
#pragma once

void race_update_standings();
