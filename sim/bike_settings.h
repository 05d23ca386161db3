// Bike settings: the stability preset that turns the single "Stability"
// setting into the twelve stability settings.
#pragma once

// The twelve stability settings, in the preset table's row order.
enum StabilitySetting {
    STAB_LEVELING,
    STAB_ROLL_DAMPING,
    STAB_ROLL_LIMIT_ANGLE, // degrees
    STAB_ROLL_LIMIT_FACTOR,
    STAB_STEERING_DAMPING,
    STAB_STEERING_STRENGTH,
    STAB_DIRECT_STEERING,
    STAB_MAX_STEERING_FORCE,
    STAB_SLOW_DAMPING_SPEED,
    STAB_SLOW_DAMPING_FACTOR,
    STAB_LAND_DAMPING_FALLOFF,
    STAB_LAND_DAMPING_FACTOR,
    STABILITY_SETTING_COUNT
};

// Fills out with the preset values for stability 0..100 (callers pass the
// setting truncated toward zero); the settings store copies them into its
// records (config_apply_stability).
void bike_settings_from_stability(int stability, float out[STABILITY_SETTING_COUNT]);
