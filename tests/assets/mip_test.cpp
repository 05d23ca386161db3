// The box filter that builds mip chains, and chain sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "assets/image.h"

TEST(MipChain, SizesAndRefusals)
{
    struct Case {
        long long w, h;
        int channels;
        size_t bytes;
    } cases[] = {
        {1, 1, 4, 4},
        {5, 3, 3, (15 + 2 + 1) * 3},              // 5x3, 2x1, 1x1
        {4, 4, 4, (16 + 4 + 1) * 4},
        {1, 8, 3, (8 + 4 + 2 + 1) * 3},
        {0, 4, 3, 0},
        {-1, 4, 3, 0},
        {4, -1, 4, 0},
        {IMAGE_MAX_SIDE + 1, 1, 3, 0},
        {0x100000001LL, 1, 3, 0},                 // would wrap in 32 bits
        {IMAGE_MAX_SIDE, IMAGE_MAX_SIDE, 4, 0},   // over the byte limit
    };
    for (const Case &c : cases)
        EXPECT_EQ(image_chain_bytes(c.w, c.h, c.channels), c.bytes) << c.w << " x " << c.h;
    EXPECT_EQ(image_alloc_chain(-5, 5, 3), nullptr);
}

TEST(MipChain, RgbaQuadWeighsByAlpha)
{
    // One opaque red pixel among three transparent ones.
    unsigned char chain[(4 + 1) * 4] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 7, 0};
    image_next_mip(chain, 2, 2, 4, 0);
    EXPECT_EQ(std::vector<int>(chain + 16, chain + 20), (std::vector<int>{255, 0, 0, 63}));
    image_next_mip(chain, 2, 2, 4, MIP_MAX_ALPHA);
    EXPECT_EQ(std::vector<int>(chain + 16, chain + 20), (std::vector<int>{255, 0, 0, 255}));

    // All opaque and all transparent: plain means with integer division.
    unsigned char opaque[(4 + 1) * 4] = {10, 1, 0, 255, 11, 2, 0, 255, 12, 2, 0, 255, 13, 2, 3, 255};
    image_next_mip(opaque, 2, 2, 4, 0);
    EXPECT_EQ(std::vector<int>(opaque + 16, opaque + 20), (std::vector<int>{11, 1, 0, 255}));
    unsigned char clear[(4 + 1) * 4] = {10, 1, 0, 0, 11, 2, 0, 0, 12, 2, 0, 0, 13, 2, 3, 0};
    image_next_mip(clear, 2, 2, 4, 0);
    EXPECT_EQ(std::vector<int>(clear + 16, clear + 20), (std::vector<int>{11, 1, 0, 0}));
}

TEST(MipChain, RgbaLinePairs)
{
    // 4 x 1: pairs along the line; the second pair is half transparent.
    unsigned char chain[(4 + 2 + 1) * 4] = {
        100, 0, 0, 255, 200, 0, 0, 255, //
        0, 90, 0, 200, 0, 30, 0, 100,
    };
    image_mip_line_rgba(chain, 4, 0);
    EXPECT_EQ(std::vector<int>(chain + 16, chain + 24),
              (std::vector<int>{150, 0, 0, 255, 0, (90 * 200 + 30 * 100) / 300, 0, 150}));
    // A column goes the same way through image_next_mip, and down to 1 x 1.
    unsigned char col[(4 + 2 + 1) * 4];
    memcpy(col, chain, 16);
    image_build_mips(col, 1, 4, 4, MIP_MAX_ALPHA);
    EXPECT_EQ(std::vector<int>(col + 16, col + 24),
              (std::vector<int>{150, 0, 0, 255, 0, 70, 0, 200}));
    EXPECT_EQ(std::vector<int>(col + 24, col + 28), (std::vector<int>{84, 70 * 200 / 455, 0, 255}));
}

TEST(MipChain, OddSizesDropTheLastRowAndColumn)
{
    // RGB 5 x 3: level 1 is 2 x 1 from rows 0-1 and columns 0-3; level 2 1 x 1.
    const int w = 5, h = 3;
    std::vector<unsigned char> chain(image_chain_bytes(w, h, 3), 0xEE);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                chain[(y * w + x) * 3 + c] = (unsigned char)(y * 50 + x * 10 + c);
    image_build_mips_rgb(chain.data(), w, h);
    const unsigned char *l1 = chain.data() + w * h * 3;
    // Mean of (0,0) (1,0) (0,1) (1,1): (0 + 10 + 50 + 60) / 4 = 30.
    EXPECT_EQ(std::vector<int>(l1, l1 + 6), (std::vector<int>{30, 31, 32, 50, 51, 52}));
    EXPECT_EQ(std::vector<int>(l1 + 6, l1 + 9), (std::vector<int>{40, 41, 42}));
    int lw, lh;
    EXPECT_EQ(image_chain_level(chain.data(), w, h, 3, 2, &lw, &lh), l1 + 6);
    EXPECT_EQ(lw * 10 + lh, 11);
}

TEST(MipChain, EveryPixelSizeTakesTheMeanOfItsBlock)
{
    // Seeded noise with 1 to 4 channels; RGBA colours weigh by alpha. Widths
    // on both sides of the eight-pixel steps some pixel sizes take, odd ones too.
    for (auto [w, h] : {std::pair{6, 4}, std::pair{17, 5}, std::pair{34, 3}, std::pair{64, 2},
                        std::pair{131, 7}})
    for (int channels = 1; channels <= 4; channels++) {
        std::vector<unsigned char> chain(image_chain_bytes(w, h, channels));
        unsigned seed = 12345u + channels + w;
        for (int i = 0; i < w * h * channels; i++) {
            seed = seed * 1103515245u + 12345u;
            chain[i] = (unsigned char)(seed >> 16);
        }
        image_next_mip(chain.data(), w, h, channels, 0);
        const unsigned char *l1 = chain.data() + w * h * channels;
        for (int y = 0; y < h / 2; y++)
            for (int x = 0; x < w / 2; x++)
                for (int c = 0; c < channels; c++) {
                    int sum = 0, weighted = 0, alpha = 0;
                    for (int k = 0; k < 4; k++) {
                        const unsigned char *p =
                            &chain[((2 * y + k / 2) * w + 2 * x + k % 2) * channels];
                        sum += p[c];
                        weighted += p[c] * p[channels - 1];
                        alpha += p[channels - 1];
                    }
                    int want = channels == 4 && c < 3 && alpha % 1020 ? weighted / alpha : sum / 4;
                    ASSERT_EQ(l1[(y * (w / 2) + x) * channels + c], want)
                        << w << "x" << h << ", " << channels << " channels, pixel " << x << ","
                        << y << " channel " << c;
                }
    }
}
