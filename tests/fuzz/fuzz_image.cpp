// Images: the input is one image file, given to every reader in turn (PPM,
// PGM, "Z6"/"Z7" as RGB and as RGBA, PNG as colour and as 16-bit grey). A
// chain a reader returns must be as long as its sizes say.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>

#include "assets/file.h"
#include "assets/image.h"
#include "assets/scan.h"
#include "tests/fuzz/fuzz_support.h"

// Writes the input under one name and lets each image reader try it, whatever format it really
// has. A reader may refuse the input, but when it succeeds its buffer goes to check_chain and is
// then freed here. The stream readers consume what they read, so each gets a freshly opened
// stream, while the PNG readers take the name. The seeds are small hand-built images plus PNGs
// that png_bytes encodes in memory from a PngSeed.
static const char INPUT[] = "@img";

// Reads the last byte of a chain: a chain shorter than its sizes is caught by
// the address sanitizer here.
static void check_chain(const unsigned char *chain, int w, int h, int channels, int levels)
{
    // With levels set, the buffer holds a whole mip chain and image_chain_bytes gives its length.
    // Otherwise it is one image: 3 x 3 with 2 channels is 18 bytes.
    size_t bytes = levels ? image_chain_bytes(w, h, channels) : (size_t)w * h * channels;
    if (!chain || w <= 0 || h <= 0 || !bytes)
        abort();
    // The volatile target keeps the compiler from dropping a read whose value is not used.
    volatile unsigned char last = chain[bytes - 1];
    (void)last;
}

// PNG bytes made with libpng: colour type, depth, interlacing, a text chunk.
struct PngSeed {
    int w, h, type, depth, interlace;
    const char *text; // a tEXt chunk's key, or NULL
    int palette;      // with a tRNS chunk
};

// The libpng write callback: the io pointer is the std::string handed to png_set_write_fn, and it
// grows with each block.
static void append_bytes(png_structp png, png_bytep data, size_t n)
{
    ((std::string *)png_get_io_ptr(png))->append((const char *)data, n);
}

static std::string png_bytes(const PngSeed &p)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, and the seed then becomes an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, p.w, p.h, p.depth, p.type, p.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The tRNS chunk gives alpha for the first two of the four colours only; the PNG format takes
    // the remaining ones as opaque.
    if (p.palette) {
        png_color colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_byte alpha[2] = {0, 128};
        png_set_PLTE(png, info, colours, 4);
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    // The text is set before png_write_info so that its chunk comes ahead of the pixel data.
    if (p.text) {
        png_text t = {};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = (png_charp)p.text;
        t.text = (png_charp) "1";
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    // Grey and palette images both have one channel, a palette pixel being a single index.
    int channels = p.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : p.type == PNG_COLOR_TYPE_RGB ? 3
                   : p.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Rows are rounded up to whole bytes: 6 grey pixels of 2 bits are 12 bits, and (12 + 7) / 8
    // gives 2 bytes.
    size_t row = ((size_t)p.w * channels * p.depth + 7) / 8;
    std::vector<png_byte> pixels(row * p.h);
    // A repeatable pattern that depends only on the byte's place. With a palette it is masked to
    // the low two bits, so byte 1 is 37 & 3 = 1.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (png_byte)(i * 37 % 251 & (p.palette ? 3 : 255));
    std::vector<png_bytep> rows(p.h);
    // png_write_image wants a pointer to each full row and makes the interlace passes itself.
    for (int y = 0; y < p.h; y++)
        rows[y] = pixels.data() + row * y;
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

static std::vector<std::string> seeds()
{
    std::string z6 = "Z6\n4 2\n", z7 = "Z7\n# a comment\n3 3\n";
    // The byte counts match the header sizes: 4 x 2 pixels of 3 bytes here, 3 x 3 pixels of 4
    // bytes for the Z7 image.
    for (int i = 0; i < 4 * 2 * 3; i++)
        z6 += (char)(i * 11);
    for (int i = 0; i < 3 * 3 * 4; i++)
        z7 += (char)(255 - i * 7);
    std::string p6 = "P6\n# comment\n3 2\n255\n", p5 = "P5 4 4 15\n";
    for (int i = 0; i < 3 * 2 * 3; i++)
        p6 += (char)(i * 13);
    for (int i = 0; i < 16; i++)
        p5 += (char)i;
    std::vector<std::string> out = {
        z6, z7, p6, p5, "P3\n2 2\n1000\n0 500 1000 1 2 3\n4 5 6 7 8 9\n", "P2 3 1 7 0 3 7\n",
    };
    const PngSeed pngs[] = {
        {4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, nullptr, 0},
        {5, 3, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7, nullptr, 0},
        {3, 3, PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, nullptr, 0},
        {6, 2, PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, "[mip_max_alpha]", 0},
        {4, 4, PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, nullptr, 1},
        {8, 12, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, "[mip_custom]", 0},
        {2, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, "[mip_custom]", 0},
    };
    for (const PngSeed &p : pngs)
        out.push_back(png_bytes(p));
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs that declare too many pixels are dropped before any reader can allocate for them.
    if (fuzz_declares_huge_image(data, size, FUZZ_IMAGE_PIXELS_MAX))
        return 0;
    if (!fuzz_write_input(INPUT, data, size))
        return 0;
    unsigned char *chain = nullptr;
    int w = 0, h = 0, channels = 0;
    if (DataStream *s = file_open(INPUT, "rb")) {
        if (image_read_rgb_stream(s, &chain, &w, &h)) {
            check_chain(chain, w, h, 3, 1);
            free(chain);
        }
        file_close(s);
    }
    if (DataStream *s = file_open(INPUT, "rb")) {
        if (image_read_pgm(s, &chain, &w, &h)) {
            check_chain(chain, w, h, 1, 0);
            free(chain);
        }
        file_close(s);
    }
    if (DataStream *s = file_open(INPUT, "rb")) {
        char magic[16] = "";
        // The magic word is scanned off first, at most 15 characters and the terminator, and the
        // reader continues from the stream's place after it.
        if (file_scanf(s, "%15s", magic) == 1 &&
            image_read_predictive(magic, s, &chain, &w, &h, 4)) {
            check_chain(chain, w, h, 4, 1);
            free(chain);
        }
        file_close(s);
    }
    if (image_read_png(INPUT, &chain, &w, &h, &channels)) {
        if (channels != 3 && channels != 4)
            abort();
        check_chain(chain, w, h, channels, 1);
        free(chain);
    }
    uint16_t *samples = nullptr;
    if (image_read_png_gray16(INPUT, &samples, &w, &h)) {
        // The 16-bit samples are measured as two one-byte channels, without a mip chain.
        check_chain((const unsigned char *)samples, w, h, 2, 0);
        free(samples);
    }
    return 0;
}
