/*
 * Builds PNG files in memory from raw scanlines and takes PNG files apart again, using zlib for
 * the CRC and the deflate stream and no PNG library. Building joins chunks, each framed with its
 * length and CRC. Reading goes the other way in two stages: the IDAT chunks are joined and
 * inflated, then the row filters are undone to give plain samples.
 */
#include "tests/support/png_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <zlib.h>

static std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string png_chunk(const std::string &type, const std::string &data)
{
    // The CRC covers the type and the data but not the length, so those two are joined before it
    // is taken.
    std::string body = type + data;
    uint32_t crc = crc32(0, (const Bytef *)body.data(), body.size());
    return be32(data.size()) + body + be32(crc);
}

std::string png_fixture(int w, int h, int depth, int color_type, const std::string &scanlines,
                        const std::vector<std::pair<std::string, std::string>> &before,
                        const std::vector<std::pair<std::string, std::string>> &after)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    // The last three bytes are the compression method, filter method and interlace flag, all zero.
    std::string ihdr = be32(w) + be32(h) + char(depth) + char(color_type) + '\0' + '\0' + '\0';
    png += png_chunk("IHDR", ihdr);
    for (auto &c : before)
        png += png_chunk(c.first, c.second);
    uLongf n = compressBound(scanlines.size());
    std::string z(n, '\0');
    // Level 0 stores the scanlines uncompressed. n goes in as the room available and comes back as
    // the size used, hence the resize.
    compress2((Bytef *)z.data(), &n, (const Bytef *)scanlines.data(), scanlines.size(), 0);
    z.resize(n);
    png += png_chunk("IDAT", z);
    for (auto &c : after)
        png += png_chunk(c.first, c.second);
    return png + png_chunk("IEND", "");
}

std::string png_fixture_idat(const std::string &png)
{
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return "";
    std::string z;
    // A chunk takes 12 bytes besides its data: length, type and CRC. The CRC is skipped, not
    // compared.
    for (size_t at = 8; at + 12 <= png.size();) {
        auto *p = (const unsigned char *)png.data() + at;
        uint32_t len = uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (at + 12 + len > png.size())
            return "";
        if (png.compare(at + 4, 4, "IDAT") == 0)
            z += png.substr(at + 8, len);
        at += 12 + len;
    }
    // Output is limited to 1 MiB; scanlines inflating to more make uncompress fail and give "".
    std::string out(1 << 20, '\0');
    uLongf n = out.size();
    if (uncompress((Bytef *)out.data(), &n, (const Bytef *)z.data(), z.size()) != Z_OK)
        return "";
    out.resize(n);
    return out;
}

std::string png_fixture_samples(const std::string &png, int bpp, int row_bytes)
{
    std::string z = png_fixture_idat(png), out;
    std::string prev(row_bytes, '\0');
    for (size_t at = 0; at + 1 + row_bytes <= z.size(); at += 1 + row_bytes) {
        int filter = (unsigned char)z[at];
        std::string row = z.substr(at + 1, row_bytes);
        for (int i = 0; i < row_bytes; i++) {
            // a is read from the row being rebuilt, so it is already unfiltered. Bytes left of the
            // row, and the row above the first, count as 0.
            int a = i >= bpp ? (unsigned char)row[i - bpp] : 0;
            int b = (unsigned char)prev[i];
            int c = i >= bpp ? (unsigned char)prev[i - bpp] : 0;
            int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            // Ties go to a, then b. With a = 10, b = 20, c = 15, p is 15 and the distances are 5,
            // 5 and 0, so c is chosen.
            int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            int add[5] = {0, a, b, (a + b) / 2, paeth};
            row[i] = (char)((unsigned char)row[i] + (filter < 5 ? add[filter] : 0));
        }
        out += row;
        prev = row;
    }
    return out;
}

std::string png_fixture_rows(const std::vector<std::vector<int>> &rows)
{
    std::string out;
    for (auto &r : rows) {
        out += '\0';
        for (int v : r)
            out += (char)v;
    }
    return out;
}
