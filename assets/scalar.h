// Scalar helpers shared by the physics, sound and camera code.
#pragma once

// v held to lo..hi; NaN passes through, so a caller that must not see one
// checks before.
inline float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

inline double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}
