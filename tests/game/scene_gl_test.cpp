// The 3D view drawn under Xvfb on the default track, read back: the sky
// box's faces where they belong and "--fugly" without them, a lens flare
// shown only on a bright sun and with "Enable Lens Flares", the track's own
// sun flare along its line toward the sun and nothing looking away, the
// camera modes cycled by Tab with the HUD gauges where they belong, and the
// HUD's texts at a race start and in a time trial.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assets/camera.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "game/app.h"
#include "game/camera.h"
#include "game/cmdline.h"
#include "game/frame.h"
#include "game/hud.h"
#include "game/race_setup.h"
#include "game/scene.h"
#include "game/widget/option.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "tests/support/gl_text.h"
#include "tests/support/race_fixture.h"

namespace {

constexpr int W = 320, H = 240;
constexpr float PI = (float)M_PI;

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << (int)c.r << ", " << (int)c.g << ", " << (int)c.b << ")";
}

// A texture of 2 x 2 texels (rows top first), sampled nearest.
unsigned texture_2x2(const Rgb texels[4])
{
    unsigned t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    return t;
}

Rgb pixel(int x, int y)
{
    Rgb c;
    gl_test_read_rgb(x, y, 1, 1, &c.r);
    return c;
}

class SceneView : public testing::Test {
protected:
    static inline DataDirs *dirs;
    static inline bool ready;

    static void SetUpTestSuite()
    {
        if (!gl_text_window(W, H, 0, 0, 0))
            return;
        if (g_gl_has_fragment_shader)
            shader_init();
        dirs = race_open_generated_data();
        font_load_all();
        config_apply_stability(100);
        g_tex_tach = tex_load("!@tach.png");
        g_tex_shifter = tex_load("!@shifter.png");
        g_tex_pitboard = tex_load("!@pitboard.png");
        ready = true;
    }
    static void TearDownTestSuite()
    {
        if (!ready)
            return;
        shader_use(SHADER_FIXED);
        race_close_generated_data(dirs);
    }
    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "no display";
        ui_set_screen_size(W, H);
        g_flat_shading = 0;
        g_hidden_hud = 0;
        ui_choice_set_by_name(&g_opt_lens_flare, "Yes");
    }
    void TearDown() override { g_flat_shading = 0; }

    // A race of robots in slots 0 and 1 and the player in slot 2 (NULL: a
    // time trial), standing at its tick 0.
    static void start(bool time_trial)
    {
        int grid[RACE_SLOTS] = {};
        grid[0] = grid[1] = GRID_ROBOT;
        grid[2] = GRID_HUMAN;
        ASSERT_TRUE(race_setup(time_trial ? nullptr : grid, 0, 0, 0, 5, 0));
    }
    // The scene from above the middle of the track.
    static void view_from_above(float yaw, float pitch)
    {
        float c = g_terrain->size * 0.5f;
        const float eye[3] = {c, terrain_height(g_terrain, c, c) + 300, c};
        float R[9];
        camera_yaw_pitch_rotation(yaw, pitch, R);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_render(eye, R, -1);
    }
};

// Each face in its own colours, one per quadrant: the face looked at fills
// the view, its top row above, its first column on the left as seen from
// inside; the up face's top row meets the north face.
TEST_F(SceneView, SkyFacesLieInTheirDirections)
{
    start(false);
    ui_choice_set_by_name(&g_opt_lens_flare, "No");
    unsigned saved[5], faces[5];
    Rgb colours[5][4];
    for (int f = 0; f < 5; f++) {
        for (int q = 0; q < 4; q++)
            colours[f][q] = {(unsigned char)(40 + 40 * f), (unsigned char)(30 + 60 * q),
                             (unsigned char)(200 - 30 * f - 10 * q)};
        faces[f] = texture_2x2(colours[f]);
        saved[f] = g_lighting.sky_textures[f];
        g_lighting.sky_textures[f] = faces[f];
    }
    // Facing north, east, south and west, looking up a little: the upper
    // quadrants, first column on the left.
    const struct {
        const char *name;
        float yaw;
        int face;
    } sides[] = {{"north", PI, 0}, {"east", PI / 2, 1}, {"south", 0, 2}, {"west", -PI / 2, 3}};
    for (const auto &s : sides) {
        view_from_above(s.yaw, 25 * PI / 180);
        EXPECT_EQ(pixel(W / 4, H / 2), colours[s.face][0]) << s.name;
        EXPECT_EQ(pixel(3 * W / 4, H / 2), colours[s.face][1]) << s.name;
    }
    // Straight up, with north at the bottom of the view and east on the
    // right: the top row toward the north face.
    view_from_above(PI, PI / 2);
    EXPECT_EQ(pixel(W / 4, H / 4), colours[4][0]) << "north-west";
    EXPECT_EQ(pixel(3 * W / 4, H / 4), colours[4][1]) << "north-east";
    EXPECT_EQ(pixel(W / 4, 3 * H / 4), colours[4][2]) << "south-west";
    EXPECT_EQ(pixel(3 * W / 4, 3 * H / 4), colours[4][3]) << "south-east";
    // The ground below covers the sky.
    view_from_above(PI, -60 * PI / 180);
    Rgb below = pixel(W / 2, H / 2);
    for (const Rgb &c : colours[0])
        EXPECT_FALSE(below == c) << "ground, not sky: " << below;

    // "--fugly": no sky box, the frame cleared to the clear colour.
    g_flat_shading = 1;
    glClearColor(1, 0, 1, 1);
    view_from_above(PI, 25 * PI / 180);
    EXPECT_EQ(pixel(W / 4, H / 2), (Rgb{255, 0, 255}));
    EXPECT_EQ(pixel(3 * W / 4, 3 * H / 4), (Rgb{255, 0, 255}));
    glClearColor(0, 0, 0, 1);
    g_flat_shading = 0;

    for (int f = 0; f < 5; f++)
        g_lighting.sky_textures[f] = saved[f];
    glDeleteTextures(5, faces);
}

