// Bikes and riders drawn under Xvfb with Mesa from the generated data: the
// chase and rider views through the shader and fixed paths with the GL
// state handed back, which parts each view leaves out, plates that read the
// right way round, the rider's lean-back, a fading ghost's chrome, the robot
// line marks, and runs drawn at two frame rates stepping exactly as a
// headless one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/file.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/mt.h"
#include "assets/shader.h"
#include "assets/tex.h"
#include "assets/vec3.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_draw.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/rider_pose.h"
#include "sim/roost.h"
#include "terrain/billboard.h"
#include "terrain/lighting.h"
#include "terrain/tile.h"
#include "tests/support/bike_fixture.h"
#include "tests/support/bike_view.h"
#include "tests/support/datadirs.h"
#include "tests/support/steady_bike.h"
#include "tests/support/tmpdir.h"

namespace {

// A rest-pose bike at the origin faces -z with its front wheel near z 1.1,
// its rear wheel near z 6 and the rider's hips near z 4.1.
const float BIKE_MIDDLE[3] = {0, 2.5f, 3.6f};

struct BikeDraw : ::testing::Test {
    DataDirs dirs{VD_TEST_DATA_DIR};
    SimWorld world;
    std::vector<Bike *> bikes;
    BikeTestView view;
    int has_shader = 0, verbose = g_verbose;

    void SetUp() override
    {
        if (!gl_test_window(view.width, view.height))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(world.ok);
        glcaps_probe();
        shader_init();
        has_shader = g_gl_has_fragment_shader;
        font_load_all();
        g_lighting.sky_env = tex_load("@sky-env.ppm");
        ASSERT_NE(g_lighting.sky_env, 0u);
    }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        g_gl_has_fragment_shader = has_shader;
        shader_use(SHADER_FIXED);
        bike_draw_set_fade(1);
        g_verbose = verbose;
    }
    Bike *make(const char *number = "7", const char *model = "crf250(2009)")
    {
        bikes.push_back(bike_create(model, 0, number, nullptr, nullptr, nullptr, nullptr));
        return bikes.back();
    }
    // One frame of the bike alone from the view.
    std::vector<unsigned char> frame(const Bike *b, int view_kind)
    {
        view.begin();
        bike_draw(b, view_kind, view.eye);
        return view.read();
    }
    int lit(const std::vector<unsigned char> &px, int x0 = 0, int y0 = 0, int x1 = 1 << 20,
            int y1 = 1 << 20)
    {
        return bike_view_count_lit(px, view.width, view.height, x0, y0, x1, y1);
    }
    // Lit pixels in a box of half size r around where a world point shows.
    int lit_at(const std::vector<unsigned char> &px, const float p[3], int r = 3)
    {
        int x, y;
        if (!view.project(p, &x, &y))
            return 0;
        return lit(px, x - r, y - r, x + r + 1, y + r + 1);
    }
    // The paths to run: the shader path when there is one, and the fixed one.
    std::vector<int> paths() const
    {
        if (has_shader)
            return {1, 0};
        return {0};
    }
    void use_path(int shaders) { g_gl_has_fragment_shader = shaders ? has_shader : 0; }
};

// What the GL state looks like to the next drawer.
struct GlState {
    GLboolean lighting, blend, texture[3];
    GLint active, blend_src, blend_dst;
    GLfloat modelview[16], color[4];
    int program;

    static GlState now()
    {
        GlState s;
        s.lighting = glIsEnabled(GL_LIGHTING);
        s.blend = glIsEnabled(GL_BLEND);
        for (int u = 0; u < 3; u++) {
            s.texture[u] = GL_FALSE;
            if (u < g_gl_texture_units && pglActiveTextureARB) {
                pglActiveTextureARB(GL_TEXTURE0_ARB + u);
                s.texture[u] = glIsEnabled(GL_TEXTURE_2D);
            }
        }
        if (pglActiveTextureARB)
            pglActiveTextureARB(GL_TEXTURE0_ARB);
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &s.active);
        glGetIntegerv(GL_BLEND_SRC, &s.blend_src);
        glGetIntegerv(GL_BLEND_DST, &s.blend_dst);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        glGetFloatv(GL_CURRENT_COLOR, s.color);
        s.program = g_shader_current;
        return s;
    }
    bool operator==(const GlState &o) const
    {
        return lighting == o.lighting && blend == o.blend &&
               memcmp(texture, o.texture, sizeof texture) == 0 && active == o.active &&
               blend_src == o.blend_src && blend_dst == o.blend_dst &&
               memcmp(modelview, o.modelview, sizeof modelview) == 0 &&
               memcmp(color, o.color, sizeof color) == 0 && program == o.program;
    }
};

