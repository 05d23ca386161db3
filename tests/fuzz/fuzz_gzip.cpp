// Gzip members: the input is a gzip file, read through a data-file stream as a
// loose "name.gz" and again as a ".gz" member of an archive, where the
// member's size bounds the compressed bytes.
#include <cstdlib>
#include <zlib.h>

#include "assets/path.h"
#include "tests/fuzz/fuzz_support.h"

// A member with a chosen header (flags and fields written by hand) around
// deflate data made by zlib.
static std::string member(const std::string &text, int flags, const std::string &fields)
{
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string body(deflateBound(&z, text.size()) + 16, '\0');
    z.next_in = (Bytef *)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = (Bytef *)&body[0];
    z.avail_out = (uInt)body.size();
    deflate(&z, Z_FINISH);
    body.resize(z.total_out);
    deflateEnd(&z);
    std::string head = {'\x1f', '\x8b', '\x08', (char)flags, 0, 0, 0, 0, 0, '\x03'};
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)text.data(), (uInt)text.size());
    uint32_t n = (uint32_t)text.size();
    std::string tail;
    for (uint32_t v : {crc, n})
        for (int i = 0; i < 4; i++)
            tail += (char)((v >> (8 * i)) & 0xff);
    return head + fields + body + tail;
}

static std::vector<std::string> seeds()
{
    std::string text = "sun_vector [1 2 3]\nsun_color [1 1 0.9]\n";
    std::string long_text;
    for (int i = 0; i < 200; i++)
        long_text += std::to_string(i * 7919 % 1000) + " ";
    return {
        member(text, 0, ""),
        member(long_text, 0, ""),
        member(text, 4 | 8 | 16 | 2, std::string("\x03\x00xyz", 5) + "name" + '\0' + "note" +
                                         '\0' + "\x12\x34"),
        // One stored block.
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x05\x00\xfa\xff" "abcde", 20),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@loose.gz", data, size))
        return 0;
    fuzz_drain_file("@loose");
    std::string saf = std::to_string(size) + " member.gz\n-\n";
    saf.append((const char *)data, size);
    saf += "bytes of the next member";
    if (!fuzz_write_file(fuzz_data() + "in.saf", saf))
        return 0;
    path_reset();
    fuzz_drain_file("@member");
    return 0;
}
