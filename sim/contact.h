// Contacts found by our own code and made into one-step soft ODE contact
// joints: a wheel's tyre (a torus) against the height field, sphere sets
// against the height field, against each other and against a tyre. Every
// contact normal points out of the ground (or away from the first sphere)
// toward the body it pushes; a ground normal that would point downward is
// made horizontal, or straight up when nearly vertical.
#pragma once
#include <ode/ode.h>

struct Shape;
struct ShapeSphere;
struct Terrain;
struct WheelContact;

// Contact modes: friction pyramid on both directions with soft ERP and CFM,
// and with the first friction direction and its own second coefficient.
constexpr int CONTACT_MODE_SOFT = 0x3018;
constexpr int CONTACT_MODE_FDIR1 = 0x0002;
constexpr int CONTACT_MODE_ANISO = 0x301b;

// Creates the contact joint in g_world and g_contact_group, attached to
// (body1, body2) (0 = the static world), with its feedback record when one
// is given. A contact whose numbers are not all finite, or that would join a
// body to itself, is dropped: ODE must never see it. The joint, or 0.
dJointID contact_joint_add(const dContact *contact, dBodyID body1, dBodyID body2,
                           dJointFeedback *feedback);
// Contacts dropped for numbers that were not finite since the start; each
// one is a fault of the code that made it (the first is logged).
extern int g_contact_refused;

// A body's position and its rotation as 9 floats, row-major.
void contact_body_pose(dBodyID body, float pos[3], float rot[9]);

// A ground normal made safe: unit length, never downward (flattened to
// horizontal, or straight up when nearly vertical); straight up when it has
// no direction at all.
void contact_fix_ground_normal(float n[3]);

// ---------------------------------------------------------------------------
// Tyres

// The wheel's deepest ground contact this tick with its soft contact joint,
// friction from the tile under the contact and the slip speed (scaled by
// friction_scale) and the rolling resistance force. 1 when it touches; 0
// with depth set to 0 when it does not.
int contact_tire_ground(const Terrain *terrain, WheelContact *contact, float friction_scale);
// The friction coefficient of a tile at a slip speed (ft/s), blended in
// squared speed between the tile's friction points.
float contact_tile_friction(const Terrain *terrain, int tile, float speed);
// The rolling-resistance pair (a, b) of a tile at a speed, blended linearly.
void contact_tile_rolling(const Terrain *terrain, int tile, float speed, float out[2]);
// The tile under (x, z).
int contact_tile_under(const Terrain *terrain, float x, float z);
// The deepest contact of the wheel's torus with the height field: 1 with its
// point, normal and depth, 0 when it does not touch.
int contact_tire_terrain(const Terrain *terrain, const WheelContact *contact, float point[3],
                         float normal[3], float *depth);
// Penetration depth of a torus (centre circle of torus_radius around the
// axle direction, tube of tube_radius) into one triangle, with the contact
// point and normal; 0 or less when apart. The normal may lack unit length.
float contact_torus_triangle(float point[3], float normal[3], const float centre[3],
                             const float axle[3], float torus_radius, float tube_radius,
                             const float triangle[3][3]);
// The smallest distance between the torus's centre circle and the
// triangle's edges and corners, with the point and normal of the nearest one;
// tri_normal is the triangle's (any length).
float contact_torus_triangle_edges(const float centre[3], const float axle[3], float torus_radius,
                                   float tube_radius, const float triangle[3][3],
                                   const float tri_normal[3], float point[3], float normal[3]);
// The point of the circle (centre, axle, radius) nearest to p; for a p on
// the axle a fixed direction in the circle's plane is taken.
void contact_circle_nearest(float out[3], const float centre[3], const float axle[3], float radius,
                            const float p[3]);
// Where the line through origin along dir meets the plane: 1, or 0 with the
// origin when they are parallel (or the meeting point lies beyond floats).
int contact_ray_plane(float out[3], const float origin[3], const float dir[3],
                      const float plane_point[3], const float plane_normal[3]);

// ---------------------------------------------------------------------------
// Spheres

// The deepest contact of a sphere with the height field: 1 with its point,
// normal and depth, 0 when it does not touch.
int contact_sphere_terrain(const Terrain *terrain, const float centre[3], float radius,
                           float point[3], float normal[3], float *depth);
// Penetration depth of a sphere into one triangle (0 or less when apart),
// with the contact point and unit normal.
float contact_sphere_triangle(float point[3], float normal[3], const float centre[3], float radius,
                              const float triangle[3][3]);
// Moves a shape instance's spheres to world space: each centre is the
// rotation (row-major) times the cached shape's centre plus pos. A shape that
// is no instance keeps its spheres as they are.
void contact_shape_place(Shape *shape, const float pos[3], const float rot[9]);
// Places the shape and makes a ground contact joint with the body for every
// sphere that touches the ground. 1 when any sphere touched (also without a
// body, which makes no joint).
int contact_shape_terrain(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain *terrain);
// Two placed spheres: a contact joint attached to (body_b, body_a) with the
// normal from a toward b or, in force mode, a pair of penalty forces. A
// record, when given, gets the contact from its point field on (the point
// velocity is body a's, the feedback is cleared). 1 when they overlap;
// spheres with one centre touch but make no contact (no direction).
int contact_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int force_mode, WheelContact *record);
// Every sphere of a against every sphere of b, once their bounding spheres
// meet; 1 when any pair touched. A rotation of NULL: that shape's spheres
// stand placed at its position already (here and in contact_shape_tire).
int contact_shape_shape(Shape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int force_mode);
// A shape against a wheel's tyre. A wheel that touches no ground this tick
// shows the deepest object contact in its contact record. 1 when any sphere
// touched the tyre.
int contact_shape_tire(Shape *shape, dBodyID body, const float pos[3], const float rot[9],
                       WheelContact *wheel, int force_mode);
// A sphere on the ground with friction mu_along along direction and mu_across
// across it. 1 when it touches (without a body no joint is made).
int contact_sphere_terrain_aniso(const Terrain *terrain, const float centre[3], float radius,
                                 float mu_along, float mu_across, const float direction[3],
                                 dBodyID body);
