// The engine and drivetrain of a bike: a crank with inertia driven by the
// model's torque curves and coupled to the rear wheel through the gearbox and
// a clutch that winds up like a damped torsion spring and slips beyond its
// limit; automatic shifting, the brakes as hinge motors and the anti-lock
// and anti-wheelie assists.
#pragma once

struct Bike;

constexpr double RPM_PER_RAD_S = 9.549296585513721;

// Engine speed in RPM.
float bike_get_rpm(const Bike *bike);
// The crank torque now, ft lbf (the engine sound reads it as the load).
float bike_engine_torque(const Bike *bike);
// Crank turns per rear-wheel turn in the current gear.
float bike_overall_ratio(const Bike *bike);
// One tick of shifting, clutch, engine and brakes (from the physics step).
void bike_drivetrain(Bike *bike);
