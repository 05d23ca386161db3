// Images decoded ahead on worker threads: the readers take the decode
// instead of the file, and a file whose decode fails or warns is read again
// the usual way, reporting exactly what it reports without the prefetch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "assets/tex.h"
#include "platform/log.h"
#include "tests/support/png_fixture.h"
#include "tests/support/tex_fixture.h"
#include "tests/support/tmpdir.h"

namespace {

// The log of this test program, chosen before anything is logged.
TmpDir s_log_dir;
const std::string s_log = s_log_dir.at("log.txt");
const int s_log_set = setenv("KORA_LOGFILE", s_log.c_str(), 1);

std::string noise_png(int w, int h, unsigned seed)
{
    std::vector<std::vector<int>> rows(h, std::vector<int>(w * 3));
    for (auto &row : rows)
        for (int &v : row)
            v = (int)((seed = seed * 1103515245u + 12345u) >> 24);
    return png_fixture(w, h, 8, 2, png_fixture_rows(rows));
}

struct Prefetch : ::testing::Test {
    TmpDir tmp;
    void TearDown() override
    {
        prefetch_end();
        tex_shutdown();
    }
    std::string put(const std::string &name, const std::string &bytes)
    {
        tmp_write_file(tmp.at(name), bytes.data(), bytes.size());
        return tmp.at(name);
    }
    // One image_load of the path from an empty image cache, its decode queued
    // ahead or not: whether it loaded, its pixels, and what it logged
    // (without the clock of each line).
    struct Load {
        int loaded;
        std::string pixels, report;
    };
    Load load(const std::string &path, int ahead)
    {
        tex_shutdown();
        size_t before = tmp_read_file(s_log).size();
        if (ahead)
            prefetch_image(path.c_str());
        unsigned char *chain;
        int w = 0, h = 0;
        Load l;
        l.loaded = image_load(path.c_str(), &chain, &w, &h);
        if (l.loaded)
            l.pixels = std::string((char *)chain, image_chain_bytes(w, h, 4));
        prefetch_end();
        l.report = std::regex_replace(tmp_read_file(s_log).substr(before),
                                      std::regex(R"(\[[0-9:.]+\] )"), "");
        return l;
    }
};

TEST_F(Prefetch, ReadersTakeTheDecodeOnceWithoutReadingTheFile)
{
    std::string rgb = put("rgb.png", noise_png(8, 4, 7));
    std::string grey = put("grey.png", png_fixture(2, 1, 16, 0, std::string("\0\x12\x34\xab\xcd", 5)));
    unsigned char *want;
    int ww, wh, wc;
    ASSERT_TRUE(image_read_png(rgb.c_str(), &want, &ww, &wh, &wc));
    size_t bytes = image_chain_bytes(ww, wh, wc);

    prefetch_image(rgb.c_str());
    prefetch_image(rgb.c_str()); // already queued: one decode, one take
    prefetch_gray16(grey.c_str());
    // Grey samples are opened when queued: gone from the folder, still decoded.
    ASSERT_EQ(remove(grey.c_str()), 0);
    uint16_t *samples = nullptr;
    int w, h, c;
    EXPECT_FALSE(prefetch_take_gray16(rgb.c_str(), &samples, &w, &h)); // queued as an image
    ASSERT_TRUE(image_read_png_gray16(grey.c_str(), &samples, &w, &h));
    EXPECT_EQ(std::vector<uint16_t>(samples, samples + w * h), (std::vector<uint16_t>{0x1234, 0xabcd}));
    free(samples);
    unsigned char *chain = nullptr;
    ASSERT_TRUE(prefetch_take_image(rgb.c_str(), &chain, &w, &h, &c));
    EXPECT_EQ(std::vector<int>({w, h, c}), std::vector<int>({ww, wh, wc}));
    EXPECT_EQ(std::string((char *)chain, bytes), std::string((char *)want, bytes));
    free(chain);
    free(want);
    // Taken once; then the file is read, and it is gone.
    ASSERT_EQ(remove(rgb.c_str()), 0);
    EXPECT_FALSE(prefetch_take_image(rgb.c_str(), &chain, &w, &h, &c));
    EXPECT_FALSE(image_read_png_gray16(grey.c_str(), &samples, &w, &h));
}

TEST_F(Prefetch, FailedDecodesReportAsWithoutIt)
{
    ASSERT_EQ(s_log_set, 0);
    kora_log("Failed decodes\n"); // the log's own first lines come before the cases
    std::string good = noise_png(4, 4, 3);
    std::vector<std::vector<int>> atlas(7, std::vector<int>(12, 9));
    const std::pair<const char *, std::string> cases[] = {
        {"truncated", good.substr(0, good.size() - 30)},
        {"bad atlas", png_fixture(4, 7, 8, 2, png_fixture_rows(atlas),
                                  {{"tEXt", std::string("Comment\0[mip_custom]", 20)}})},
        {"not a png", "P6 1 1 255\n..."},
        {"huge", png_fixture(100000, 100000, 8, 2, std::string())},
    };
    for (const auto &[what, bytes] : cases) {
        std::string path = put("bad.png", bytes);
        Load serial = load(path, 0), ahead = load(path, 1);
        EXPECT_EQ(ahead.loaded, serial.loaded) << what;
        EXPECT_EQ(ahead.report, serial.report) << what;
        // What the workers run fails without a word.
        size_t before = tmp_read_file(s_log).size();
        int msgs = g_msg_next;
        for (int grey = 0; grey < 2; grey++) {
            DataStream *s = file_open(path.c_str(), "rb");
            ASSERT_NE(s, nullptr);
            unsigned char *chain = nullptr;
            uint16_t *samples = nullptr;
            int w, h, c;
            int ok = grey ? image_read_png_gray16_quiet(s, path.c_str(), &samples, &w, &h)
                          : image_read_png_quiet(s, path.c_str(), &chain, &w, &h, &c);
            if (!grey || std::string(what) != "bad atlas") { // grey has no levels to warn about
                EXPECT_FALSE(ok) << what << grey;
            }
            file_close(s);
            free(chain);
            free(samples);
        }
        EXPECT_EQ(tmp_read_file(s_log).size(), before) << what;
        EXPECT_EQ(g_msg_next, msgs) << what;
        if (std::string(what) != "not a png") {
            EXPECT_NE(serial.report, "") << what;
        }
    }
    // A name that does not open is queued all the same (the worker opens it)
    // and reads as without it.
    std::string missing = tmp.at("missing.png");
    Load serial = load(missing, 0), ahead = load(missing, 1);
    EXPECT_FALSE(serial.loaded);
    EXPECT_FALSE(ahead.loaded);
    EXPECT_EQ(ahead.report, serial.report);
}

// PPM and Z6/Z7 names are decoded by the workers as the serial reader
// decodes them; a file it refuses is read again and reports as before.
TEST_F(Prefetch, PpmAndPredictiveTexturesDecodeAsTheSerialReader)
{
    ASSERT_EQ(s_log_set, 0);
    kora_log("Textures\n"); // the log's own first lines come before the cases
    const std::pair<const char *, std::string> cases[] = {
        {"binary.ppm", std::string("P6\n# made\n2 2\n255\n") + std::string("\x10\x20\x30\xff\x00\x7f"
                                                                           "\x01\x02\x03\x80\x90\xa0", 12)},
        {"ascii.ppm", "P3 1 2 15 1 2 3 15 0 7"},
        {"rgb.z6", std::string("Z6 2 1\n") + std::string("\x05\x06\x07\xfb\x01\x02", 6)},
        {"rgba.z7", std::string("Z7 1 2\n") + std::string("\x05\x06\x07\x08\x01\x02\x03\x04", 8)},
        {"huge.ppm", "P6 100000 100000 255\n"},
        {"short.z6", "Z6 4 4\n\x01"},
    };
    for (const auto &[name, bytes] : cases) {
        std::string path = put(name, bytes);
        Load serial = load(path, 0), ahead = load(path, 1);
        EXPECT_EQ(ahead.loaded, serial.loaded) << name;
        EXPECT_EQ(ahead.pixels, serial.pixels) << name;
        EXPECT_EQ(ahead.report, serial.report) << name;
        if (!serial.loaded)
            continue;
        // The decode is the worker's: the reader took it, none is left.
        tex_shutdown();
        prefetch_image(path.c_str());
        unsigned char *chain;
        int w, h, c;
        ASSERT_TRUE(image_load(path.c_str(), &chain, &w, &h)) << name;
        EXPECT_EQ(std::string((char *)chain, image_chain_bytes(w, h, 4)), serial.pixels) << name;
        EXPECT_FALSE(prefetch_take_image(path.c_str(), &chain, &w, &h, &c)) << name;
        prefetch_end();
    }
}

TEST_F(Prefetch, EndDropsWhatWasNotTaken)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++)
        names.push_back(put("n" + std::to_string(i) + ".png", noise_png(16, 16, i)));
    for (int round = 0; round < 2; round++) {
        for (const std::string &n : names)
            prefetch_image(n.c_str());
        prefetch_image(tmp.at("missing.png").c_str());
        unsigned char *chain;
        int w, h, c;
        ASSERT_TRUE(prefetch_take_image(names[5].c_str(), &chain, &w, &h, &c));
        free(chain);
        EXPECT_FALSE(prefetch_take_image(tmp.at("missing.png").c_str(), &chain, &w, &h, &c));
        prefetch_end();
        EXPECT_FALSE(prefetch_take_image(names[6].c_str(), &chain, &w, &h, &c));
    }
}

