// The bike settings of the store turned into bike parameters.
#include "game/bike_setup.h"

#include "game/config.h"
#include "sim/bike_controls.h"

namespace {

// Copies the player's stored settings into a bike through its setters, converting units on the
// way. The small helpers turn a stored number into a plain float, a 0 to 1 position or a damping
// multiplier. Nothing is remembered between calls, so a setting changed later reaches the bike
// through another call.
constexpr float DEGREES_TO_RADIANS = 0.017453292519943295f;
constexpr float MPH_TO_FEET_PER_SECOND = 1.4666666666666666f;

// A setup position 0..1 and a damping scale 0.5..1.5 from a 0..100 setting.
float position(const OptionNumber &o) { return (float)(o.value * 0.01); }
// The middle setting is neutral: 0 gives 0.5, 50 gives 1.0 and 100 gives 1.5.
float scale(const OptionNumber &o) { return (float)(o.value * 0.01 + 0.5); }
float value(const OptionNumber &o) { return (float)o.value; }

} // namespace

void bike_apply_settings(Bike *b)
{
    bike_set_roll_damping(b, value(g_opt_roll_damping));
    bike_set_leveling(b, value(g_opt_leveling));
    // The setting is in degrees and the setter gets radians: 45 becomes about 0.785.
    bike_set_roll_limit_angle(b, value(g_opt_roll_limit_angle) * DEGREES_TO_RADIANS);
    bike_set_roll_limit_factor(b, value(g_opt_roll_limit_factor));
    bike_set_steering_damping(b, value(g_opt_steering_damping));
    bike_set_steering_strength(b, value(g_opt_steering_strength));
    bike_set_max_steering_force(b, value(g_opt_max_steering_force));

    // Indexed by the menu choice, whose order differs from the bit values: "Yes" sets both bits,
    // "Front Only" just the bit of value 2.
    static const int STOP_WHEELIES_BITS[3] = {0, 3, 2}; // No, Yes, Front Only
    int stop = g_opt_stop_wheelies.index;
    // The server's ban wins over the player's choice without altering the stored setting.
    bike_set_arcade(b, g_net_no_arcade ? 0 : g_opt_arcade.index);
    bike_set_front_antilock(b, g_opt_front_brake.index);
    bike_set_rear_antilock(b, g_opt_rear_brake.index);
    // An index outside the table turns the assist off instead of reading past the array.
    bike_set_stop_wheelies(b, stop >= 0 && stop < 3 ? STOP_WHEELIES_BITS[stop] : 0);
    bike_set_auto_shift(b, g_opt_auto_shift.index);
    bike_set_auto_dab(b, g_opt_auto_dab.index);

    bike_set_direct_steering(b, value(g_opt_direct_steering));
    bike_set_slow_damping_speed(b, value(g_opt_slow_damping_speed));
    bike_set_slow_damping_factor(b, value(g_opt_slow_damping_factor));
    bike_set_land_damping_falloff(b, value(g_opt_land_damping_falloff));
    bike_set_land_damping_factor(b, value(g_opt_land_damping_factor));
    bike_set_auto_clutch_rpms(b, value(g_opt_auto_clutch_rpms));
    bike_set_front_brake_torque(b, value(g_opt_brake_torque));
    bike_set_rear_brake_torque(b, value(g_opt_rear_brake_torque));
    // Stored in miles per hour: 15 becomes 22 feet per second.
    bike_set_max_dab_speed(b, value(g_opt_max_dab_speed) * MPH_TO_FEET_PER_SECOND);

    // The casts drop any fraction toward zero.
    bike_set_sprockets(b, (int)g_opt_front_sprocket_adjustment.value,
                       (int)g_opt_rear_sprocket_adjustment.value);
    bike_set_fork(b, scale(g_opt_fork_compression_adjustment),
                  scale(g_opt_fork_rebound_adjustment), position(g_opt_fork_spring_rate_adjustment),
                  position(g_opt_fork_preload_adjustment), position(g_opt_fork_oil_level_adjustment));
    bike_set_shock(b, scale(g_opt_shock_compression_adjustment),
                   scale(g_opt_shock_rebound_adjustment),
                   position(g_opt_shock_spring_rate_adjustment),
                   position(g_opt_shock_preload_adjustment));
    bike_set_rider_springs(b, position(g_opt_rider_yspring), position(g_opt_rider_zspring));
    bike_set_rider_damping(b, position(g_opt_rider_ydamping), position(g_opt_rider_zdamping));
    bike_set_rider_mass_distribution(b, value(g_opt_rider_mass_distribution));
}