// The chase view and the rider's own eyes, with and without shaders: the
// bike shows, the first-person body adds its arms and legs to the view from
// the seat, and the caller's GL state comes back as it was.
TEST_F(BikeDraw, ChaseAndRiderViewsDrawWithShadersOnAndOffAndHandTheStateBack)
{
    Bike *b = make();
    float eye[3];
    const float seat_eye[3] = {0, 0.5f, -0.4f}; // the rider view's eye on the rider body
    bike_body_point(b->bodies[BODY_RIDER], seat_eye, eye);
    const float ahead[3] = {eye[0], eye[1] - 1.6f, eye[2] - 3};
    const float chase_from[3] = {4, 6, 14};
    for (int shaders : paths()) {
        use_path(shaders);
        view.look(chase_from, BIKE_MIDDLE);
        int chase = lit(frame(b, BIKE_VIEW_OUTSIDE));
        EXPECT_GT(chase, view.width * view.height / 20) << "chase, shaders " << shaders;

        view.half_width = 1.43f; // the game's 110 degree field of view
        view.look(eye, ahead);
        int eyes = lit(frame(b, BIKE_VIEW_EYES));
        int first_person = lit(frame(b, BIKE_VIEW_FIRST_PERSON));
        EXPECT_GT(eyes, view.width * view.height / 20) << "bars and wheel, shaders " << shaders;
        EXPECT_GT(first_person, eyes + view.width * view.height / 50)
            << "arms and legs, shaders " << shaders;
        view.half_width = 0.6f;

        // A caller's state that is nothing like the drawing's own.
        view.begin();
        glEnable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_TEXTURE_2D);
        glColor4f(0.25f, 0.5f, 0.75f, 1);
        if (shaders)
            shader_use(SHADER_ENV);
        GlState before = GlState::now();
        for (int v : {BIKE_VIEW_OUTSIDE, BIKE_VIEW_EYES, BIKE_VIEW_FIRST_PERSON}) {
            bike_draw(b, v, view.eye);
            EXPECT_TRUE(GlState::now() == before) << "view " << v << ", shaders " << shaders;
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        shader_use(SHADER_FIXED);
    }
}

// Where the helmet and the middle of the rider's back show, in the world:
// the back between the hips and shoulders, a little out from the spine.
void rider_marks(const Bike *b, float head[3], float chest[3])
{
    const BikeModel *m = &b->model;
    const float helmet[3] = {0, m->head_point[1] + 0.4f, m->head_point[2]};
    float spine[2] = {m->left_shoulder[1] - m->left_hip[1], m->left_shoulder[2] - m->left_hip[2]};
    float len = std::hypot(spine[0], spine[1]);
    const float back[3] = {0, (m->left_shoulder[1] + m->left_hip[1]) / 2 - 0.25f * spine[1] / len,
                           (m->left_shoulder[2] + m->left_hip[2]) / 2 + 0.25f * spine[0] / len};
    bike_body_point(b->bodies[BODY_RIDER], helmet, head);
    bike_body_point(b->bodies[BODY_RIDER], back, chest);
}

