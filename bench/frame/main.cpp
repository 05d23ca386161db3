// frame: the drawing cost of one frame of "rabbithill" at 800 x 600 seen from
// the chase camera behind a pack of 1, 10 and 40 riders following the
// course, with the HUD; the mean and worst frame time and the share of each
// stage of the drawing (ground composition, sky and terrain mesh, riders,
// statues, billboards, the rest of the scene, HUD).
//
//     frame [data folder [frames]]     (needs a display: xvfb-run)
//
// The riders ride on four simulation steps between frames (not timed), after
// two frames that compose the ground around the camera (not counted); each
// stage ends with glFinish so that a software renderer's work lands in the
// stage that asked for it.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <time.h>
#include <vector>

#include "assets/camera.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/path.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "bench/bench_home.h"
#include "game/app.h"
#include "game/bike_setup.h"
#include "game/config.h"
#include "game/frame.h"
#include "game/race.h"
#include "game/scene.h"
#include "game/track.h"
#include "game/widget/ui.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/roost.h"
#include "sim/world.h"
#include "terrain/terrain.h"
#include "tests/support/course_rider.h"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
constexpr int ACROSS = 5;          // riders side by side in a row of the pack
constexpr float SPACING = 4.0f;    // ft between neighbours in a row
constexpr float ROW_GAP = 9.0f;    // ft between rows
constexpr int TICKS_PER_FRAME = 4; // about 32 frames a second of riding
constexpr int SETTLE_TICKS = 128;
constexpr int WARM_FRAMES = 2;

// The timed parts of a frame, in the drawing's order.
enum Part { COMPOSE, TERRAIN, RIDERS, STATUES, BILLBOARDS, REST, HUD, PARTS };
const char *const PART_NAMES[PARTS] = {"ground compose", "sky + terrain mesh", "riders",
                                       "statues",        "billboards",         "flares etc.",
                                       "HUD"};

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double s_mark;
double s_part[PARTS];

// The time since the last mark goes to the part a stage boundary closes.
void close_part(int part)
{
    glFinish();
    double t = now_ms();
    if (part >= 0)
        s_part[part] += t - s_mark;
    s_mark = t;
}

void stage_hook(SceneStage stage)
{
    switch (stage) {
    case SCENE_STAGE_BEGIN:
        close_part(-1); // the clear and the projection count toward no stage
        break;
    case SCENE_STAGE_GROUND_COMPOSE:
        close_part(COMPOSE);
        break;
    case SCENE_STAGE_TERRAIN:
        close_part(TERRAIN);
        break;
    case SCENE_STAGE_RIDERS:
        close_part(RIDERS);
        break;
    case SCENE_STAGE_STATUES:
        close_part(STATUES);
        break;
    case SCENE_STAGE_BILLBOARDS:
        close_part(BILLBOARDS);
        break;
    case SCENE_STAGE_END:
        close_part(REST);
        break;
    }
}

// One simulation step of the pack, in the tick's order (no robots, no race
// rules): inputs, collisions, the world step, the bikes' steps, roost.
void ride(std::vector<CourseRider> &riders, const CourseLine &line)
{
    for (CourseRider &r : riders)
        r.drive(line);
    for (CourseRider &r : riders)
        statue_collide_bike(r.bike);
    for (size_t i = 0; i < riders.size(); i++)
        for (size_t j = i + 1; j < riders.size(); j++)
            bike_collide_bikes(riders[i].bike, riders[j].bike, 0);
    dWorldStep(g_world, SIM_STEP);
    dJointGroupEmpty(g_contact_group);
    for (CourseRider &r : riders) {
        bike_step(r.bike, 1);
        bike_roost(r.bike, 1);
    }
    roost_step();
    world_set_clock(g_sim_clock.tick + 1, g_sim_clock.start_tick, g_sim_clock.ready_tick);
    race_advance_tick();
}

// Riders whose frame lies inside the view of g_camera.
int riders_in_view()
{
    int n = 0;
    for (const Bike *b : g_race.riders) {
        if (!b)
            continue;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        float d[3] = {(float)p[0] - g_camera.position[0], (float)p[1] - g_camera.position[1],
                      (float)p[2] - g_camera.position[2]};
        const float *R = g_camera.rotation;
        float x = R[0] * d[0] + R[3] * d[1] + R[6] * d[2];
        float y = R[1] * d[0] + R[4] * d[1] + R[7] * d[2];
        float z = R[2] * d[0] + R[5] * d[1] + R[8] * d[2];
        n += z < 0 && std::fabs(x) <= -z * g_view_half_width && std::fabs(y) <= -z * g_view_half_height;
    }
    return n;
}

struct Figures {
    double mean = 0, worst = 0;
    double part[PARTS] = {};
    double in_view = 0;
};

