// The 3D view of the race: the projection, then one scene in a fixed order
// (sky, ground, riders, statues, billboards in depth order, fading ghosts,
// the robot lines at "--super-debug", lens flares), and the flaggers' boards
// and the course hazard flags brought up to date before it is drawn. Every
// camera mode ends in scene_render; the cameras themselves are game/camera.h.
#pragma once
#include <cstdint>

struct Billboard;
struct Flare;

// The view's half extents at distance 1 in front of the eye, set by
// scene_set_projection; 2D overlays placed in 3D (the HUD, the flares, the
// editor) lay out with them.
extern float g_view_half_width, g_view_half_height;

// Near and far planes, in feet.
constexpr float SCENE_NEAR = 0.25f;
constexpr float SCENE_FAR = 5000.0f;
// Half size of the sky box around the eye, in feet.
constexpr float SCENE_SKY_HALF = 2886.0f;
// Batching looks at most this far ahead ("billboard_optimize_lookahead").
constexpr int SCENE_LOOKAHEAD_MAX = 64;

// This frame's drawing counters of the scene's own work (the HUD's render
// statistics); scene_render resets them with the other modules' counters.
extern int g_scene_billboards_drawn;
extern int g_scene_texture_switches;

// ---- Projection ----

// The half extents for a w x h picture: "fov" degrees is the horizontal angle
// of a 4:3 picture, and a wider picture keeps the height of that one. 0 (and
// nothing stored) for a picture without width or height.
int scene_projection_extents(int width, int height, float fov_degrees, float *half_width,
                             float *half_height);
// Viewport, g_view_half_width/height and the frustum from "fov"; the
// modelview reset. 0 and nothing set for a picture without area.
int scene_set_projection(int width, int height);
// A depth buffer value as linear depth 0..1 between the near and far planes.
float scene_depth_to_distance(float depth);

// ---- The scene ----

// Draws the scene from eye with rotation R (row-major; its columns the
// view's x, y, z axes in world coordinates, looking along -z); watched is
// the rider seen from its own seat, -1 when none. Also remembers the camera
// in g_camera (position and rotation) and feeds the ground its camera.
// Nothing without a GL context or with a frame of no area.
void scene_render(const float eye[3], const float R[9], int watched);
// The last step of scene_render: the lens flares that can see the sun.
void scene_draw_lens_flares(const float eye[3], const float R[9]);

// The flaggers' boards (the start flagger's walk and board, the finish
// flagger's lap card) and the hazard flags: the checkpoint a fallen rider
// passes next carries the flag, and a course flagger watching it shows its
// warning. Each board change restarts the board's animation.
void scene_update_flaggers();

// ---- Pieces of the scene, for the drawing and its tests ----

// The opacity of a ghost or demo rider d ft from the player's bike with a
// "Ghost Fade Distance" of D: 0 up to D/2, 1 from D on; always 1 for D <= 0.
float scene_ghost_fade(float distance, float fade_distance);

// A billboard's depth key from its distance along the view axis, clamped to
// the unsigned range (NaN counts as the farthest key of all, never drawn).
uint32_t scene_depth_key(float along);
// Keys the shown billboards of the list (texture and tint alpha not 0; the
// first BILLBOARD_ROOST_COUNT keyed by their far edge) along axis (R's third
// column) and writes into order those in front of the eye, farthest first,
// by a stable radix sort of the keys (scratch: as long as order). Returns
// their number.
int scene_sort_billboards(Billboard *billboards, int count, const float axis[3],
                          const float eye[3], int *order, int *scratch);
// The camera's horizontal side direction for the billboards: (R[2][2], 0,
// -R[0][2]) normalised, the view's own x axis flattened when looking straight
// up or down.
void scene_billboard_side(const float R[9], float side[3]);
// 1 when billboard b stands in front of a as the eye sees them in x/z.
int scene_billboards_overlap(const Billboard *a, const Billboard *b, const float side[3],
                             const float eye[3]);
// The texture batching over the ordered list: each entry's next use of its
// texture within lookahead - 1 entries moves up behind it unless a billboard
// between overlaps it. lookahead is held to 0..SCENE_LOOKAHEAD_MAX; 1 or
// less changes nothing.
void scene_batch_billboards(const Billboard *billboards, int *order, int n, int lookahead,
                            const float side[3], const float eye[3]);

// A flare's place in the view: v = R^T (point - eye), or R^T direction. 0
// when it lies outside the view's four side planes; else 1 with the screen
// position at distance 1.
int scene_flare_screen(const Flare *flare, const float eye[3], const float R[9], float half_width,
                       float half_height, float out_v[3], float out_screen[2]);
// The fade toward the picture's edges: 0 at an edge, 1 from min(half
// extents)/32 inside it on.
float scene_flare_edge_fade(const float screen[2], float half_width, float half_height);
// Reads the frame at pixel (x, y) from the bottom left: its RGB colour, and
// its depth when depth is not NULL; 0 when it cannot.
using ScenePixelRead = int (*)(int x, int y, unsigned char rgb[3], float *depth);
// A flare's visibility 0..1 in a width x height frame: in view, on a
// near-white pixel, not behind what the depth buffer holds there, faded at
// the edges.
float scene_flare_visibility(const Flare *flare, const float eye[3], const float R[9], int width,
                             int height, float half_width, float half_height,
                             ScenePixelRead read);

// ---- Stages, for the drawing benchmark ----

enum SceneStage {
    SCENE_STAGE_BEGIN,          // before anything is drawn
    SCENE_STAGE_GROUND_COMPOSE, // ground_update done
    SCENE_STAGE_TERRAIN,        // sky and ground mesh drawn
    SCENE_STAGE_RIDERS,         // the riders drawn now
    SCENE_STAGE_STATUES,
    SCENE_STAGE_BILLBOARDS,
    SCENE_STAGE_END,            // faded riders, lines and flares drawn
};
// Called at each stage boundary of scene_render (NULL: none).
using SceneStageHook = void (*)(SceneStage stage);
void scene_set_stage_hook(SceneStageHook hook);
