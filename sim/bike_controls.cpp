// The bike's setters and getters.
#include "sim/bike_controls.h"

#include <cmath>

#include "assets/tex.h"
#include "sim/bike.h"

namespace {

// v held to lo..hi; NaN gives 0 when the range holds it, else lo.
float clampf(float v, float lo, float hi)
{
    // Tested first because both comparisons below are false for a NaN, which would otherwise be
    // returned unchanged and stored in the bike.
    if (std::isnan(v))
        return lo <= 0 && 0 <= hi ? 0 : lo;
    return v < lo ? lo : v > hi ? hi : v;
}

// Setters ask this at the moment of the call, so an input stored before the crash stays in its
// field until its setter runs again or other code changes it.
int crashed(const Bike *b)
{
    return b->crash_timer > 0;
}

// Bits outside the mask are dropped, so a caller can pass all ones for "on" without touching its
// neighbours. With assists 0x0d, mask 0x06 and bits 0x06 the result is 0x0f.
void set_bits(Bike *b, unsigned mask, unsigned bits)
{
    b->assists = (b->assists & ~mask) | (bits & mask);
}

// The comparison turns the masked bit into exactly 0 or 1, so the getter for BIKE_ARCADE gives 1
// and not 0x80.
int has(const Bike *b, unsigned bit)
{
    return (b->assists & bit) != 0;
}

// Prefers the name the texture cache holds for the loaded texture. It falls back to the name
// stored in the skin when there is no texture (0) or the cache gives none, so the result can still
// be NULL.
const char *skin_name(const BikeSkin *s)
{
    const char *loaded = s->texture ? tex_name(s->texture) : nullptr;
    return loaded ? loaded : s->name;
}

} // namespace

void bike_set_throttle(Bike *b, float v) { b->throttle = crashed(b) ? 0 : clampf(v, 0, 1); }
// Clutch, brakes and steering skip the crash test and keep following their inputs while the bike
// is down.
void bike_set_clutch(Bike *b, float v) { b->clutch = clampf(v, 0, 1); }
void bike_set_front_brake(Bike *b, float v) { b->front_brake = clampf(v, 0, 1); }
void bike_set_rear_brake(Bike *b, float v) { b->rear_brake = clampf(v, 0, 1); }
void bike_set_steer(Bike *b, float v) { b->steer = clampf(v, -1, 1); }
void bike_set_dab(Bike *b, float v) { b->dab = crashed(b) ? 0 : clampf(v, 0, 1); }
void bike_set_back_up(Bike *b, float v) { b->back_up = crashed(b) ? 0 : clampf(v, 0, 1); }
void bike_set_lean(Bike *b, float v) { b->lean = crashed(b) ? 0 : clampf(v, -1, 1); }

int bike_existing_gear(const BikeModel *m, int g)
{
    // Held to the table first, since g indexes gear_ratios just below.
    g = g < 0 ? 0 : g > BIKE_GEAR_COUNT - 1 ? BIKE_GEAR_COUNT - 1 : g;
    // The negated test also counts a NaN ratio as a lacking gear. Gear 0 ends the search whatever
    // its ratio, so the result is always a valid index: with ratios in slots 0 to 3 only, a
    // request for 5 gives 3.
    while (g > 0 && !(m->gear_ratios[g] > 0))
        g--;
    return g;
}

void bike_shift(Bike *b, int request)
{
    // Comparing with the stored request makes a shift happen on a change only: the calls 1, 1, 0,
    // 1 shift up twice. A call during a crash leaves shift_request as it was, so the first call
    // afterwards is compared with the last request accepted before it.
    if (crashed(b) || request == b->shift_request || request < -1 || request > 1)
        return;
    b->shift_request = request;
    // An upshift past the top gear falls back to the current one, and a downshift from gear 0 is
    // held at 0. A request of 0 only re-arms the next shift.
    b->gear = bike_existing_gear(&b->model, b->gear + request);
}

void bike_set_gear(Bike *b, int index)
{
    // shift_request is left alone, so a held shift key does not shift again after a direct
    // selection.
    b->gear = bike_existing_gear(&b->model, index);
}