Figures run_case(KoraWindow *window, int bikes, int frames, const CourseLine &line)
{
    // The pack: the watched rider at its back, the rows ahead of it.
    std::vector<CourseRider> riders;
    double s0 = line.total * 0.05;
    for (int i = 0; i < bikes; i++) {
        int row = (i + ACROSS - 1) / ACROSS, place = i == 0 ? 0 : (i - 1) % ACROSS;
        float pos[3], dir[3];
        double s = s0 + row * ROW_GAP;
        line.at(s, pos, dir);
        float offset = i == 0 ? 0 : (place - (ACROSS - 1) / 2.0f) * SPACING;
        pos[0] += -dir[2] * offset;
        pos[2] += dir[0] * offset;
        char number[16];
        snprintf(number, sizeof number, "%d", i + 1);
        Bike *b = bike_create("kx250f(2009)", i, number, nullptr, nullptr, nullptr, nullptr);
        bike_apply_settings(b);
        course_place_bike(b, pos, dir);
        race_set_rider(i, b, i == 0 ? DRIVER_LOCAL : DRIVER_ROBOT);
        riders.push_back({b, s});
    }
    frame_watch_slot(0);
    race_set_format(0, 5, 0);
    race_set_tick(0);
    world_set_clock(0, 0, 0);
    roost_reset();
    for (int t = 0; t < SETTLE_TICKS; t++)
        ride(riders, line);

    FrameState f = {};
    f.camera = CAMERA_CHASE;
    Figures out;
    // The first frames compose the whole ground around the camera: start-up
    // work, not a frame of the race.
    for (int i = 0; i < WARM_FRAMES + frames; i++) {
        if (i == WARM_FRAMES) {
            for (double &p : s_part)
                p = 0;
            out = Figures{};
        }
        if (!kora_gl_begin_frame(window))
            break;
        double start = now_ms();
        s_mark = start;
        ui_set_screen_size(WIDTH, HEIGHT);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        frame_draw_view(&f, WIDTH, HEIGHT);
        close_part(HUD);
        double took = now_ms() - start;
        kora_gl_end_frame(window);
        out.mean += took;
        out.worst = took > out.worst ? took : out.worst;
        out.in_view += riders_in_view();
        for (int t = 0; t < TICKS_PER_FRAME; t++)
            ride(riders, line);
    }
    double total = 0;
    for (double p : s_part)
        total += p;
    for (int p = 0; p < PARTS; p++)
        out.part[p] = total > 0 ? 100 * s_part[p] / total : 0;
    out.mean /= frames;
    out.in_view /= frames;
    race_free_all_riders();
    return out;
}

KoraWindow *open_game_window()
{
    KoraWindow *window = kora_gl_open_window("Vendril frame", WIDTH, HEIGHT, 24, 0, 24, 0, 0);
    if (!window || !kora_gl_begin_frame(window))
        return nullptr;
    glcaps_probe();
    glcaps_apply_settings(g_opt_use_shader.index, g_opt_ground_mipmaps.index);
    if (g_opt_use_shader.index && g_gl_has_fragment_shader)
        shader_init();
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    font_load_all();
    g_tex_tach = tex_load("!@tach.png");
    g_tex_shifter = tex_load("!@shifter.png");
    g_tex_pitboard = tex_load("!@pitboard.png");
    kora_gl_end_frame(window);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : VD_BENCH_DATA_DIR;
    int frames = argc > 2 ? atoi(argv[2]) : 200;
    if (frames < 1 || argc > 3) {
        fprintf(stderr, "usage: frame [data folder [frames]]\n");
        return 2;
    }
    std::string home = bench_home("frame", data);
    if (home.empty())
        return 1;
    bench_only_rabbithill();
    int status = 1;
    KoraWindow *window = nullptr;
    config_reset_defaults();
    config_apply_stability(100);
    if (!path_check_data_set()) {
        fprintf(stderr, "frame: no game data in %s\n", data);
    } else if (!(window = open_game_window())) {
        fprintf(stderr, "frame: no OpenGL window (run it under xvfb-run)\n");
    } else {
        g_window = window;
        g_track_dir = g_track_dirs[0];
        CourseLine line;
        if (!world_create() || !track_load()) {
            fprintf(stderr, "frame: the track did not load\n");
        } else if (line.load(), line.points.size() < 2 || !(line.total > 0)) {
            fprintf(stderr, "frame: the track has no course\n");
        } else {
            printf("frame on \"%s\" at %d x %d, chase camera, %d frames per case (%s)\n", g_track_dirs[0],
                   WIDTH, HEIGHT, frames, g_gl_renderer ? g_gl_renderer : "?");
            printf("%-6s %8s %9s %9s", "bikes", "in view", "mean ms", "worst ms");
            for (const char *name : PART_NAMES)
                printf(" | %s", name);
            printf("\n");
            scene_set_stage_hook(stage_hook);
            for (int bikes : {1, 10, 40}) {
                Figures r = run_case(window, bikes, frames, line);
                printf("%-6d %8.1f %9.2f %9.2f", bikes, r.in_view, r.mean, r.worst);
                for (int p = 0; p < PARTS; p++)
                    printf(" | %5.1f%%", r.part[p]);
                printf("\n");
            }
            scene_set_stage_hook(nullptr);
            status = 0;
            track_free();
        }
        world_destroy();
        g_window = nullptr;
        kora_gl_close_window(window);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return status;
}
