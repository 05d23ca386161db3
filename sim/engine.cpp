// Engine and drivetrain, one tick at a time.
#include "sim/engine.h"

#include <cmath>

#include "assets/scalar.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/world.h"

namespace {

constexpr float PI = 3.14159265358979f;

// An angle brought into -pi..pi; a value that is not finite becomes 0.
float wrap_angle(float a)
{
    if (!std::isfinite(a))
        return 0;
    if (a > PI || a < -PI)
        a = std::fmod(a, 2 * PI);
    if (a > PI)
        a -= 2 * PI;
    else if (a < -PI)
        a += 2 * PI;
    return a;
}

float finite_or_zero(double v)
{
    return std::isfinite(v) ? (float)v : 0.0f;
}

int touches(const WheelContact *c)
{
    return c->depth > 0;
}

// The contact point moves faster than 2 ft/s: the tyre slides.
int slides(const WheelContact *c)
{
    const float *v = c->point_velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4;
}

float curve_at(const float *curve, int i0, int i1, float frac)
{
    return curve[i0] + (curve[i1] - curve[i0]) * frac;
}

// Runs once every 32 ticks and moves at most one gear at a time. The rpm it judges comes from the
// wheel's rate through the current ratio, not from engine_speed, so a slipping clutch does not
// cause a shift; a tyre sliding on the ground puts the decision off.
void auto_shift(Bike *b, float wheel_rate)
{
    const WheelContact *rear = &b->rear_contact;
    if (!(b->assists & BIKE_AUTO_SHIFT) || (g_sim_clock.tick & 31) != 0)
        return;
    if (!(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]) < -0.01)) // rear suspension unloaded
        return;
    if (touches(rear) && slides(rear))
        return;
    float rpm = (float)(bike_overall_ratio(b) * wheel_rate * RPM_PER_RAD_S);
    int g = b->gear;
    if (rpm < b->model.downshift_rpm)
        g--;
    else if (rpm > b->model.upshift_rpm)
        g++;
    b->gear = bike_existing_gear(&b->model, g);
}

// The brake is ODE's hinge motor with a target speed of 0 and the torque as its limit, so it can
// stop the wheel but not drive it backwards. A limit of 0 switches the motor off.
void set_brake(dJointID axle, float torque)
{
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, std::isfinite(torque) && torque > 0 ? torque : 0);
}

} // namespace

float bike_get_rpm(const Bike *b)
{
    return (float)(b->engine_speed * RPM_PER_RAD_S);
}

// Engine turns per turn of the rear wheel: multiply a wheel rate by it, divide a crank rate. A NaN
// product also fails the test and gives 1.
float bike_overall_ratio(const Bike *b)
{
    const BikeModel *m = &b->model;
    float n = m->gear_ratios[bike_existing_gear(m, b->gear)] * m->primary_ratio * b->final_drive;
    return n > 0 ? n : 1; // no model has a first gear of 0, but never divide by it
}

float bike_engine_torque(const Bike *b)
{
    const BikeModel *m = &b->model;
    float rpm = bike_get_rpm(b);
    // The curves have one point per 500 rpm: 3250 rpm gives 6.5, halfway between points 6 and 7.
    // At the last point i1 stays on i0, so nothing is read past the end.
    float f = std::isfinite(rpm) ? clampf(rpm * 0.002f, 0, BIKE_TORQUE_POINTS - 1) : 0;
    int i = (int)std::floor(f);
    float frac = f - (float)i;
    int i0 = i, i1 = i + 1 < BIKE_TORQUE_POINTS ? i + 1 : BIKE_TORQUE_POINTS - 1;
    float closed = curve_at(m->torque_closed, i0, i1, frac);
    float full = curve_at(m->torque_full, i0, i1, frac);
    float throttle = std::isnan(b->throttle) ? 0 : b->throttle;
    float torque = closed + (full - closed) * throttle;
    if ((b->assists & BIKE_STOP_REAR_WHEELIES) && torque > 0 && !touches(&b->front_contact) &&
        touches(&b->rear_contact)) {
        const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
        dVector3 local;
        dBodyVectorFromWorld(b->bodies[BODY_FRAME], w[0], w[1], w[2], local);
        if (local[0] > -0.03125) // the front is not coming down
            torque = 0;
    }
    return torque;
}

