// A bike set up to stay on its wheels under scripted inputs, for tests that
// need one riding on the flat field: the most stable preset of the
// stability settings and the automatic dab, as a player's bike at
// "Stability" 100. Header only, for programs that link vd_sim.
#pragma once
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_settings.h"

inline void steady_bike_settings(Bike *b)
{
    float s[STABILITY_SETTING_COUNT];
    bike_settings_from_stability(100, s);
    bike_set_leveling(b, s[STAB_LEVELING]);
    bike_set_roll_damping(b, s[STAB_ROLL_DAMPING]);
    bike_set_roll_limit_angle(b, s[STAB_ROLL_LIMIT_ANGLE] * 0.017453292519943295f);
    bike_set_roll_limit_factor(b, s[STAB_ROLL_LIMIT_FACTOR]);
    bike_set_steering_damping(b, s[STAB_STEERING_DAMPING]);
    bike_set_steering_strength(b, s[STAB_STEERING_STRENGTH]);
    bike_set_direct_steering(b, s[STAB_DIRECT_STEERING]);
    bike_set_max_steering_force(b, s[STAB_MAX_STEERING_FORCE]);
    bike_set_slow_damping_speed(b, s[STAB_SLOW_DAMPING_SPEED]);
    bike_set_slow_damping_factor(b, s[STAB_SLOW_DAMPING_FACTOR]);
    bike_set_land_damping_falloff(b, s[STAB_LAND_DAMPING_FALLOFF]);
    bike_set_land_damping_factor(b, s[STAB_LAND_DAMPING_FACTOR]);
    bike_set_auto_dab(b, 1);
}
