// The cameras of the camera modes: the rider view from the watched rider's
// eyes, the chase camera behind the watched bike, the free trackside camera,
// and the terrain clearance that keeps the last two above the ground. Each
// view ends in scene_render; the frame loop switches the modes (Tab) and
// feeds the spectator controls.
#pragma once

struct Bike;
struct Terrain;

// The free trackside camera; race set-up puts it above the watched bike, the
// console aims it.
struct TracksideCamera {
    float position[3];          // ft
    float yaw, pitch;           // radians; yaw 0 looks along +z, pitch in -pi/2..pi/2
    float yaw_rate, pitch_rate; // rad/s
    float speed;                // ft/s, -100..100
};
extern TracksideCamera g_trackside_camera;

// The chase camera of a watched rider this player does not drive: turned and
// moved by the spectator controls.
struct ChaseCamera {
    float yaw;      // radians, -pi..pi
    float distance; // ft, from 0.25
    float height;   // ft above the target point
};
extern ChaseCamera g_chase_camera;

// The chase target in the bike frame's coordinates ("--chase-center").
extern float g_chase_center[3];
constexpr float CAMERA_CHASE_CENTER_DEFAULT[3] = {0.0f, 2.52f, 0.52f};
// Sets it; a point that is not finite is refused (0, nothing changed).
int camera_set_chase_center(const float point[3]);
// Back to the start of a run: the default chase target, the spectator chase
// camera at yaw 0, 10 ft back and 5 ft up, the trackside camera at rest.
void camera_reset();

// The weighted mean ground height around (x, z) within radius r (full weight
// within r, fading to nothing over one cell beyond it), the grid's heights
// read at their clamped vertices. A point that is not finite (or no ground)
// has no clearance: -FLT_MAX, which raises nothing.
float camera_clearance_height(const Terrain *terrain, float x, float z, float r);

// A view rotation (row-major, columns x, y, z; looking along -z) looking
// along forward with no roll. 0 when forward is vertical or has no length.
int camera_look_rotation(const float forward[3], float R[9]);
// The view along (sin yaw cos pitch, sin pitch, cos yaw cos pitch) with no
// roll; its side axis comes from the yaw alone, so straight up or down is a
// rotation too.
void camera_yaw_pitch_rotation(float yaw, float pitch, float R[9]);

// ---- The rider view ----

// The eye on the rider body ("1st Person Height") and the view rotation
// pitched by "1st Person Angle"; with "--print-orientation" a line of the
// race time, the eye and the body's x and z axes on standard output.
void camera_onboard_view(const Bike *bike, float eye[3], float R[9]);
// The rider view of the watched slot: the camera moves with the rider body
// and the scene is drawn with that rider seen from its seat.
void camera_render_onboard(const Bike *bike, int slot);

// ---- The chase camera ----

// The chase camera's horizontal direction from the bike's heading (x, z)
// and its frame's horizontal velocity: below 10 ft/s the heading, turning
// toward the velocity until 30 ft/s, then the velocity; a rigid camera keeps
// the heading. Not normalised.
void camera_chase_blend(const float heading[2], const float velocity[2], int rigid,
                        float out[2]);
// The chase eye and rotation for the watched slot's bike; local: the player
// drives it (a fixed distance, the heading blend), else the spectator chase
// camera. A bike pointing straight up or down keeps the last good direction.
void camera_chase_view(const Bike *bike, int local, float eye[3], float R[9]);
// Draws the chase view; the camera's velocity is 0 while the scene is drawn
// and the bike frame's afterwards (the engine sound's listener).
void camera_render_chase(const Bike *bike, int local);
// One step of the spectator controls (the frame loop's control vector):
// steer turns, throttle and front brake move in and out, shift moves up.
void camera_chase_controls(const float controls[]);

// ---- The trackside camera ----

// One step: aimed at the watched bike while Sit/Dab is held (with no rate
// feed-forward while paused), else turned by steer and shift; throttle and
// front brake drive it along its view; kept 2 ft above the ground.
void camera_trackside_step(const float controls[], const Bike *watched, int paused);
// Draws the trackside view (no rider seen from inside).
void camera_render_trackside();
// Race set-up: 5 ft above the bike's frame.
void camera_trackside_place(const Bike *watched);
// The console's aim: yaw and pitch in radians, the turning stopped. A value
// that is not finite is refused (0, nothing changed).
int camera_trackside_aim(float yaw, float pitch);