// Seen from the side: from the rider's own seat the rear wheel, swingarm,
// head and rider's upper body are left out, until the rider crashes; the
// first-person body has no upper body.
TEST_F(BikeDraw, ViewsFromTheSeatLeaveOutWhatTheRiderCannotSeeUntilACrash)
{
    Bike *b = make();
    const float side[3] = {11, 3, 3.6f};
    view.look(side, BIKE_MIDDLE);
    float head[3], chest[3];
    rider_marks(b, head, chest);
    // Behind and below the rear axle: tyre only.
    const float *axle = b->model.rear_wheel.pos;
    float reach = b->model.rear_wheel.torus_radius;
    const float tyre[3] = {axle[0], axle[1] - reach * 0.7f, axle[2] + reach * 0.7f};
    const struct {
        int view, crash_timer;
        bool rear, head, chest;
    } cases[] = {
        {BIKE_VIEW_OUTSIDE, 0, true, true, true},
        {BIKE_VIEW_EYES, 0, false, false, false},
        {BIKE_VIEW_FIRST_PERSON, 0, false, false, false},
        {BIKE_VIEW_EYES, 100, true, false, false},
        {BIKE_VIEW_FIRST_PERSON, 100, true, false, false},
        {BIKE_VIEW_OUTSIDE, 100, true, true, true},
    };
    for (int shaders : paths()) {
        use_path(shaders);
        for (const auto &c : cases) {
            b->crash_timer = c.crash_timer;
            std::vector<unsigned char> px = frame(b, c.view);
            EXPECT_EQ(lit_at(px, tyre) > 0, c.rear) << "view " << c.view << " crash " << c.crash_timer;
            EXPECT_EQ(lit_at(px, head) > 0, c.head) << "view " << c.view << " crash " << c.crash_timer;
            EXPECT_EQ(lit_at(px, chest) > 0, c.chest)
                << "view " << c.view << " crash " << c.crash_timer;
        }
    }
    b->crash_timer = 0;
    // Without a first-person body view 2 draws the rider's own.
    ASSERT_NE(b->rider_body_fp_model, nullptr);
    b->rider_body_fp_model = nullptr;
    EXPECT_GT(lit_at(frame(b, BIKE_VIEW_FIRST_PERSON), chest), 0);
}

// The pixels a plate's number covers: what differs between a bike with the
// number and one without.
struct TextMask {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    std::vector<std::pair<int, int>> pixels;
};

TextMask text_mask(const std::vector<unsigned char> &with, const std::vector<unsigned char> &without,
                   int w)
{
    TextMask m;
    for (size_t i = 0; i < with.size(); i += 3) {
        int d = std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                std::abs(with[i + 2] - without[i + 2]);
        if (d < 96)
            continue;
        int x = (int)(i / 3) % w, y = (int)(i / 3) / w;
        m.pixels.push_back({x, y});
        m.x0 = std::min(m.x0, x), m.x1 = std::max(m.x1, x);
        m.y0 = std::min(m.y0, y), m.y1 = std::max(m.y1, y);
    }
    return m;
}

// Every plate, seen from the side it faces, shows its 7 upright and not
// mirrored: the bar on top, the stem ending at the lower left.
TEST_F(BikeDraw, PlatesReadTheRightWayRoundFromWhereTheyFace)
{
    Bike *seven = make("7"), *blank = make("");
    float plate[3];
    const float plate_local[3] = {0, 0.25f, 0.31f}; // the rider plate on the back
    bike_body_point(seven->bodies[BODY_RIDER], plate_local, plate);
    const struct {
        const char *plate;
        float from[3], at[3];
    } cases[] = {
        {"front", {0, 3.2f, 0.8f}, {0, 3.2f, 1.93f}},
        {"right side", {1.25f, 2.7f, 4.95f}, {0, 2.7f, 4.95f}},
        {"left side", {-1.25f, 2.7f, 4.95f}, {0, 2.7f, 4.95f}},
        {"rider", {plate[0], plate[1], plate[2] + 1.2f}, {plate[0], plate[1], plate[2]}},
    };
    for (int shaders : paths()) {
        use_path(shaders);
        for (const auto &c : cases) {
            view.look(c.from, c.at);
            TextMask m = text_mask(frame(seven, BIKE_VIEW_OUTSIDE),
                                   frame(blank, BIKE_VIEW_OUTSIDE), view.width);
            ASSERT_GT(m.pixels.size(), 40u) << c.plate << ", shaders " << shaders;
            int h = m.y1 - m.y0 + 1;
            int top = 0, bottom = 0;
            double low_x = 0;
            int low = 0;
            for (auto [x, y] : m.pixels) {
                top += y > m.y1 - h / 4;
                bottom += y < m.y0 + h / 4;
                if (y < m.y0 + h / 2)
                    low_x += x, low++;
            }
            EXPECT_GT(top, 2 * bottom) << c.plate << ": upside down, shaders " << shaders;
            ASSERT_GT(low, 0) << c.plate;
            EXPECT_LT(low_x / low, (m.x0 + m.x1) / 2.0) << c.plate << ": mirrored, shaders "
                                                        << shaders;
        }
    }
}

