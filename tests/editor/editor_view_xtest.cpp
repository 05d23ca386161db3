// The editor in the running game, driven through the X server with xdotool:
// a windowed 800 x 512 game at a locked 30 frames a second on a small flat
// track in the per-user folder, started with "--editor". Tab opens the
// editor view; the recorded frames show its overlays; an undo right after
// the load changes nothing and "edinfo" comes back byte for byte from a save;
// a folder in place of "terrain.hf" fails the save and changes no file;
// billboards, statues, gates, tiles and decals edited with the pointer and
// keys are saved as made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "assets/image.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/editor_game.h"
#include "tests/support/gl_window.h"
#include "tests/support/x_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The latest whole frame of a "--record-video" stream read from a FIFO.
struct VideoTap {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::mutex lock;
    std::vector<unsigned char> last;
    int width = 0, height = 0;

    explicit VideoTap(const std::string &path)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            return;
        // Read and write: neither side blocks in open, and no end of file
        // comes between runs.
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            reader = std::thread([this] { run(); });
    }
    ~VideoTap()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            close(fd);
    }
    void run()
    {
        std::vector<unsigned char> buf;
        std::vector<unsigned char> block(1 << 16);
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = read(fd, block.data(), block.size());
            if (n <= 0)
                continue;
            buf.insert(buf.end(), block.begin(), block.begin() + n);
            take_frames(buf);
        }
    }
    void take_frames(std::vector<unsigned char> &buf)
    {
        for (;;) {
            size_t head = 0;
            for (int lines = 0; head < buf.size() && lines < 3; head++)
                lines += buf[head] == '\n';
            int w = 0, h = 0;
            std::string text(buf.begin(), buf.begin() + head);
            if (head == 0 || sscanf(text.c_str(), "P6\n%d %d\n255\n", &w, &h) != 2 || w <= 0 ||
                h <= 0)
                return;
            size_t size = (size_t)w * h * 3;
            if (buf.size() < head + size)
                return;
            {
                std::lock_guard<std::mutex> g(lock);
                last.assign(buf.begin() + head, buf.begin() + head + size);
                width = w;
                height = h;
            }
            buf.erase(buf.begin(), buf.begin() + head + size);
            frames++;
        }
    }
    // The latest frame's pixel at (x, y) from the top left as 0xRRGGBB; -1
    // without a frame.
    long pixel(int x, int y)
    {
        std::lock_guard<std::mutex> g(lock);
        if (x < 0 || y < 0 || x >= width || y >= height)
            return -1;
        const unsigned char *p = &last[((size_t)y * width + x) * 3];
        return (long)p[0] << 16 | p[1] << 8 | p[2];
    }
};

// Starts the game recording its frames into the tap, and opens the editor
// view with Tab, the pointer over the map; true once the panel is drawn.
bool open_recorded_editor(Game &g, VideoTap &tap)
{
    auto frame_pixel = [&](int x, int y) { return tap.pixel(x, y); };
    return tap.fd >= 0 && g.start(true) && g.point_at(500, 260) && g.send("key Tab") &&
           g.wait_until([&] { return panel_shown(frame_pixel); });
}

