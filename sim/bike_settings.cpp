#include "sim/bike_settings.h"

#include <cmath>

namespace {

// Columns for stability 0, 20, 40, 60, 80 and 100.
constexpr float STABILITY_PRESETS[STABILITY_SETTING_COUNT][6] = {
    {20, 20, 20, 20, 20, 20},                // leveling
    {40, 50, 60, 70, 75, 80},                // roll damping
    {90, 45, 45, 40, 35, 35},                // roll limit angle
    {0, 5, 10, 32, 32, 32},                  // roll limit factor
    {45, 45, 45, 45, 45, 45},                // steering damping
    {75, 75, 75, 75, 75, 75},                // steering strength
    {1, 1, 1, 1, 1, 0},                      // direct steering
    {400, 400, 400, 400, 400, 400},          // max steering force
    {40, 40, 40, 40, 40, 40},                // slow damping speed
    {1, 1, 1.5f, 2, 2, 2},                   // slow damping factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}, // landing damping falloff
    {1, 1.5f, 2, 2, 2, 2},                   // landing damping factor
};

} // namespace

void bike_settings_from_stability(int stability, float out[STABILITY_SETTING_COUNT])
{
    float c = (float)(stability * 5.0 * 0.01);
    if (c < 0.0f)
        c = 0.0f;
    if (c > 5.0f)
        c = 5.0f;
    int i = (int)std::floor(c);
    if (i > 4)
        i = 4;
    float f = c - (float)i; // stability 100 gives i = 4, f = 1
    for (int row = 0; row < STABILITY_SETTING_COUNT; row++) {
        const float *col = STABILITY_PRESETS[row];
        out[row] = col[i] + (col[i + 1] - col[i]) * f;
    }
}