// Shoulders close to the bars tilt the rider's upper body back about its
// left hip, in full at 0.25 ft or closer; at 1.25 ft or more not at all.
TEST_F(BikeDraw, RiderLeansBackNearTheBars)
{
    Bike *b = make();
    dBodyID rider = b->bodies[BODY_RIDER];
    const BikeModel *m = &b->model;
    const float shoulder_local[3] = {0, m->left_shoulder[1], m->left_shoulder[2]};
    const float grip_local[3] = {0, m->left_grip[1], m->left_grip[2]};
    float shoulder[3], grip[3], toward[3];
    bike_body_point(rider, shoulder_local, shoulder);
    bike_body_point(b->bodies[BODY_FORK_UPPER], grip_local, grip);
    vec3_sub(toward, grip, shoulder);
    float gap = vec3_length(toward);
    vec3_normalize(toward);
    const dReal *p0 = dBodyGetPosition(rider);
    const float home[3] = {(float)p0[0], (float)p0[1], (float)p0[2]};
    const struct {
        float distance, share;
    } cases[] = {{2, 0}, {1.25f, 0}, {0.75f, 0.5f}, {0.25f, 1}, {0.1f, 1}};
    for (const auto &c : cases) {
        // Move the rider so the shoulders stand c.distance from the bars.
        float move = gap - c.distance;
        dBodySetPosition(rider, home[0] + toward[0] * move, home[1] + toward[1] * move,
                         home[2] + toward[2] * move);
        float hip_before[3];
        bike_body_point(rider, m->left_hip, hip_before);
        RiderPlacement at;
        float k = bike_rider_lean_back(b, &at);
        const float *rot = at.rotation, *pos = at.position;
        EXPECT_NEAR(k, c.share, 1e-4) << c.distance;
        // The left hip stays; the up axis tips back by atan(0.375 k).
        float hip[3];
        for (int i = 0; i < 3; i++)
            hip[i] = pos[i] + rot[3 * i] * m->left_hip[0] + rot[3 * i + 1] * m->left_hip[1] +
                     rot[3 * i + 2] * m->left_hip[2];
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(hip[i], hip_before[i], 1e-4) << c.distance;
        EXPECT_NEAR(std::atan2(rot[7], rot[4]), std::atan(0.375f * c.share), 1e-4) << c.distance;
        // Still a rotation.
        float det = rot[0] * (rot[4] * rot[8] - rot[5] * rot[7]) -
                    rot[1] * (rot[3] * rot[8] - rot[5] * rot[6]) +
                    rot[2] * (rot[3] * rot[7] - rot[4] * rot[6]);
        EXPECT_NEAR(det, 1, 1e-5) << c.distance;
        // Drawing with the tilt leaves the body where it was.
        const dReal *before = dBodyGetRotation(rider);
        dMatrix3 saved;
        memcpy(saved, before, sizeof saved);
        view.look(std::array<float, 3>{9, 4, 4}.data(), BIKE_MIDDLE);
        frame(b, BIKE_VIEW_OUTSIDE);
        EXPECT_EQ(memcmp(saved, dBodyGetRotation(rider), sizeof saved), 0);
    }
}

// A ".zm" of one quad facing +z, 2 ft a side, and with `shine` its
// reflective twin just in front of it.
std::string chrome_model(int shine)
{
    std::string quad = "-1 -1 0.4 0 0 1 0 0\n1 -1 0.4 0 0 1 1 0\n1 1 0.4 0 0 1 1 1\n"
                       "-1 1 0.4 0 0 1 0 1\n0 1 2\n0 2 3\n";
    std::string twin = "-1 -1 0.41 0 0 1 0 0\n1 -1 0.41 0 0 1 1 0\n1 1 0.41 0 0 1 1 1\n"
                       "-1 1 0.41 0 0 1 0 1\n0 1 2\n0 2 3\n";
    return "ZM1\n16 0 0.2 0.2 0.2 4 2\n" + quad + (shine ? "-1 1 1 1 1 4 2\n" + twin : "");
}

