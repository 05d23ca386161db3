// ".seq" texture animations: the input is an animation file read the way the
// texture loader reads one, its magic first. Without a GL context no texture
// is made, so every animation read is freed again.
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/scan.h"
#include "assets/texanim.h"
#include "tests/fuzz/fuzz_support.h"

static std::string z7_frame(int w, int h, int salt)
{
    std::string f = "Z7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int i = 0; i < w * h * 4; i++)
        f += (char)(i * 29 + salt);
    return f;
}

static std::vector<std::string> seeds()
{
    // The PNG frames the seeds name, in the per-user folder.
    unsigned char pixels[4 * 4 * 4];
    for (int i = 0; i < (int)sizeof pixels; i++)
        pixels[i] = (unsigned char)(i * 17);
    image_write_png_rgba((fuzz_home() + "frame.png").c_str(), pixels, 4, 4);
    image_write_png_rgba((fuzz_home() + "small.png").c_str(), pixels, 2, 2);
    return {
        "ANIM1 3 2 4 1\n0 1 0\n" + z7_frame(2, 2, 0) + z7_frame(2, 2, 5),
        "ANIM1 2 2 1 0\n1 0\nPNG @frame.png\nPNG  @frame.png \r\n",
        "ANIM1 2 2 1 0\n0 1\nPNG @frame.png\nPNG @small.png\n",
        "ANIM1 1 2 1 0\n0\nPNG @frame.png\n" + z7_frame(4, 4, 1),
        "ANIM1 4 1 2 1\n0 0 0 0\n" + z7_frame(1, 3, 9),
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzz_declares_huge_image(data, size, FUZZ_IMAGE_PIXELS_MAX))
        return 0;
    if (!fuzz_write_input("@anim.seq", data, size))
        return 0;
    DataStream *s = file_open("@anim.seq", "rb");
    if (!s)
        return 0;
    char magic[16] = "";
    if (file_scanf(s, "%15s", magic) == 1 && strcmp(magic, "ANIM1") == 0 &&
        tex_anim_read(s, 0, 1) != 0)
        abort(); // no context, no texture
    file_close(s);
    if (tex_anim_count() != 0)
        abort();
    return 0;
}
