// The earth-mover: a box chassis on eight motor-driven wheels with a blade
// that cuts, fills or smooths the ground it passes over. Nothing in the game
// makes one yet; a caller steps it with dozer_tool_step and dozer_blade_step
// before each world step of g_world.
#pragma once
#include <ode/ode.h>

struct Terrain;

constexpr int DOZER_WHEELS = 8;

enum DozerMode {
    DOZER_CUT_PUSH = 0, // cut, the dirt slides away ahead of the blade
    DOZER_CUT = 1,      // cut, the dirt is gone
    DOZER_FILL = 2,     // fill the gap under the blade with dirt
    DOZER_SMOOTH = 3,   // level what the blade touches to its block's mean
};

struct Dozer {
    dBodyID wheels[DOZER_WHEELS]; // left at even indices, axle k = index / 2
    dBodyID chassis;
    dJointID hinges[DOZER_WHEELS];
    float differential;
    float blade_height; // -1..1: the blade's lift
    float blade_target;
    float blade_rate;
    int mode;
};

// The one earth-mover a caller may drive; nothing sets it in the game.
extern Dozer *g_dozer;

// Nine bodies in g_world with the chassis at (0, 2, 0); NULL when out of memory.
Dozer *dozer_create();
void dozer_destroy(Dozer *d);
// Every body back to its creation pose at rest; blade at 0.5, mode 0.
void dozer_reset_pose(Dozer *d);
void dozer_move(Dozer *d, float dx, float dy, float dz);
// Wheel speed in rad/s, the differential taken off the left and added right.
void dozer_set_speed(Dozer *d, float speed);
void dozer_set_steer(Dozer *d, float differential);
void dozer_set_blade_target(Dozer *d, float h);
void dozer_set_blade_rate(Dozer *d, float rate);
void dozer_set_mode(Dozer *d, int mode);
dBodyID dozer_body(const Dozer *d);

// The blade's lift moving toward its target as the chassis moves, then by its rate.
void dozer_blade_step(Dozer *d);
// The wheels' ground contacts and the blade's work on g_terrain for one step.
void dozer_tool_step(Dozer *d);

// The blade as a segment in the world: its two ends; the cylinder's radius.
constexpr float DOZER_BLADE_RADIUS = 0.5f;
void dozer_blade_segment(const Dozer *d, float a[3], float b[3]);

// The first tile whose corner materials (low x low z, high x low z, low x
// high z, high x high z) equal the wanted four; -1 when none does.
int dozer_tile_match(const Terrain *t, const int corners[4]);
// Sets tile-map cell (x, z) and repaints the touching corners of its eight
// neighbours to its material; nothing outside the map or on frozen ground.
void dozer_tile_paint(Terrain *t, int x, int z, int tile);
// Dirt of height `amount` put at grid point (i, j) and run down-slope in the
// x and z sense of `direction`; with `first` 0 the point itself keeps none.
// At the grid's edge the rest stays on the last point. Returns the height
// laid down.
float dozer_dirt_slide(Terrain *t, int i, int j, const float direction[3], float amount,
                       int first);