// A fading ghost fades its chrome with it; at nothing it draws nothing.
TEST_F(BikeDraw, FadingGhostFadesItsChromeToo)
{
    TmpDir tmp;
    Model *models[2];
    for (int shine = 0; shine < 2; shine++) {
        std::string path = tmp.at(shine ? "chrome.zm" : "plain.zm"), text = chrome_model(shine);
        ASSERT_TRUE(tmp_write_file(path, text.data(), text.size()));
        models[shine] = model_read_file(path.c_str());
        ASSERT_NE(models[shine], nullptr);
    }
    ASSERT_TRUE(model_has_reflective(models[1]));
    // A white sky to reflect.
    GLuint white = 0;
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    const unsigned char texels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    unsigned sky = g_lighting.sky_env;
    g_lighting.sky_env = white;

    Bike *b = make();
    const float *f = b->model.frame_pos;
    const float from[3] = {f[0], f[1], f[2] + 3}, at[3] = {f[0], f[1], f[2]};
    view.look(from, at);
    for (int shaders : paths()) {
        use_path(shaders);
        // The most the chrome adds anywhere over the same quad without it.
        auto shine = [&](float fade) {
            bike_draw_set_fade(fade);
            std::vector<unsigned char> px[2];
            for (int i = 0; i < 2; i++) {
                b->frame_model = models[i];
                px[i] = frame(b, BIKE_VIEW_OUTSIDE);
            }
            int most = 0;
            for (size_t i = 0; i < px[0].size(); i++)
                most = std::max(most, px[1][i] - px[0][i]);
            return most;
        };
        EXPECT_GT(shine(1), 150) << "shaders " << shaders;
        EXPECT_LT(shine(0.1f), 40) << "shaders " << shaders;
        bike_draw_set_fade(0);
        EXPECT_EQ(lit(frame(b, BIKE_VIEW_OUTSIDE)), 0) << "shaders " << shaders;
    }
    g_lighting.sky_env = sky;
    glDeleteTextures(1, &white);
    b->frame_model = nullptr;
    for (Model *m : models)
        model_free(m);
}

// At "--super-debug" the points of the bike's own line are marked: a black
// square with the cursor's white, a ground point's grey and an airborne
// point's blue (its speed's sign bit set, also at -0) on top.
TEST_F(BikeDraw, SuperDebugMarksTheBikesOwnLine)
{
    Bike *b = make();
    const float speeds[4] = {5, 10, -3, -0.0f};
    for (int i = 0; i < 4; i++) {
        LinePoint p = {6.0f + 3 * i, 0.5f, 3, speeds[i], 0};
        ASSERT_TRUE(mem_array_push(&b->robot.own_line, &p));
    }
    b->robot.line_cursor = 1;
    const float above[3] = {10.5f, 14, 3}, below[3] = {10.5f, 0, 3};
    view.look(above, below);
    const unsigned char want[4][3] = {{128, 128, 128}, {255, 255, 255}, {128, 128, 255}, {128, 128, 255}};
    for (int verbose : {2, 1}) {
        g_verbose = verbose;
        std::vector<unsigned char> px = frame(b, BIKE_VIEW_OUTSIDE);
        for (int i = 0; i < 4; i++) {
            const float centre[3] = {6.0f + 3 * i, 0.5f, 3}, rim[3] = {7.25f + 3 * i, 0.5f, 3};
            int x, y;
            ASSERT_TRUE(view.project(centre, &x, &y));
            const unsigned char *c = &px[((size_t)y * view.width + x) * 3];
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(c[k], verbose == 2 ? want[i][k] : 0, 3) << "point " << i;
            ASSERT_TRUE(view.project(rim, &x, &y));
            c = &px[((size_t)y * view.width + x) * 3];
            EXPECT_EQ(c[0] + c[1] + c[2], 0) << "black rim of point " << i;
        }
    }
}