// A directional flare whose sun stands in the white quadrant of the north
// face and whose one red element is mirrored through the view's centre onto
// the blue one.
TEST_F(SceneView, LensFlareShowsOnABrightSunWhenEnabled)
{
    start(false);
    const Rgb blue = {40, 60, 160}, white = {255, 255, 255};
    const Rgb quadrants[4] = {blue, white, blue, blue};
    unsigned sky = texture_2x2(quadrants), saved[5];
    for (int f = 0; f < 5; f++) {
        saved[f] = g_lighting.sky_textures[f];
        g_lighting.sky_textures[f] = sky;
    }
    const Rgb one[4] = {white, white, white, white};
    unsigned spot = texture_2x2(one);

    // Looking north 25 degrees up; the sun 0.4 right and 0.1 up of the view
    // centre at distance 1.
    float R[9];
    camera_yaw_pitch_rotation(PI, 25 * PI / 180, R);
    const float in_view[3] = {0.4f, 0.1f, -1};
    Flare f = {};
    for (int i = 0; i < 3; i++)
        f.where[i] = R[3 * i] * in_view[0] + R[3 * i + 1] * in_view[1] + R[3 * i + 2] * in_view[2];
    f.is_vector = 1;
    f.element_count = 1;
    f.element_place[0][0] = 0, f.element_place[0][1] = -1; // at -s
    f.element_color[0][0] = 1;
    f.element_size[0] = 0.05f;
    f.element_texture[0] = spot;
    // In place of the track's own flares.
    std::vector<Flare> track_flares((const Flare *)g_flares.items,
                                    (const Flare *)g_flares.items + g_flares.count);
    g_flares.count = 0;
    mem_array_push(&g_flares, &f);
    const Flare *shown = (const Flare *)mem_array_at(&g_flares, 0);

    // The element's pixel: view (-0.4, -0.1) at distance 1.
    auto element = [] {
        int x = (int)std::lround((-0.4f + g_view_half_width) / (2 * g_view_half_width) * W);
        int y = (int)std::lround((-0.1f + g_view_half_height) / (2 * g_view_half_height) * H);
        return pixel(x, y);
    };
    ui_choice_set_by_name(&g_opt_lens_flare, "No");
    view_from_above(PI, 25 * PI / 180);
    EXPECT_EQ(element(), blue) << "flares off";
    ui_choice_set_by_name(&g_opt_lens_flare, "Yes");
    view_from_above(PI, 25 * PI / 180);
    EXPECT_NEAR(shown->visibility, 1, 1e-6);
    Rgb on = element();
    EXPECT_EQ(on.r, 255) << on;
    EXPECT_EQ(on.g, blue.g) << on;
    EXPECT_EQ(on.b, blue.b) << on;

    // The sun on the blue quadrant is not bright: no flare.
    const Rgb dark[4] = {blue, blue, blue, blue};
    unsigned dull = texture_2x2(dark);
    g_lighting.sky_textures[0] = dull;
    view_from_above(PI, 25 * PI / 180);
    EXPECT_EQ(shown->visibility, 0);
    EXPECT_EQ(element(), blue);

    g_flares.count = 0;
    for (const Flare &kept : track_flares)
        mem_array_push(&g_flares, &kept);
    for (int i = 0; i < 5; i++)
        g_lighting.sky_textures[i] = saved[i];
    unsigned made[3] = {sky, spot, dull};
    glDeleteTextures(3, made);
}

