// The simulation's one call upward: the robots' gate step reports every
// accepted gate crossing to the race standings. Only declared here; the
// game's race module defines it, and every program that steps a race links
// the game library. Test programs of sim/ alone define their own.
#pragma once

// Brings the live standings up to date (and, once every rider is through,
// makes the final classification and writes the results).
void race_update_standings();