TEST(EditorView, TabOverlaysUndoAfterLoadAndEdinfoRoundTrip)
{
    if (!have_display())
        GTEST_SKIP() << "needs the test display and xdotool";
    Game g;
    const std::string edinfo = "add_gradient 100.000000 120.500000 150.000000 120.500000\n"
                               "add_point 0 0.000000 0.000000\n"
                               "add_point 1 25.250000 3.125000\n"
                               "add_point 0 50.000000 0.000000\n";
    ASSERT_TRUE(tmp_write_text(g.track + "/edinfo", edinfo));
    const std::string shading = tmp_read_file(g.track + "/shading.ppm");
    const std::string tilemap = tmp_read_file(g.track + "/tilemap");
    VideoTap tap(g.dirs.root.at("video"));
    ASSERT_TRUE(open_recorded_editor(g, tap)) << g.said();
    // A few frames more, so one is drawn with the pointer where it rests.
    int seen = tap.frames;
    ASSERT_TRUE(g.wait_until([&] { return tap.frames > seen + 5; }));

    // The panel's shade over the ground, and the brush circles of 64 and
    // 32 pixels around the pointer.
    for (int y : {420, 470, 500}) {
        int panel = brightness(tap.pixel(80, y)), map = brightness(tap.pixel(400, y));
        EXPECT_GT(map, 90) << y;
        EXPECT_GT(panel, 0) << y;
        EXPECT_LT(panel * 10, map * 6) << y;
    }
    auto white_near = [&](int x, int y) {
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                if (brightness(tap.pixel(x + dx, y + dy)) >= 3 * 240)
                    return true;
        return false;
    };
    for (int r : {64, 32}) {
        EXPECT_TRUE(white_near(500 + r, 260)) << r;
        EXPECT_TRUE(white_near(500 - r, 260)) << r;
        EXPECT_TRUE(white_near(500, 260 + r)) << r;
        EXPECT_TRUE(white_near(500, 260 - r)) << r;
    }
    EXPECT_FALSE(white_near(500 + 48, 260));

    // Backspace right after the load, then a save.
    ASSERT_TRUE(g.send("key BackSpace key s"));
    ASSERT_TRUE(g.wait_for_log("Editor: Saved!")) << g.said();
    EXPECT_EQ(g.close_and_wait(), 0);
    std::string log = g.log();
    size_t undo = log.find("Editor: No more undo levels!");
    EXPECT_NE(undo, std::string::npos) << log;
    EXPECT_LT(undo, log.find("Editor: Saved!"));

    EXPECT_EQ(tmp_read_file(g.track + "/edinfo"), edinfo);
    EXPECT_EQ(tmp_read_file(g.track + "/terrain.hf"), "6 2.000000 10.000000 20.000000\n");
    EXPECT_EQ(tmp_read_file(g.track + "/shading.ppm"), shading);
    EXPECT_EQ(tmp_read_file(g.track + "/tilemap"), tilemap);
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(image_read_png_gray16((g.track + "/terrain.png").c_str(), &samples, &w, &h));
    ASSERT_EQ(w, 129);
    int off = 0;
    for (int i = 0; i < w * h; i++)
        off += samples[i] != (i == 5 * 129 + 5 ? 65535 : 0);
    free(samples);
    EXPECT_EQ(off, 0) << "the heights as loaded";
    EXPECT_FALSE(fs::exists(g.track + "/recovery")) << "nothing was edited";
}

TEST(EditorView, AFolderInPlaceOfTheHeightsFailsTheSaveAndChangesNothing)
{
    if (!have_display())
        GTEST_SKIP() << "needs the test display and xdotool";
    Game g;
    ASSERT_TRUE(g.start(false)) << g.said();
    ASSERT_TRUE(g.point_at(500, 260));
    ASSERT_TRUE(g.send("key Tab"));
    auto window_pixel = [&](int x, int y) { return x_window_pixel(g.window, x, y); };
    ASSERT_TRUE(g.wait_until([&] { return panel_shown(window_pixel); }))
        << g.said();

    fs::remove(g.track + "/terrain.hf");
    fs::create_directory(g.track + "/terrain.hf");
    auto before = editor_folder(g.track);
    ASSERT_TRUE(g.send("key s"));
    ASSERT_TRUE(g.wait_for_log("Editor: Can't open 'terrain.hf'")) << g.said();
    EXPECT_EQ(g.close_and_wait(), 0);
    std::string log = g.log();
    EXPECT_NE(log.find("] Can't open 'terrain.hf'\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Editor: Saved!"), std::string::npos);
    EXPECT_EQ(editor_folder(g.track), before);
}

// The window pixel of a map point at Zoom 1 with the view on the middle of
// the 256 ft track: a quarter foot a pixel.
std::string at(float x, float z)
{
    return std::to_string((int)std::lround(400 + (x - 128) * 4)) + " " +
           std::to_string((int)std::lround(256 + (z - 128) * 4));
}

