// Gzip members: the input is a gzip file, read through a data-file stream as a
// loose "name.gz" and again as a ".gz" member of an archive, where the
// member's size bounds the compressed bytes.
#include "assets/path.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/gzip_fixture.h"

static std::vector<std::string> seeds()
{
    std::string text = "sun_vector [1 2 3]\nsun_color [1 1 0.9]\n";
    std::string long_text;
    for (int i = 0; i < 200; i++)
        long_text += std::to_string(i * 7919 % 1000) + " ";
    GzHeaderFields all;
    all.extra = "xyz";
    all.has_extra = true;
    all.name = "name";
    all.comment = "note";
    all.header_check = true;
    return {
        fixture_gz_deflate(text),
        fixture_gz_deflate(long_text),
        fixture_gz_deflate(text, all),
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