// The whole frame, bottom row first.
std::vector<unsigned char> frame_rgb()
{
    std::vector<unsigned char> rgb((size_t)W * H * 3);
    gl_test_read_rgb(0, 0, W, H, rgb.data());
    return rgb;
}

// The default track's sun flare: it loads with its sprites and without a
// word on the message line; looking toward the sun its elements brighten the
// sky along the line from the sun through the view's centre, and looking
// away it draws nothing.
TEST_F(SceneView, DefaultTrackSunFlareShowsTowardTheSunOnly)
{
    start(false);
    int said = g_msg_next;
    lighting_load("@rabbithill/lighting");
    EXPECT_EQ(g_msg_next, said) << g_msg_lines[said];
    ASSERT_EQ(g_flares.count, 1);
    const Flare *sun = (const Flare *)mem_array_at(&g_flares, 0);
    EXPECT_EQ(sun->is_vector, 1);
    EXPECT_GE(sun->element_count, 5);
    for (int e = 0; e < sun->element_count; e++)
        EXPECT_NE(sun->element_texture[e], 0u) << "element " << e;

    // The sun a little above and beside the view's centre.
    const float *n = g_lighting.sun_vector;
    float yaw = std::atan2(n[0], n[2]), pitch = std::asin(n[1]);
    float c = g_terrain->size * 0.5f;
    const float eye[3] = {c, terrain_height(g_terrain, c, c) + 300, c};
    float R[9];
    auto frame = [&](bool flares) {
        ui_choice_set_by_name(&g_opt_lens_flare, flares ? "Yes" : "No");
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_render(eye, R, -1);
        return frame_rgb();
    };
    camera_yaw_pitch_rotation(yaw + 0.7f, pitch - 0.4f, R);
    std::vector<unsigned char> off = frame(false), on = frame(true);
    EXPECT_NEAR(sun->visibility, 1, 1e-6) << "the sun well inside the view";
    float v[3], s[2];
    ASSERT_TRUE(scene_flare_screen(sun, eye, R, g_view_half_width, g_view_half_height, v, s));
    int checked = 0;
    for (int e = 0; e < sun->element_count; e++) {
        // Along the line: no element is placed across it. Each element's
        // square, in pixels, brighter on the whole.
        float k = sun->element_place[e][1], size = sun->element_size[e];
        auto px = [&](float u, float half, int n) {
            return (int)std::lround((u + half) / (2 * half) * n);
        };
        float wh = g_view_half_width, hh = g_view_half_height;
        int x0 = std::max(px(k * s[0] - size, wh, W), 0), x1 = std::min(px(k * s[0] + size, wh, W), W);
        int y0 = std::max(px(k * s[1] - size, hh, H), 0), y1 = std::min(px(k * s[1] + size, hh, H), H);
        if (x0 >= x1 || y0 >= y1)
            continue;
        long gain = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int ch = 0; ch < 3; ch++) {
                    size_t i = ((size_t)y * W + x) * 3 + ch;
                    gain += on[i] - off[i];
                }
        EXPECT_GT(gain, 3L * (x1 - x0) * (y1 - y0)) << "element " << e;
        checked++;
    }
    EXPECT_GE(checked, 4);

    // Toward the horizon with the sun behind: the frame is the same either way.
    camera_yaw_pitch_rotation(yaw + PI, 0.1f, R);
    off = frame(false);
    on = frame(true);
    EXPECT_EQ(sun->visibility, 0);
    EXPECT_TRUE(on == off);
}

// The HUD texts a frame of the camera mode shows, and its pixels.
struct ModeFrame {
    std::vector<GlTextRun> texts;
    std::vector<unsigned char> rgb;
};

// The scene itself is drawn for real while its texts are gathered: fed
// back, the ground alone would overflow any buffer.
void scene_outside_feedback(SceneStage stage)
{
    if (stage == SCENE_STAGE_BEGIN)
        glRenderMode(GL_RENDER);
    else if (stage == SCENE_STAGE_END)
        glRenderMode(GL_FEEDBACK);
}

ModeFrame draw_mode(FrameState *f)
{
    ModeFrame m;
    scene_set_stage_hook(scene_outside_feedback);
    m.texts = gl_text_runs([f] { frame_draw_view(f, W, H); });
    scene_set_stage_hook(nullptr);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    frame_draw_view(f, W, H);
    m.rgb.resize(W * H * 3);
    gl_test_read_rgb(0, 0, W, H, m.rgb.data());
    return m;
}

