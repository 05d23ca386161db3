// A robot riding its own line: a target speed from the line's speeds, held
// down by grip, by riders ahead and before jumps; a target lean from the turn
// that reaches a point a little ahead on the line, held within what the
// ground's slope and grip allow; steering that leans the bike toward it;
// throttle, clutch and brakes toward the target speed; and the launch from
// the start gate. Each writes the robot's inputs and assist bits itself, once
// per tick before the bike's physics step.
#pragma once

struct Bike;

// How a bike travels: d is its velocity reversed and made unit length
// ((0, 0, 1) standing still), so a point lies ahead when its offset has a
// negative part along d; s = (d.z, 0, -d.x) points to the bike's right; p is
// the frame's position.
struct RobotBasis {
    float p[3];
    float d[3];
    float s[3];
};
void robot_travel_basis(const Bike *bike, RobotBasis *out);

// One tick of normal driving along the own line (from robot_step). Three
// seconds without a cursor advance, or the bike down on its side, hand over
// to recovery.
void robot_drive(Bike *bike);
// 1 when the bike lies on its side: slower than the slow speed and leaning
// further than 0.8 rad. It makes no progress, however near its cursor's
// point it drags itself.
int robot_bike_down(const Bike *bike);
// The first two seconds after the robot's reaction time (t seconds since
// then): full throttle, the clutch let in over a quarter second, second gear
// until then. Returns the clutch.
float robot_launch(Bike *bike, float t);
// Throttle, clutch and brakes toward target speed T at speed v; in the air
// only what levels the bike.
void robot_speed_control(Bike *bike, float v, float target);

// The signed radius (positive to the right) of the circle through the bike,
// along its travel, that passes the target point pulled out past the
// present turning circle of radius w; +-10 for a target not ahead.
float robot_turn_radius(const Bike *bike, const float target[3], const RobotBasis *basis, float w);
// The target speed behind another bike, given the robot's present turn
// radius r, speed v and target T: held toward the other's speed along the
// robot's travel when the robot would close on it, and at most that speed
// (less up to a quarter) once within 12 to 20 ft. Slowing clears the robot's
// line ring.
float robot_speed_behind_rider(Bike *bike, float r, const RobotBasis *basis, float v, float target,
                               const Bike *other);
// Corner k of a box about origin (y ignored) with side extents p1, p3 along
// s and extents p2, p4 along d: side p3 for k > 1, else p1; along p2 for
// k = 0 and 3, else p4.
void robot_box_corners(float out[4][3], const float origin[3], const RobotBasis *basis, float p1,
                       float p2, float p3, float p4);
// The look-ahead box of a bike: 4 ft wide, from 4 ft behind to 4 ft plus one
// second of its speed ahead.
void robot_look_ahead_box(const Bike *bike, const RobotBasis *basis, float out[4][3]);
// 1 when two boxes (corners in order round each) share any ground.
int robot_boxes_overlap(const float a[4][3], const float b[4][3]);
// The nearest bike of the race whose look-ahead box meets the robot's and
// that is in front of it along both their travels; NULL when none.
const Bike *robot_bike_ahead(const Bike *bike, const RobotBasis *basis);
