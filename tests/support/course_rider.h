// A scripted rider for tests and benchmarks: the loaded course as a closed
// line through its normal-lap checkpoints, bikes stood on it, and inputs that
// hold a steady throttle and point the bars at a spot a little ahead on it.
// Header only, for programs that link vd_sim (no test framework needed).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/robot_gate.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"

struct CourseLine {
    std::vector<std::array<float, 3>> points; // checkpoint centres, closed
    std::vector<double> lengths;              // of each leg, horizontally
    double total = 0;

    // The normal lap of g_gates; empty without a course.
    void load()
    {
        const TimingGates &g = g_gates;
        points.clear();
        for (int i = 0; i < g.normal_lap_count && g.checkpoint_count > 0; i++) {
            int e = g.lap_gates[g.first_lap_count + i] % GATE_NO_SEGMENT;
            const float *p = g.checkpoints[e].pos;
            points.push_back({p[0], p[1], p[2]});
        }
        measure();
    }

    // The checkpoints of `count` crossings of a race from crossing `from`
    // on: the first lap's, then the normal lap's over and over.
    void load_crossings(int from, int count)
    {
        points.clear();
        for (int c = from; c < from + count; c++) {
            const float *p = g_gates.checkpoints[robot_gate_entry(c) % GATE_NO_SEGMENT].pos;
            points.push_back({p[0], p[1], p[2]});
        }
        measure();
    }

    // The legs' lengths, the last back to the first.
    void measure()
    {
        lengths.clear();
        total = 0;
        for (size_t i = 0; i < points.size(); i++) {
            const auto &a = points[i], &b = points[(i + 1) % points.size()];
            lengths.push_back(std::hypot(b[0] - a[0], b[2] - a[2]));
            total += lengths.back();
        }
    }

    // The point at distance s along the line (x and z) and its direction.
    void at(double s, float pos[3], float dir[3]) const
    {
        s = std::fmod(s, total);
        for (size_t i = 0; i < points.size(); i++) {
            if ((s <= lengths[i] || i + 1 == points.size()) && lengths[i] > 0) {
                const auto &a = points[i], &b = points[(i + 1) % points.size()];
                double u = s / lengths[i];
                pos[0] = (float)(a[0] + (b[0] - a[0]) * u);
                pos[1] = 0;
                pos[2] = (float)(a[2] + (b[2] - a[2]) * u);
                dir[0] = (float)((b[0] - a[0]) / lengths[i]);
                dir[1] = 0;
                dir[2] = (float)((b[2] - a[2]) / lengths[i]);
                return;
            }
            s -= lengths[i];
        }
    }
};

// Turns the whole bike about the world origin by r, on top of its present turn.
inline void course_turn_bike_by(Bike *b, const dMatrix3 r)
{
    dMatrix3 q;
    for (dBodyID body : b->bodies) {
        dVector3 p;
        dMultiply0_331(p, r, dBodyGetPosition(body));
        dMultiply0_333(q, r, dBodyGetRotation(body));
        dBodySetPosition(body, p[0], p[1], p[2]);
        dBodySetRotation(body, q);
    }
}

inline void course_turn_bike(Bike *b, float ax, float ay, float az, float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    course_turn_bike_by(b, r);
}

// Turns a bike standing at the origin to head along dir and stands it at
// (x, z) of pos with its tyres `clearance` ft above the ground.
inline void course_place_bike(Bike *b, const float pos[3], const float dir[3], float clearance = 0.2f)
{
    course_turn_bike(b, 0, 1, 0, std::atan2(-dir[0], -dir[2]));
    float lift = -1e9f;
    for (int body : {BODY_FRONT_WHEEL, BODY_REAR_WHEEL}) {
        const WheelGeometry &w = body == BODY_FRONT_WHEEL ? b->model.front_wheel : b->model.rear_wheel;
        const dReal *p = dBodyGetPosition(b->bodies[body]);
        float ground = terrain_height(g_terrain, pos[0] + (float)p[0], pos[2] + (float)p[2]);
        lift = std::max(lift, ground + clearance - ((float)p[1] - w.torus_radius - w.tube_radius));
    }
    bike_translate(b, pos[0], lift, pos[2]);
}

// Sets a standing bike rolling along (dx, dz) at speed: every body moving so,
// the wheels turning about their axles, the rider moving so for a while (no
// jolt from a standing start).
inline void course_roll_bike(Bike *b, float dx, float dz, float speed)
{
    float spin = speed / (b->model.rear_wheel.torus_radius + b->model.rear_wheel.tube_radius);
    for (dBodyID body : b->bodies)
        dBodySetLinearVel(body, dx * speed, 0, dz * speed);
    const dReal *axle = dBodyGetRotation(b->bodies[BODY_FRAME]);
    for (int w : {BODY_FRONT_WHEEL, BODY_REAR_WHEEL})
        dBodySetAngularVel(b->bodies[w], -axle[0] * spin, -axle[4] * spin, -axle[8] * spin);
    for (float *v : b->rider_vel_ring)
        v[0] = dx * speed, v[1] = 0, v[2] = dz * speed;
}

// A new bike of the model standing at the start of the line, heading along it.
inline Bike *course_bike_at_start(const CourseLine &line, const char *model, const char *number)
{
    Bike *b = bike_create(model, 0, number, nullptr, nullptr, nullptr, nullptr);
    float pos[3], dir[3];
    line.at(0, pos, dir);
    course_place_bike(b, pos, dir);
    return b;
}

// A rider that follows the line: `s` is how far along it aims.
struct CourseRider {
    Bike *bike;
    double s;

    // Throttle held, the bars toward a point `reach` ft ahead on the line.
    void drive(const CourseLine &line, float throttle = 0.35f, float reach = 40)
    {
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        float aim[3], dir[3];
        for (int guard = 0; guard < 1000; guard++) {
            line.at(s, aim, dir);
            if (std::hypot(aim[0] - p[0], aim[2] - p[2]) > reach)
                break;
            s += 5;
        }
        const dReal *r = dBodyGetRotation(bike->bodies[BODY_FRAME]);
        double fx = -r[2], fz = -r[10]; // forward
        double dx = aim[0] - p[0], dz = aim[2] - p[2];
        double right = fx * dz - fz * dx; // above 0: the aim lies to the right
        double angle = std::atan2(right, fx * dx + fz * dz);
        bike_set_steer(bike, (float)std::clamp(angle * 1.5, -1.0, 1.0));
        bike_set_throttle(bike, throttle);
        bike_set_clutch(bike, 1);
    }
};
