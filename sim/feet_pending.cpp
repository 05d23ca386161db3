// Stand-in until the crash and feet code lands: feet on the pegs.
#include "sim/feet_pending.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/world.h"

void rider_foot_targets(const Bike *b, float left[3], float *left_blend, float right[3],
                        float *right_blend)
{
    bike_body_point(b->bodies[BODY_FRAME], b->model.left_peg, left);
    bike_body_point(b->bodies[BODY_FRAME], b->model.right_peg, right);
    if (left_blend)
        *left_blend = 0;
    if (right_blend)
        *right_blend = 0;
}

void rider_feet_step(Bike *b)
{
    b->foot_off_peg = std::fmax(b->foot_off_peg - 4 * (float)SIM_STEP, 0.0f);
}