// The heights of a track load are taken on a thread of their own while the
// loading thread takes the images: each finds its own decode, and what is
// queued tells which of them is still waiting.
TEST_F(Prefetch, TakersOnTwoThreadsEachGetTheirOwnDecode)
{
    std::string grey = put("grey.png", png_fixture(2, 1, 16, 0, std::string("\0\x12\x34\xab\xcd", 5)));
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++)
        names.push_back(put("n" + std::to_string(i) + ".png", noise_png(32, 32, i)));
    prefetch_gray16(grey.c_str());
    for (const std::string &n : names)
        prefetch_image(n.c_str());
    EXPECT_TRUE(prefetch_queued_gray16(grey.c_str()));
    EXPECT_FALSE(prefetch_queued_gray16(names[0].c_str())); // queued as an image
    std::vector<uint16_t> got;
    std::thread heights([&] {
        uint16_t *samples;
        int w, h;
        if (prefetch_take_gray16(grey.c_str(), &samples, &w, &h)) {
            got.assign(samples, samples + w * h);
            free(samples);
        }
    });
    for (int i = (int)names.size() - 1; i >= 0; i--) {
        unsigned char *want, *chain;
        int w, h, c, ww, wh, wc;
        ASSERT_TRUE(prefetch_take_image(names[i].c_str(), &chain, &w, &h, &c)) << i;
        ASSERT_TRUE(image_read_png(names[i].c_str(), &want, &ww, &wh, &wc));
        EXPECT_EQ(std::string((char *)chain, image_chain_bytes(w, h, c)),
                  std::string((char *)want, image_chain_bytes(ww, wh, wc)))
            << i;
        free(chain);
        free(want);
    }
    heights.join();
    EXPECT_EQ(got, (std::vector<uint16_t>{0x1234, 0xabcd}));
    EXPECT_FALSE(prefetch_queued_gray16(grey.c_str()));
}

} // namespace
