// Stand-in declarations of the crash and feet code until it lands.
#pragma once
struct Bike;
void rider_foot_targets(const Bike *bike, float left[3], float *left_blend, float right[3],
                        float *right_blend);
void rider_feet_step(Bike *bike);