// One scripted ride on the flat field with the roost thrown and eroding the
// ground: the state of every body after every tick. Drawn at `fps` frames a
// second in between (0: not at all), in every view and with the roost's
// sprites, as the frame loop would.
std::string scripted_run(int fps, int *tilted_frames)
{
    std::string states;
    SimWorld world;
    EXPECT_TRUE(world.ok);
    RoostType dirt;
    tile_roost_defaults(&dirt);
    dirt.type = 1;
    dirt.slip_threshold = 1;
    RoostType wet = dirt;
    wet.type = 2;
    wet.count = 3;
    g_terrain->roost_types[0][0] = dirt;
    g_terrain->roost_types[0][1] = wet;
    billboard_init();
    for (int i = 0; i < BILLBOARD_ROOST_COUNT; i++)
        billboard_add(0, 0, 0, 1, 1, nullptr);
    roost_reset();
    roost_set_frequency(1000);
    roost_set_erode(1);
    mt_seed(99);

    Bike *b = bike_create("crf250(2009)", 0, "12", nullptr, nullptr, nullptr, nullptr);
    steady_bike_settings(b);
    bike_translate(b, g_terrain->size / 2, -0.01f, g_terrain->size * 0.8f);
    bike_set_clutch(b, 1);
    BikeTestView view;
    double next_frame = 0;
    const int ticks = 128 * 4;
    for (int t = 0; t < ticks; t++) {
        // Throttle bursts and the rider thrown forward onto the bars.
        bike_set_throttle(b, (t / 64) % 2 ? 1.0f : 0.2f);
        bike_set_lean(b, (t / 96) % 2 ? 1.0f : -0.5f);
        bike_set_steer(b, 0.2f * std::sin(t * 0.02f));
        statue_collide_bike(b);
        bike_roost(b, 1);
        world.step();
        bike_step(b, 1);
        roost_step();
        for (dBodyID body : b->bodies)
            for (const dReal *v : {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                   dBodyGetLinearVel(body), dBodyGetAngularVel(body)})
                states.append((const char *)v, 4 * sizeof(dReal));
        if (fps && (t + 1) * SIM_STEP >= next_frame) {
            next_frame += 1.0 / fps;
            RiderPlacement rider;
            *tilted_frames += bike_rider_lean_back(b, &rider) > 0;
            const dReal *f = dBodyGetPosition(b->bodies[BODY_FRAME]);
            const float from[3] = {(float)f[0] + 5, (float)f[1] + 4, (float)f[2] + 9};
            const float at[3] = {(float)f[0], (float)f[1], (float)f[2]};
            view.look(from, at);
            view.begin();
            for (int v : {BIKE_VIEW_OUTSIDE, BIKE_VIEW_EYES, BIKE_VIEW_FIRST_PERSON})
                bike_draw(b, v, view.eye);
            view.draw_billboards();
        }
    }
    states.append((const char *)g_terrain->heights,
                  sizeof(float) * g_terrain->side * g_terrain->side);
    for (const RoostParticle &p : g_roost_pool)
        states.append((const char *)&p, sizeof p);
    bike_free(b);
    billboard_free();
    return states;
}

// Drawing only reads the simulation: a ride drawn at 60 and at 15 frames a
// second steps every body exactly as the same ride undrawn.
TEST(BikeDrawRuns, RideDrawnAtAnyFrameRateStepsAsTheUndrawnRide)
{
    DataDirs dirs{VD_TEST_DATA_DIR};
    if (!gl_test_window(160, 120))
        GTEST_SKIP() << "no display";
    glcaps_probe();
    shader_init();
    int saved_frequency = g_roost_frequency;
    float saved_erode = g_erode;
    int tilted = 0;
    std::string undrawn = scripted_run(0, &tilted);
    std::string at60 = scripted_run(60, &tilted);
    std::string at15 = scripted_run(15, &tilted);
    roost_set_frequency(saved_frequency);
    roost_set_erode(saved_erode);
    shader_use(SHADER_FIXED);
    EXPECT_GT(tilted, 0) << "the ride never brought the rider onto the bars";
    ASSERT_EQ(undrawn.size(), at60.size());
    EXPECT_TRUE(undrawn == at60);
    EXPECT_TRUE(undrawn == at15);
}

} // namespace
