// PNG files assembled chunk by chunk in tests, independent of libpng, so a
// reader is checked against bytes its own writer did not make.
#pragma once
#include <string>
#include <utility>
#include <vector>

// One chunk: type (4 letters) and data; length and CRC are added.
std::string png_chunk(const std::string &type, const std::string &data);
// A whole PNG: IHDR from the arguments (no interlace), the `before` chunks
// (PLTE, tRNS, tEXt ...), one IDAT holding the raw scanlines (each with its
// filter byte, stored deflate), the `after` chunks, IEND.
std::string png_fixture(int w, int h, int depth, int color_type, const std::string &scanlines,
                        const std::vector<std::pair<std::string, std::string>> &before = {},
                        const std::vector<std::pair<std::string, std::string>> &after = {});
// Scanlines of 8-bit samples, one row of values each, every row with filter
// byte 0.
std::string png_fixture_rows(const std::vector<std::vector<int>> &rows);
// The inflated IDAT data of a PNG file (scanlines with filter bytes); "" when
// the file is not a PNG or does not inflate.
std::string png_fixture_idat(const std::string &png);
// The raw sample bytes of a non-interlaced PNG file: its scanlines inflated and
// unfiltered, without filter bytes. bpp: bytes per pixel (at least 1).
std::string png_fixture_samples(const std::string &png, int bpp, int row_bytes);
