// The gate step of every bike: its crossings of the course's gates, the
// finish, the path a human rider records for the line library and the
// statistics of the lines a robot rode.
#pragma once

struct Bike;

// Crossing c of a race is lap entry c of the first lap, then of the normal
// lap over and over; the entry is a checkpoint index, plus GATE_NO_SEGMENT
// when that checkpoint starts no line segment.
int robot_gate_entry(int crossing);
// robot_segment_of_crossing: sim/lines.h.

// Once per tick per bike, after its physics step: recording, going down,
// the crossing test and what an accepted crossing brings (offer or judging
// at a segment start, the finish, race_update_standings). Nothing without
// checkpoints or once the bike has finished.
void robot_gate_step(Bike *bike);

// The finish reads the race's final lap and its leader's gates passed from
// g_sim_standings (sim/world.h).

// Stores the tick of crossing n in the bike's log, the gates before it that
// the log lacks marked missed (-1). 1 when stored; 0 when the log cannot grow.
int robot_gate_record(Bike *bike, int n, int tick);
// The tick of crossing n, -1 when missed or beyond the log.
int robot_gate_tick(const Bike *bike, int n);

// Where the bike is along its own line, up to its cursor: the index of the
// next own-line point ahead of it plus the part of the step to it already
// ridden (0 when the cursor is at 0 or no point is behind the bike).
float robot_line_progress(const Bike *bike);
