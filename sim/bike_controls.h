// How the rest of the game changes and reads a bike: the control inputs, gear
// changes, the assist bits, the tuning and setup values, and read-only facts.
// Setters clamp to their ranges (a NaN input stores 0, or the lower bound
// where 0 is outside the range); the physics reads the fields at its next
// step. Settings shown in degrees or mph are converted by the caller.
#pragma once
#include <ode/ode.h>

struct Bike;
struct BikeModel;

// Control inputs. While the bike is crashed, throttle, dab, back-up and lean
// store 0 whatever is asked.
void bike_set_throttle(Bike *bike, float v);   // 0..1
void bike_set_clutch(Bike *bike, float v);     // 0..1, 1 = engaged
void bike_set_front_brake(Bike *bike, float v);
void bike_set_rear_brake(Bike *bike, float v);
void bike_set_steer(Bike *bike, float v);      // -1..1
void bike_set_dab(Bike *bike, float v);
void bike_set_back_up(Bike *bike, float v);
void bike_set_lean(Bike *bike, float v);       // -1..1, fore and aft

// A gear change request of -1, 0 or +1: one gear per change of request (a
// held key shifts once), none while crashed.
void bike_shift(Bike *bike, int request);
// Selects a gear index directly (0 = first), whatever the crash state.
void bike_set_gear(Bike *bike, int index);
// The gear a request for index g gets: g held to 0..5, then lowered past the
// gears the model lacks.
int bike_existing_gear(const BikeModel *model, int g);

// Assist bits; each setter replaces only its own bits.
void bike_set_air_steering(Bike *bike, int on);
void bike_set_stop_wheelies(Bike *bike, int bits); // 0 none, 3 both, 2 front only
void bike_set_front_antilock(Bike *bike, int on);
void bike_set_rear_antilock(Bike *bike, int on);
void bike_set_auto_shift(Bike *bike, int on);
void bike_set_auto_dab(Bike *bike, int on);
void bike_set_arcade(Bike *bike, int on);
int bike_get_air_steering(const Bike *bike);
int bike_get_stop_wheelies(const Bike *bike);
int bike_get_front_antilock(const Bike *bike);
int bike_get_rear_antilock(const Bike *bike);
int bike_get_auto_shift(const Bike *bike);
int bike_get_auto_dab(const Bike *bike);
int bike_get_arcade(const Bike *bike);

// Tuning values, each clamped to its range.
void bike_set_roll_damping(Bike *bike, float v);         // 0..200
void bike_set_leveling(Bike *bike, float v);             // 0..200
void bike_set_roll_limit_factor(Bike *bike, float v);    // 0..64
void bike_set_roll_limit_angle(Bike *bike, float v);     // 0..pi radians
void bike_set_steering_damping(Bike *bike, float v);     // 0..100
void bike_set_steering_strength(Bike *bike, float v);    // 0..200
void bike_set_max_steering_force(Bike *bike, float v);   // 0..1000
void bike_set_direct_steering(Bike *bike, float v);      // 0..1
void bike_set_slow_damping_speed(Bike *bike, float v);   // 0..100
void bike_set_slow_damping_factor(Bike *bike, float v);  // 1..10
void bike_set_land_damping_falloff(Bike *bike, float v); // 0..1
void bike_set_land_damping_factor(Bike *bike, float v);  // 1..3
void bike_set_auto_clutch_rpms(Bike *bike, float v);     // 0..5000
void bike_set_front_brake_torque(Bike *bike, float v);   // 0..500
void bike_set_rear_brake_torque(Bike *bike, float v);    // 0..500
void bike_set_max_dab_speed(Bike *bike, float v);        // 16..30 ft/s
float bike_get_roll_damping(const Bike *bike);
float bike_get_leveling(const Bike *bike);
float bike_get_roll_limit_factor(const Bike *bike);
float bike_get_roll_limit_angle(const Bike *bike);
float bike_get_steering_damping(const Bike *bike);
float bike_get_steering_strength(const Bike *bike);
float bike_get_max_steering_force(const Bike *bike);
float bike_get_direct_steering(const Bike *bike);
float bike_get_slow_damping_speed(const Bike *bike);
float bike_get_slow_damping_factor(const Bike *bike);
float bike_get_land_damping_falloff(const Bike *bike);
float bike_get_land_damping_factor(const Bike *bike);
float bike_get_auto_clutch_rpms(const Bike *bike);
float bike_get_front_brake_torque(const Bike *bike);
float bike_get_rear_brake_torque(const Bike *bike);
float bike_get_max_dab_speed(const Bike *bike);

// Setup. Sprocket adjustments are whole teeth added to the model's (at least
// 3 teeth each); scales multiply the model's damping (0..2); positions blend
// the model's ranges (0..1).
void bike_set_sprockets(Bike *bike, int front_adjust, int rear_adjust);
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil_level);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float vertical, float forward);
void bike_set_rider_damping(Bike *bike, float vertical, float forward);
// Re-masses frame and rider at once: the share of the rider's mass on the
// rider body (the rest rides on the frame), held within 0.01..1.
void bike_set_rider_mass_distribution(Bike *bike, float share);

// Read-only facts.
float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
int bike_get_gear(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_engine_class(const Bike *bike); // "250f", "125" or "50"
const char *bike_get_number(const Bike *bike);
// The names the skins were loaded by (NULL when none).
const char *bike_get_rider_texture(const Bike *bike);
const char *bike_get_head_texture(const Bike *bike);
const char *bike_get_bike_texture(const Bike *bike);
const char *bike_get_wheel_texture(const Bike *bike);
// 1 when the rider went down and must still pass the next gate (not once finished).
int bike_is_down(const Bike *bike);
float bike_get_rev_limit(const Bike *bike); // RPM
float bike_get_speed_mph(const Bike *bike); // forward speed
