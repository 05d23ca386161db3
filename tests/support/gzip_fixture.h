// Gzip members for tests, the header and trailer written out byte by byte.
// Header only: it uses zlib through vd_assets, which every user of it links.
#pragma once
#include <cstdint>
#include <string>
#include <zlib.h>

// Optional header fields; the flag byte is made from which are present.
struct GzHeaderFields {
    std::string extra;      // FEXTRA payload when has_extra
    bool has_extra = false;
    std::string name;       // FNAME when not empty
    std::string comment;    // FCOMMENT when not empty
    bool header_check = false; // FHCRC
    int extra_flag_bits = 0;   // more flag bits (reserved ones, for refusals)
};

inline std::string fixture_gz_header(const GzHeaderFields &h = GzHeaderFields())
{
    int flags = (h.header_check ? 2 : 0) | (h.has_extra ? 4 : 0) | (h.name.empty() ? 0 : 8) |
                (h.comment.empty() ? 0 : 16) | h.extra_flag_bits;
    std::string b = {'\x1f', '\x8b', '\x08', (char)flags, 0, 0, 0, 0, 0, '\x03'};
    if (h.has_extra) {
        b += (char)(h.extra.size() & 0xff);
        b += (char)(h.extra.size() >> 8);
        b += h.extra;
    }
    if (!h.name.empty())
        b += h.name + '\0';
    if (!h.comment.empty())
        b += h.comment + '\0';
    if (h.header_check)
        b += std::string("\x12\x34", 2);
    return b;
}

inline std::string fixture_gz_trailer(const std::string &data)
{
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)data.data(), (uInt)data.size());
    uint32_t n = (uint32_t)data.size();
    std::string t;
    for (uint32_t v : {crc, n})
        for (int i = 0; i < 4; i++)
            t += (char)((v >> (8 * i)) & 0xff);
    return t;
}

// One final stored deflate block (at most 65535 bytes): written by hand.
inline std::string fixture_gz_stored(const std::string &data, const GzHeaderFields &h = GzHeaderFields())
{
    size_t n = data.size();
    std::string block = {'\x01', (char)(n & 0xff), (char)(n >> 8), (char)(~n & 0xff),
                         (char)((~n >> 8) & 0xff)};
    return fixture_gz_header(h) + block + data + fixture_gz_trailer(data);
}

// Compressed deflate data for larger members.
inline std::string fixture_gz_deflate(const std::string &data, const GzHeaderFields &h = GzHeaderFields())
{
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return fixture_gz_header(h) + out + fixture_gz_trailer(data);
}