// Only the lowest bit of the argument counts, here and in the other on/off setters: 1 and 3 switch
// on, 0 and 2 switch off.
void bike_set_air_steering(Bike *b, int on) { set_bits(b, BIKE_AIR_STEERING, on & 1 ? ~0u : 0); }
void bike_set_stop_wheelies(Bike *b, int bits)
{
    // The two low bits move up one place to land on the assist masks: bit 0 becomes 0x02 (rear)
    // and bit 1 becomes 0x04 (front).
    set_bits(b, BIKE_STOP_REAR_WHEELIES | BIKE_STOP_FRONT_WHEELIES, (unsigned)(bits & 3) << 1);
}
void bike_set_front_antilock(Bike *b, int on) { set_bits(b, BIKE_FRONT_ANTILOCK, on & 1 ? ~0u : 0); }
void bike_set_rear_antilock(Bike *b, int on) { set_bits(b, BIKE_REAR_ANTILOCK, on & 1 ? ~0u : 0); }
void bike_set_auto_shift(Bike *b, int on) { set_bits(b, BIKE_AUTO_SHIFT, on & 1 ? ~0u : 0); }
void bike_set_auto_dab(Bike *b, int on) { set_bits(b, BIKE_AUTO_DAB, on & 1 ? ~0u : 0); }
void bike_set_arcade(Bike *b, int on) { set_bits(b, BIKE_ARCADE, on & 1 ? ~0u : 0); }
int bike_get_air_steering(const Bike *b) { return has(b, BIKE_AIR_STEERING); }
// Undoes the shift of the setter. The default assists 0x0d give 6 after the shift and 2 after the
// mask, front only.
int bike_get_stop_wheelies(const Bike *b) { return (int)(b->assists >> 1) & 3; }
int bike_get_front_antilock(const Bike *b) { return has(b, BIKE_FRONT_ANTILOCK); }
int bike_get_rear_antilock(const Bike *b) { return has(b, BIKE_REAR_ANTILOCK); }
int bike_get_auto_shift(const Bike *b) { return has(b, BIKE_AUTO_SHIFT); }
int bike_get_auto_dab(const Bike *b) { return has(b, BIKE_AUTO_DAB); }
int bike_get_arcade(const Bike *b) { return has(b, BIKE_ARCADE); }

void bike_set_roll_damping(Bike *b, float v) { b->roll_damping = clampf(v, 0, 200); }
void bike_set_leveling(Bike *b, float v) { b->leveling = clampf(v, 0, 200); }
void bike_set_roll_limit_factor(Bike *b, float v) { b->roll_limit_factor = clampf(v, 0, 64); }
void bike_set_roll_limit_angle(Bike *b, float v) { b->roll_limit_angle = clampf(v, 0, 3.1415927f); }
void bike_set_steering_damping(Bike *b, float v) { b->steering_damping = clampf(v, 0, 100); }
void bike_set_steering_strength(Bike *b, float v) { b->steering_strength = clampf(v, 0, 200); }
void bike_set_max_steering_force(Bike *b, float v) { b->max_steering_force = clampf(v, 0, 1000); }
void bike_set_direct_steering(Bike *b, float v) { b->direct_steering = clampf(v, 0, 1); }
void bike_set_slow_damping_speed(Bike *b, float v) { b->slow_damping_speed = clampf(v, 0, 100); }
// The range starts at 1, so a NaN stores 1 here, as it does for the landing factor.
void bike_set_slow_damping_factor(Bike *b, float v) { b->slow_damping_factor = clampf(v, 1, 10); }
void bike_set_land_damping_falloff(Bike *b, float v) { b->land_damping_falloff = clampf(v, 0, 1); }
void bike_set_land_damping_factor(Bike *b, float v) { b->land_damping_factor = clampf(v, 1, 3); }
void bike_set_auto_clutch_rpms(Bike *b, float v) { b->auto_clutch_rpms = clampf(v, 0, 5000); }
void bike_set_front_brake_torque(Bike *b, float v) { b->front_brake_torque = clampf(v, 0, 500); }
void bike_set_rear_brake_torque(Bike *b, float v) { b->rear_brake_torque = clampf(v, 0, 500); }
void bike_set_max_dab_speed(Bike *b, float v)
{
    // The lower bound keeps the limit strictly above g_slow_speed; both bounds move with that
    // constant.
    b->max_dab_speed = clampf(v, g_slow_speed + 1, g_slow_speed + 15);
}
float bike_get_roll_damping(const Bike *b) { return b->roll_damping; }
float bike_get_leveling(const Bike *b) { return b->leveling; }
float bike_get_roll_limit_factor(const Bike *b) { return b->roll_limit_factor; }
float bike_get_roll_limit_angle(const Bike *b) { return b->roll_limit_angle; }
float bike_get_steering_damping(const Bike *b) { return b->steering_damping; }
float bike_get_steering_strength(const Bike *b) { return b->steering_strength; }
float bike_get_max_steering_force(const Bike *b) { return b->max_steering_force; }
float bike_get_direct_steering(const Bike *b) { return b->direct_steering; }
float bike_get_slow_damping_speed(const Bike *b) { return b->slow_damping_speed; }
float bike_get_slow_damping_factor(const Bike *b) { return b->slow_damping_factor; }
float bike_get_land_damping_falloff(const Bike *b) { return b->land_damping_falloff; }
float bike_get_land_damping_factor(const Bike *b) { return b->land_damping_factor; }
float bike_get_auto_clutch_rpms(const Bike *b) { return b->auto_clutch_rpms; }
float bike_get_front_brake_torque(const Bike *b) { return b->front_brake_torque; }
float bike_get_rear_brake_torque(const Bike *b) { return b->rear_brake_torque; }
float bike_get_max_dab_speed(const Bike *b) { return b->max_dab_speed; }