TEST(EditorView, ObjectsTilesAndDecalsEditedAndSaved)
{
    if (!have_display())
        GTEST_SKIP() << "needs the test display and xdotool";
    Game g;
    std::string tiles = "texture @fix/grass.png\naddtile\ntexture @fix/dirt.png\naddtile\n";
    const char *masks[] = {"0001", "0011", "0010", "0101", "1010", "0100", "1100", "1000"};
    for (const char *m : masks)
        tiles += std::string("texture @fix/grass-dirt-") + m + ".png\naddtile\n";
    ASSERT_TRUE(tmp_write_text(g.track + "/tileinfo", tiles));
    ASSERT_TRUE(tmp_write_text(g.track + "/billboards", "[100 0 100] 4 1 #ff8000#@fix/tree.png\n"));
    ASSERT_TRUE(tmp_write_text(g.track + "/statues", "[140 0.5 100] 1 null null null\n"));
    ASSERT_TRUE(tmp_write_text(g.track + "/timing_gates",
                               "checkpoints:\n10 [100 0 150] [0 0 1]\n10 [150 0 150] [0 0 1]\n"
                               "firstlap:\n0 1\nnormallap:\n0 1\n"));
    ASSERT_TRUE(tmp_write_text(g.track + "/decals", "[180 100] 0 8 1 @fix/mark.png\n"));
    VideoTap tap(g.dirs.root.at("video"));
    ASSERT_TRUE(open_recorded_editor(g, tap)) << g.said();

    // The game reads the pointer once a frame and takes the input that came
    // before the frame: each action is followed by a few frames, so the
    // next one meets the pointer where it was put. A warp alone may leave
    // the place the game reads unchanged: a step away and back follows it.
    auto act = [&](const std::string &commands) {
        int seen = tap.frames;
        return g.send(commands) && g.wait_until([&] { return tap.frames > seen + 3; });
    };
    const std::string nudge = " mousemove_relative 1 0 mousemove_relative -- -1 0";
    auto move = [&](float x, float z) {
        return act("mousemove --window " + std::to_string(g.window) + " " + at(x, z) + nudge);
    };
    auto click = [&](float x, float z) { return move(x, z) && act("click 1"); };
    auto drag = [&](float x0, float z0, float x1, float z1) {
        return move(x0, z0) && act("mousedown 1") && move(x1, z1) && act("mouseup 1");
    };
    // A widget of the panel by its slot (8 pixels a unit, 12 a slot).
    auto widget = [&](int slot) {
        return act("mousemove --window " + std::to_string(g.window) + " 80 " +
                   std::to_string(4 + 12 * slot) + nudge);
    };
    enum { BILLBOARDS = 12, STATUES, TILEMAP, DECALS, RADIUS = 21, TILE = 23 };
    // A mode's button clicked, and a frame drawn with it lit.
    auto frame_pixel = [&](int x, int y) { return tap.pixel(x, y); };
    auto mode = [&](int slot) {
        return widget(slot) && act("click 1") &&
               g.wait_until([&] { return mode_lit(frame_pixel, slot); });
    };

    // Billboards: pick the file's, copy it onto empty ground, delete it.
    ASSERT_TRUE(mode(BILLBOARDS) && click(100, 100) && click(200, 100) &&
                move(100, 100) && act("key x"));
    // Statues: pick one, a copy of it at the pointer.
    ASSERT_TRUE(mode(STATUES) && click(140, 100) && move(160, 120) &&
                act("key d"));
    // A gate moved by its centre.
    ASSERT_TRUE(act("key 9") && drag(150, 150, 170, 140));
    // Dirt on one tile cell: a brush of one pixel, "Tile" 1.
    ASSERT_TRUE(mode(TILEMAP) && widget(RADIUS) &&
                act("key --repeat 63 --delay 5 Left") && widget(TILE) && act("key Right") &&
                drag(122, 122, 122, 122));
    // Decals ("Flow"): a copy on empty ground, one a spacing beyond it, a
    // chain dragged, the track's own deleted.
    ASSERT_TRUE(mode(DECALS) && click(180, 120) && move(180, 140) &&
                act("key d") && drag(180, 160, 180, 170) && move(180, 100) && act("key x"));
    ASSERT_TRUE(g.send("key s"));
    ASSERT_TRUE(g.wait_for_log("Editor: Saved!")) << g.said();
    EXPECT_EQ(g.close_and_wait(), 0) << g.said();

    EXPECT_EQ(tmp_read_file(g.track + "/billboards"),
              "[200.000000 0.000000 100.000000] 4.000000 1.000000 #ff8000#@fix/tree.png\n");
    EXPECT_EQ(tmp_read_file(g.track + "/statues"),
              "[140.000000 0.500000 100.000000] 1.000000 null null null\n"
              "[160.000000 0.500000 120.000000] 1.000000 null null null\n");
    EXPECT_EQ(tmp_read_file(g.track + "/timing_gates"),
              "checkpoints:\n"
              "10.000000 [100.000000 0.000000 150.000000] [0.000000 0.000000 1.000000]\n"
              "10.000000 [170.000000 0.000000 140.000000] [0.000000 0.000000 1.000000]\n"
              "firstlap:\n0 1 \nnormallap:\n0 1 \n");
    EXPECT_EQ(tmp_read_file(g.track + "/decals"),
              "[180.000000 120.000000] 3.141593 8.000000 1.000000 @fix/mark.png\n"
              "[180.000000 126.000000] 3.141593 8.000000 1.000000 @fix/mark.png\n"
              "[180.000000 160.000000] 3.141593 8.000000 1.000000 @fix/mark.png\n"
              "[180.000000 166.000000] 3.141593 8.000000 1.000000 @fix/mark.png\n");
    // Cell (30, 30) dirt (tile 1), its neighbours the transitions 2..9 in
    // the order of the masks above, row by row.
    std::string want(64 * 64, '\0');
    const int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    want[30 * 64 + 30] = 1;
    for (int k = 0; k < 8; k++)
        want[(30 + around[k][1]) * 64 + 30 + around[k][0]] = (char)(2 + k);
    std::string tilemap = tmp_read_file(g.track + "/tilemap");
    ASSERT_EQ(tilemap.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ((int)tilemap[i], (int)want[i]) << "cell " << i % 64 << " " << i / 64;
}

} // namespace
