// The height tools in the running game on its own display: on the flat
// fixture track (ground 10 ft, one post of 20 ft) a Raise stroke at the
// window's middle, then one at the zoom the '=' key stops at, then a
// gradient paint stroke, each saved and read back from "terrain.png" and
// "terrain.hf".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/image.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/editor_game.h"

namespace {

constexpr int SIDE = 129;

std::vector<uint16_t> saved_samples(const std::string &track)
{
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    if (!image_read_png_gray16((track + "/terrain.png").c_str(), &samples, &w, &h))
        return {};
    std::vector<uint16_t> out;
    if (w == SIDE && h == SIDE)
        out.assign(samples, samples + SIDE * SIDE);
    free(samples);
    return out;
}

// A height as saving stores it within the range [min, max].
uint16_t sample_of(float h, float min, float max)
{
    return (uint16_t)(int)((h - min) / (max - min) * 65535.0f + 0.5f);
}

// The loaded ground: 10 ft everywhere but the post at (5, 5).
std::vector<uint16_t> loaded_samples()
{
    std::vector<uint16_t> s(SIDE * SIDE, 0);
    s[5 * SIDE + 5] = 65535;
    return s;
}

// Where two sample sets differ, for the failure message.
std::string differences(const std::vector<uint16_t> &got, const std::vector<uint16_t> &want)
{
    std::string out;
    int n = 0;
    for (size_t k = 0; k < got.size() && k < want.size(); k++)
        if (got[k] != want[k] && n++ < 8)
            out += " (" + std::to_string(k % SIDE) + "," + std::to_string(k / SIDE) + ") " +
                   std::to_string(got[k]) + " for " + std::to_string(want[k]);
    return std::to_string(n) + " differ:" + out;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(SculptView, RaiseZoomClampAndGradientStrokesSaveTheirShapes)
{
    if (!have_display())
        GTEST_SKIP() << "needs the test display and xdotool";
    Game g;
    // Up from 10 ft to 35 ft 20 ft along the axis, which passes the middle
    // (128, 128) there, and down again.
    ASSERT_TRUE(tmp_write_text(g.track + "/edinfo", "add_gradient 108 128 158 128\n"
                                                    "add_point 0 0 10\n"
                                                    "add_point 0 20 35\n"
                                                    "add_point 0 50 10\n"));
    ASSERT_TRUE(g.start(false)) << g.said();
    ASSERT_TRUE(g.point_at(FIX_WIDTH / 2, FIX_HEIGHT / 2));
    ASSERT_TRUE(g.send("key Tab"));
    auto window_pixel = [&](int x, int y) { return x_window_pixel(g.window, x, y); };
    ASSERT_TRUE(g.wait_until([&] { return panel_shown(window_pixel); }))
        << g.said();
    int saves = 0;
    auto stroke_and_save = [&] {
        ASSERT_TRUE(g.send("mousedown 1 sleep 0.5 mouseup 1 key s"));
        saves++;
        ASSERT_TRUE(g.wait_until([&] { return count_of(g.log(), "Editor: Saved!") == saves; }))
            << g.said();
    };

    // Raise with Strength 8, Radius 64 pixels (16 ft at Zoom 1), Focus 0.5
    // on the view centre (128, 128): full within 8 ft, the smooth rim to 16.
    stroke_and_save();
    std::vector<uint16_t> want = loaded_samples();
    for (int j = 0; j < SIDE; j++)
        for (int i = 0; i < SIDE; i++) {
            float d = std::hypot((float)i * 2 - 128, (float)j * 2 - 128);
            if (!(d < 16))
                continue;
            float f = 1;
            if (!(d < 8)) {
                float t = (d - 8) / (16 - 8);
                f = 2 * t * t * t - 3 * t * t + 1;
            }
            want[(size_t)j * SIDE + i] = sample_of(FIX_GROUND + 8 * f, FIX_GROUND, FIX_POST);
        }
    std::vector<uint16_t> got = saved_samples(g.track);
    EXPECT_TRUE(got == want) << differences(got, want);
    EXPECT_EQ(tmp_read_file(g.track + "/terrain.hf"), "6 2.000000 10.000000 20.000000\n");

    // Undone; at the '=' key's stop (Zoom 8) the brush is an eighth of a
    // foot and eight arrow steps of a quarter of the 1 ft view move it one
    // point on: only that point rises.
    std::string zoom_in = "key BackSpace";
    for (int k = 0; k < 20; k++)
        zoom_in += " key equal";
    for (int k = 0; k < 8; k++)
        zoom_in += " key Right";
    ASSERT_TRUE(g.send(zoom_in));
    stroke_and_save();
    want = loaded_samples();
    want[64 * SIDE + 65] = sample_of(FIX_GROUND + 8, FIX_GROUND, FIX_POST);
    got = saved_samples(g.track);
    EXPECT_TRUE(got == want) << differences(got, want);

    // Undone; back on the middle at Zoom 1, "Gradient Linear Paint" ('3')
    // with the gradient
    // of "edinfo": the middle reaches the profile's top.
    std::string zoom_out = "key BackSpace";
    for (int k = 0; k < 8; k++)
        zoom_out += " key Left";
    for (int k = 0; k < 14; k++)
        zoom_out += " key minus";
    ASSERT_TRUE(g.send(zoom_out + " key 3"));
    stroke_and_save();
    EXPECT_EQ(tmp_read_file(g.track + "/terrain.hf"), "6 2.000000 10.000000 35.000000\n");
    got = saved_samples(g.track);
    ASSERT_EQ(got.size(), (size_t)SIDE * SIDE);
    EXPECT_EQ(got[64 * SIDE + 64], 65535);
    EXPECT_EQ(got[64 * SIDE + 60], sample_of(25, FIX_GROUND, 35)) << "12 ft along the axis";
    EXPECT_EQ(got[5 * SIDE + 5], sample_of(FIX_POST, FIX_GROUND, 35));

    EXPECT_EQ(g.close_and_wait(), 0) << g.said();
    std::string log = g.log();
    EXPECT_EQ(count_of(log, "Editor: Undo!"), 2) << log;
}

} // namespace