void bike_set_sprockets(Bike *b, int front_adjust, int rear_adjust)
{
    // Worked out from the model's teeth on each call, so repeated adjustments do not add up. The
    // floor of 3 also keeps the divisor below away from zero. For example, 13 and 50 teeth
    // adjusted by +1 and -2 give 48 / 14, about 3.43.
    float front = std::fmax(b->model.front_sprocket + (float)front_adjust, 3.0f);
    float rear = std::fmax(b->model.rear_sprocket + (float)rear_adjust, 3.0f);
    b->final_drive = rear / front;
}

void bike_set_fork(Bike *b, float compression, float rebound, float spring, float preload,
                   float oil_level)
{
    const BikeModel *m = &b->model;
    // Scales start from the model's own damping, not from the current field, so 1 restores the
    // model's value and calling again with the same numbers changes nothing.
    b->fork_compression = m->fork_comp_damping * clampf(compression, 0, 2);
    b->fork_rebound = m->fork_rebound_damping * clampf(rebound, 0, 2);
    b->fork_spring = bike_model_blend(m->fork_spring_range, spring);
    b->fork_preload = bike_model_blend(m->fork_preload_range, preload);
    b->fork_oil_level = bike_model_blend(m->fork_oil_level_range, oil_level);
}

void bike_set_shock(Bike *b, float compression, float rebound, float spring, float preload)
{
    const BikeModel *m = &b->model;
    b->shock_compression = m->shock_comp_damping * clampf(compression, 0, 2);
    b->shock_rebound = m->shock_rebound_damping * clampf(rebound, 0, 2);
    b->shock_spring = bike_model_blend(m->shock_spring_range, spring);
    b->shock_preload = bike_model_blend(m->shock_preload_range, preload);
}

void bike_set_rider_springs(Bike *b, float vertical, float forward)
{
    // Stored as plain 0..1 settings, with no model value multiplied in, unlike the fork and shock.
    b->rider_y_spring = clampf(vertical, 0, 1);
    b->rider_z_spring = clampf(forward, 0, 1);
}

void bike_set_rider_damping(Bike *b, float vertical, float forward)
{
    b->rider_y_damping = clampf(vertical, 0, 1);
    b->rider_z_damping = clampf(forward, 0, 1);
}

void bike_set_rider_mass_distribution(Bike *b, float share)
{
    // A rider body of no mass would stop ODE; NaN keeps the assembly's split.
    float x = std::isnan(share) ? 1.0f / 3 : clampf(share, 0.01f, 1);
    const BikeModel *m = &b->model;
    dMass mass;
    // What the rider body gives up goes to the frame, so the two always sum to frame_mass +
    // rider_mass and total_mass needs no update. With a 150 rider, a 200 frame and a share of 0.4,
    // the rider body gets 60 and the frame 290.
    dMassSetBoxTotal(&mass, m->frame_mass + (1 - x) * m->rider_mass, m->frame_size[0],
                     m->frame_size[1], m->frame_size[2]);
    bike_set_body_mass(b->bodies[BODY_FRAME], &mass);
    dMassSetSphereTotal(&mass, x * m->rider_mass, 1);
    bike_set_body_mass(b->bodies[BODY_RIDER], &mass);
}

float bike_get_throttle(const Bike *b) { return b->throttle; }
float bike_get_clutch(const Bike *b) { return b->clutch; }
int bike_get_gear(const Bike *b) { return b->gear; }
dBodyID bike_get_frame_body(const Bike *b) { return b->bodies[BODY_FRAME]; }
dBodyID bike_get_rider_body(const Bike *b) { return b->bodies[BODY_RIDER]; }
const char *bike_get_model_name(const Bike *b) { return b->model.name; }
const char *bike_get_engine_class(const Bike *b) { return b->model.engine_class; }
const char *bike_get_number(const Bike *b) { return b->number; }
const char *bike_get_rider_texture(const Bike *b) { return skin_name(&b->rider_skin); }
const char *bike_get_head_texture(const Bike *b) { return skin_name(&b->head_skin); }
const char *bike_get_bike_texture(const Bike *b) { return skin_name(&b->bike_skin); }
const char *bike_get_wheel_texture(const Bike *b) { return skin_name(&b->wheels_skin); }
int bike_is_down(const Bike *b) { return b->down_flag && !b->finished ? 1 : 0; }
float bike_get_rev_limit(const Bike *b) { return b->model.rev_limit_rpm; }

float bike_get_speed_mph(const Bike *b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    const dReal *v = dBodyGetLinearVel(frame);
    // Forward is -z in the frame's space, hence the minus: riding forward reads positive, rolling
    // backward negative, and motion square to that axis adds nothing. The factor is 3600 / 5280,
    // from ft/s to mph, so 44 ft/s reads 30.
    return (float)(-(z[0] * v[0] + z[1] * v[1] + z[2] * v[2]) * 0.6818181818181819);
}