float distance_to(const float p[3], dBodyID body)
{
    const dReal *q = dBodyGetPosition(body);
    return std::hypot(p[0] - (float)q[0], p[1] - (float)q[1], p[2] - (float)q[2]);
}

TEST_F(SceneView, TabCyclesTheCameraModesWithTheGaugesInTheRiderAndChaseViews)
{
    start(false);
    // Watching a robot: every mode is open to it.
    frame_watch_slot(0);
    Bike *b = g_race.riders[0];
    FrameState f = {};
    f.camera = CAMERA_RIDER;
    const struct {
        CameraMode mode;
        bool gauges;
    } cycle[] = {{CAMERA_RIDER, true},
                 {CAMERA_CHASE, true},
                 {CAMERA_TRACKSIDE, false},
                 {CAMERA_RIDER, true}};
    std::vector<unsigned char> before;
    for (const auto &c : cycle) {
        ModeFrame m = draw_mode(&f);
        EXPECT_EQ(f.camera, c.mode);
        EXPECT_EQ(gl_text_find(m.texts, "L1 P1") != nullptr, c.gauges)
            << c.mode << "\n" << gl_text_dump(m.texts);
        EXPECT_NE(m.rgb, before) << "mode " << c.mode << " draws a picture of its own";
        before = m.rgb;
        switch (c.mode) {
        case CAMERA_RIDER:
            EXPECT_LT(distance_to(g_camera.position, b->bodies[BODY_RIDER]), 2);
            break;
        case CAMERA_CHASE:
            EXPECT_NEAR(distance_to(g_camera.position, b->bodies[BODY_FRAME]), 11.5f, 1.5f);
            break;
        default:
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(g_camera.position[i], g_trackside_camera.position[i]);
        }
        frame_switch_camera(&f);
    }

    // The player's own rider has no trackside view: Tab from the chase view
    // comes back to the saddle.
    frame_watch_slot(2);
    f.camera = CAMERA_CHASE;
    frame_switch_camera(&f);
    draw_mode(&f);
    EXPECT_EQ(f.camera, CAMERA_RIDER);
    // The hidden HUD shows no gauges.
    g_hidden_hud = 1;
    ModeFrame hidden = draw_mode(&f);
    EXPECT_TRUE(hidden.texts.empty()) << gl_text_dump(hidden.texts);
}

TEST_F(SceneView, HudAtARaceStartAndInATimeTrial)
{
    start(false);
    FrameState f = {};
    f.camera = CAMERA_RIDER;
    ASSERT_EQ(g_watched_slot, 2);
    const std::string number = bike_get_number(g_race.riders[2]);
    ModeFrame m = draw_mode(&f);
    for (const std::string &text : {std::string("L1 P3"), std::string("Rabbit Hill"),
                                    std::string("5 laps"), number})
        EXPECT_TRUE(gl_text_find(m.texts, text)) << text << "\n" << gl_text_dump(m.texts);
    // The banner goes after three seconds.
    while (g_race.tick < 3 * 128)
        race_advance_tick();
    m = draw_mode(&f);
    EXPECT_FALSE(gl_text_find(m.texts, "5 laps")) << gl_text_dump(m.texts);
    EXPECT_TRUE(gl_text_find(m.texts, "L1 P3"));

    // The frame rate of the slowest frame since the last overlay, once there
    // is one.
    g_draw_fps = 1;
    frame_reset_advance_range();
    for (const GlTextRun &r : draw_mode(&f).texts)
        EXPECT_NE(r.text.rfind("FPS", 0), 0u) << "no advance yet: " << r.text;
    g_frame_advance_min = 0.01, g_frame_advance_max = 0.04;
    EXPECT_TRUE(gl_text_find(draw_mode(&f).texts, "FPS - 25"));
    EXPECT_EQ(g_frame_advance_max, 0) << "started again";
    g_draw_fps = 0;

    // Alone in a time trial: the place without the lap, and no gap.
    start(true);
    m = draw_mode(&f);
    EXPECT_TRUE(gl_text_find(m.texts, "P1")) << gl_text_dump(m.texts);
    for (const GlTextRun &r : m.texts) {
        EXPECT_EQ(r.text.find("L1"), std::string::npos) << r.text;
        EXPECT_NE(r.text[0], '+') << r.text;
    }

    // A frame of no area draws nothing.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    for (auto [w, h] : {std::pair{0, H}, {W, 0}}) {
        frame_draw_view(&f, w, h);
        EXPECT_EQ(pixel(W / 2, H / 2), (Rgb{0, 255, 0})) << w << " x " << h;
    }
}

} // namespace