// Treats the clutch as a damped spring between crank_angle, kept at wheel scale, and the rear
// wheel's angle. It reads this tick's contact records, and the torques it adds act in the next
// world step.
void bike_drivetrain(Bike *b)
{
    const BikeModel *m = &b->model;
    dJointID rear_axle = b->joints[JOINT_REAR_AXLE];
    // A gear or engine speed from outside must not index the tables or
    // reach ODE as NaN.
    b->gear = bike_existing_gear(m, b->gear);
    if (!std::isfinite(b->engine_speed))
        b->engine_speed = 0;
    b->crank_angle = wrap_angle(b->crank_angle);
    float wheel_angle = finite_or_zero(dJointGetHingeAngle(rear_axle));
    float wheel_rate = finite_or_zero(dJointGetHingeAngleRate(rear_axle));

    auto_shift(b, wheel_rate);
    float n = bike_overall_ratio(b);
    float engine = bike_engine_torque(b);

    // Both angles lie within -pi..pi, so one turn is enough to correct the difference: 3.0 against
    // -3.0 is 6.0, which becomes about -0.28.
    float windup = b->crank_angle - wheel_angle;
    if (windup > PI)
        windup -= 2 * PI;
    else if (windup < -PI)
        windup += 2 * PI;

    // The clutch lets go on its own as the engine nears stalling.
    float rpm = bike_get_rpm(b), from = b->auto_clutch_rpms;
    // With from at 1000, 2000 rpm caps the clutch at 0.5, so a lever at 0.8 gives 0.5 and one at
    // 0.3 stays.
    float c = rpm <= from + 2000 ? std::fmin(b->clutch, clampf((rpm - from) / 2000, 0, 1)) : b->clutch;
    float t = m->clutch_stiffness * windup +
              clampf((b->engine_speed - n * wheel_rate) * m->clutch_damping, -500, 500);
    if (t < 0)
        c = b->clutch; // engine braking ignores the automatic clutch
    t = clampf(t, -1000000, 1000000);

    // A full clutch holds up to 45 degrees of windup; an open one puts the crank on the wheel's
    // angle, so no windup is stored for when it closes.
    float hold = c * PI / 4;
    if (windup > hold)
        b->crank_angle = wheel_angle + hold;
    else if (windup < -hold)
        b->crank_angle = wheel_angle - hold;

    // The square makes a half clutch pass a quarter of the torque. Wheel and frame get equal and
    // opposite shares.
    float transmitted = c * c * t;
    dBodyAddRelTorque(b->bodies[BODY_REAR_WHEEL], -transmitted, 0, 0);
    dBodyAddRelTorque(b->bodies[BODY_FRAME], transmitted, 0, 0);

    if (b->engine_inertia > 0)
        b->engine_speed += (float)(SIM_STEP * (engine - transmitted / n) / b->engine_inertia);
    // Uses the speed just updated, divided by the ratio to stay at wheel scale.
    b->crank_angle = wrap_angle(b->crank_angle + (float)(SIM_STEP * b->engine_speed / n));

    const WheelContact *front = &b->front_contact, *rear = &b->rear_contact;
    float front_brake = b->front_brake_torque * b->front_brake;
    if ((b->assists & BIKE_FRONT_ANTILOCK) && touches(front) && slides(front))
        front_brake = 0;
    if ((b->assists & BIKE_STOP_FRONT_WHEELIES) && touches(front) && !touches(rear))
        front_brake = 0;
    set_brake(b->joints[JOINT_FRONT_AXLE], front_brake);
    float rear_brake = b->rear_brake_torque * b->rear_brake;
    if ((b->assists & BIKE_REAR_ANTILOCK) && touches(rear) && slides(rear))
        rear_brake = 0;
    set_brake(rear_axle, rear_brake);
}
