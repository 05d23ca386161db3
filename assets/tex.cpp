// The texture manager: names to GL textures through a cache with generations,
// and the cache of RGBA pixels for software composition.
#include <GL/gl.h>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "assets/file.h"
#include "assets/font.h"
#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/prefetch.h"
#include "assets/scan.h"
#include "assets/tex.h"
#include "assets/texanim.h"

// Turns asset names into GL textures and, separately, into RGBA pixel chains, and keeps both
// results in caches searched by name. A load parses the name, looks in its cache, then takes a
// prefetched image or opens the file and lets the first token pick the decoder; the decoded mip
// chain is reduced, brought to powers of 2 and then uploaded or kept as pixels. Both caches share
// the generation counter: tex_new_generation opens a round, loads mark what they use, and
// tex_purge deletes what was not asked for since. Purging before those loads would drop all but
// the permanent entries.
int g_tex_generation = 0;
int64_t g_tex_bytes = 0;
// Read when a name is parsed, so a change affects later loads while cached textures keep the size
// they have. With 1, a 512x256 image is uploaded from its 256x128 level.
int g_model_texture_reduction = 1; // a default config: 10 - 9 levels

void tex_set_model_texture_reduction(int levels)
{
    g_model_texture_reduction = levels;
}

// Struct and name share one allocation, so a single free releases both. The cache holds pointers,
// so entries stay put when its array grows. The GL texture has to be deleted separately, as
// tex_drop does.
struct TextureCacheEntry {
    unsigned id;
    int generation; // 0 = permanent
    // How far g_tex_bytes rose during the load; added again when a later generation first uses the
    // entry.
    int64_t bytes;
    uint32_t key;   // name_key of the name
    char name[1];   // stored behind the entry
};

// Owns its pixels: the pointer image_load hands out stays valid until the entry is purged.
struct ImageCacheEntry {
    int width, height, channels;
    unsigned char *pixels;
    int generation;
    int64_t bytes;
    uint32_t key;
    char name[1];
};

// A name that did not open while misses are remembered.
struct TextureMiss {
    uint32_t key;
    char *name;
};

static GrowArray g_tex_cache;   // TextureCacheEntry *, in load order
static GrowArray g_image_cache; // ImageCacheEntry *
static GrowArray g_tex_misses;  // TextureMiss; items NULL while not remembering

// A hash of the name with letters folded to lower case: names that are equal
// ignoring case have equal keys, so most entries are passed over unread.
static uint32_t name_key(const char *name)
{
    // This is 32-bit FNV-1a; the wraparound of unsigned multiplication is part of the hash.
    uint32_t h = 2166136261u;
    // Read as unsigned char because tolower is undefined for negative values other than EOF, which
    // a signed char above 127 would give.
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        h = (h ^ (uint32_t)tolower(*p)) * 16777619u;
    return h;
}

// A zeroed entry with the name stored behind it.
template <typename Entry> static Entry *cache_entry_new(const char *name)
{
    size_t n = strlen(name);
    auto *e = (Entry *)mem_alloc(sizeof(Entry) + n + 1);
    // Clearing the struct alone is enough, as the name with its terminator is copied in next.
    memset(e, 0, sizeof(Entry));
    memcpy(e->name, name, n + 1);
    e->key = name_key(name);
    return e;
}

static int is_pow2(int v)
{
    // v & (v - 1) clears the lowest set bit, which leaves 0 for a power of 2: 64 & 63 is 0, but 96
    // & 95 is 64. The first test keeps out 0 and negatives.
    return v > 0 && (v & (v - 1)) == 0;
}

static int next_pow2(int v)
{
    // Gives 128 for both 100 and 128, and 1 for anything below 2. Works for v up to 2^30, the
    // largest power of 2 an int holds.
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The name rules shared by textures and software images.
struct TexName {
    // Points into the asked string, so a TexName must not outlive it.
    const char *name; // without the "!"
    int drop;         // top levels to drop
    int repeat_s, repeat_t;
};

static TexName tex_parse_name(const char *name)
{
    TexName n = {name, g_model_texture_reduction, 0, 0};
    if (name[0] == '!') {
        n.name = name + 1;
        n.drop = 0;
    }
    // The dot belongs to the marker, which must therefore stand right before it: "road-repeat.png"
    // repeats on both axes, "road-repeat-2.png" on neither.
    int both = strstr(n.name, "-repeat.") != nullptr;
    n.repeat_s = both || strstr(n.name, "-hrepeat.");
    n.repeat_t = both || strstr(n.name, "-vrepeat.");
    return n;
}

int tex_name_matches(const char *stored, const char *asked)
{
    // The exact test comes first so that a correct name gives no warning. A name differing in case
    // is still accepted, with a warning on each such lookup.
    if (strcmp(stored, asked) == 0)
        return 1;
    if (strcasecmp(stored, asked) != 0)
        return 0;
    msg_printf("Warning: case mismatch on '%.900s'", asked);
    return 1;
}

// Index of the first entry named so (exactly or ignoring case), or -1.
template <typename Entry> static int cache_find(GrowArray *cache, const char *name)
{
    // The arrays start out as zeroed statics, so the first lookup sets them up; the loaders rely
    // on this when they push after a miss.
    if (!cache->items)
        mem_array_init(cache, sizeof(Entry *));
    uint32_t key = name_key(name);
    for (int i = 0; i < cache->count; i++) {
        Entry *e = *(Entry **)mem_array_at(cache, i);
        // Since a name in another case hits the existing entry, the cache does not gather entries
        // that differ in case alone.
        if (e->key == key && tex_name_matches(e->name, name))
            return i;
    }
    return -1;
}

// A hit of an older generation is used again now; generation 0 stays.
template <typename Entry> static void cache_touch(Entry *e)
{
    // The bytes are added once per generation: an entry of generation 2 touched in generation 3
    // adds them and becomes 3, so the next touch adds nothing.
    if (e->generation != 0 && e->generation != g_tex_generation) {
        e->generation = g_tex_generation;
        g_tex_bytes += e->bytes;
    }
}

void tex_misses_begin()
{
    // Releases the names of an earlier begin, so that calling begin twice does not leak them.
    tex_misses_end();
    mem_array_init(&g_tex_misses, sizeof(TextureMiss));
}

void tex_misses_end()
{
    // With nothing remembered the count is 0 and the loop does nothing, so this can be called
    // without a begin.
    for (int i = 0; i < g_tex_misses.count; i++)
        free(((TextureMiss *)mem_array_at(&g_tex_misses, i))->name);
    mem_array_free(&g_tex_misses);
}

static int tex_missed_before(const char *name, uint32_t key)
{
    for (int i = 0; i < g_tex_misses.count; i++) {
        auto *m = (const TextureMiss *)mem_array_at(&g_tex_misses, i);
        // The comparison is exact, unlike in cache_find: where file names are case-sensitive,
        // "Road.png" failing to open says nothing about "road.png".
        if (m->key == key && strcmp(m->name, name) == 0)
            return 1;
    }
    return 0;
}

static void tex_remember_miss(const char *name, uint32_t key)
{
    // If the copy or the push fails the miss is just not remembered, and the next request tries
    // the file again.
    TextureMiss m = {key, strdup(name)};
    if (m.name && !mem_array_push(&g_tex_misses, &m))
        free(m.name);
}

// Opens the name and reads its first token. `used` is the bytes that token
// took from the file's start, -1 when blanks came before it.
static DataStream *tex_open(const char *name, char *magic, int *used)
{
    uint32_t key = name_key(name);
    // Returns before the open and its message, which is why a remembered name is reported once.
    if (g_tex_misses.items && tex_missed_before(name, key))
        return nullptr;
    DataStream *s = file_open(name, "rb");
    if (!s) {
        if (g_verbose)
            msg_printf("Can't open texture \"%.900s\"", name);
        if (g_tex_misses.items)
            tex_remember_miss(name, key);
        return nullptr;
    }
    int n = -1;
    // A file that opens but holds no token also gives NULL, yet is not remembered as a miss. The
    // width of 15 leaves room for the terminator in the callers' 16-byte buffers.
    if (file_scanf(s, "%15s%n", magic, &n) != 1) {
        file_close(s);
        return nullptr;
    }
    *used = n == (int)strlen(magic) ? n : -1;
    return s;
}

// The body of a PNG whose first bytes the magic took; 0 for anything else.
static int tex_read_png(DataStream *s, const char *name, const char *magic, int used,
                        unsigned char **chain, int *w, int *h, int *channels)
{
    // The stream already stands behind the token, so those bytes are passed along for the PNG
    // reader to start from. With blanks before the token they are not the file's start, and used
    // is -1.
    return used > 0 &&
           image_read_png_stream(s, name, (const unsigned char *)magic, used, chain, w, h,
                                 channels);
}

unsigned tex_load(const char *asked)
{
    if (!asked || !glcaps_have_context())
        return 0;
    TexName n = tex_parse_name(asked);
    // Looked up without the "!", so both spellings share one entry and the first load settles its
    // detail.
    int i = cache_find<TextureCacheEntry>(&g_tex_cache, n.name);
    if (i >= 0) {
        auto *e = *(TextureCacheEntry **)mem_array_at(&g_tex_cache, i);
        cache_touch(e);
        return e->id;
    }
    // Taken before any upload so that the difference gives the entry's size, whichever branch
    // below makes the texture.
    int64_t before = g_tex_bytes;
    // tex_upload_image takes the wrap modes inside the sizes: a width of 256 with repeat is passed
    // as 0x10100. w and h themselves stay free of the bits for the check further down.
    int wbit = n.repeat_s ? TEX_REPEAT_BIT : 0, hbit = n.repeat_t ? TEX_REPEAT_BIT : 0;
    unsigned id = 0;
    unsigned char *chain = nullptr;
    int w = 0, h = 0, channels = 0, is_image = 0;
    // A prefetched chain now belongs to this function, which frees it after the upload.
    if (prefetch_take_image(n.name, &chain, &w, &h, &channels)) {
        id = tex_upload_image(chain, w | wbit, h | hbit, channels, n.drop);
        free(chain);
        is_image = 1;
    } else {
        char magic[16] = "";
        int used;
        DataStream *s = tex_open(n.name, magic, &used);
        if (!s)
            return 0;
        if (strcmp(magic, "ANIM1") == 0) {
            // The animation reader creates the texture itself and keeps its own frames; n.drop is
            // not applied to them.
            id = tex_anim_read(s, n.repeat_s, n.repeat_t);
        } else if (image_read_texture_body(magic, s, &chain, &w, &h, &channels) ||
                   tex_read_png(s, n.name, magic, used, &chain, &w, &h, &channels)) {
            id = tex_upload_image(chain, w | wbit, h | hbit, channels, n.drop);
            free(chain);
            is_image = 1;
        }
        file_close(s);
    }
    // Failures are not cached, so the same name is decoded again next time unless its miss was
    // remembered.
    if (!id)
        return 0;
    // w and h are still the sizes in the file, as the resampling worked on copies. Animations
    // leave them 0, which is no power of 2, hence the is_image test.
    if (is_image && (!is_pow2(w) || !is_pow2(h)))
        msg_printf("Warning: Non power of 2 texture '%.950s'", n.name);
    auto *e = cache_entry_new<TextureCacheEntry>(n.name);
    e->id = id;
    e->generation = g_tex_generation;
    e->bytes = g_tex_bytes - before;
    if (!mem_array_push(&g_tex_cache, &e))
        free(e); // the texture stays, uncached
    return id;
}

int image_load(const char *asked, unsigned char **out, int *out_w, int *out_h)
{
    if (!asked)
        return 0;
    TexName n = tex_parse_name(asked);
    // No GL context is asked for here, so software images load without one.
    int i = cache_find<ImageCacheEntry>(&g_image_cache, n.name);
    ImageCacheEntry *e = nullptr;
    if (i >= 0) {
        e = *(ImageCacheEntry **)mem_array_at(&g_image_cache, i);
        cache_touch(e);
    } else {
        unsigned char *chain = nullptr;
        int w = 0, h = 0, channels = 0;
        if (!prefetch_take_image(n.name, &chain, &w, &h, &channels)) {
            char magic[16] = "";
            int used;
            DataStream *s = tex_open(n.name, magic, &used);
            if (!s)
                return 0;
            int ok = image_read_texture_body(magic, s, &chain, &w, &h, &channels) ||
                     tex_read_png(s, n.name, magic, used, &chain, &w, &h, &channels);
            file_close(s);
            if (!ok)
                return 0;
        }
        // The input is freed or handed back, even on failure, so the old pointer must be replaced
        // by the result.
        chain = tex_prepare_image(chain, &w, &h, channels, n.drop);
        // Brings RGB to four channels, so that every cached image is RGBA and callers need not
        // ask. If the conversion fails, chain becomes NULL and the test below catches it together
        // with a failed preparation.
        if (chain && channels == 3) {
            unsigned char *rgba = image_rgb_to_rgba(chain, w, h);
            free(chain);
            chain = rgba;
        }
        if (!chain)
            return 0;
        e = cache_entry_new<ImageCacheEntry>(n.name);
        e->width = w;
        e->height = h;
        e->channels = 4;
        e->pixels = chain;
        e->generation = g_tex_generation;
        e->bytes = (int64_t)w * h * 4;
        // Unlike tex_load, which can return an uncached id, this has to fail: the cache owns the
        // pixels, and without an entry nobody would free them.
        if (!mem_array_push(&g_image_cache, &e)) {
            free(chain);
            free(e);
            return 0;
        }
    }
    *out = e->pixels;
    *out_w = e->width;
    *out_h = e->height;
    return 1;
}

// n texels of RGB as RGBA, alpha 255.
static void tex_rgb_to_rgba(const unsigned char *rgb, unsigned char *rgba, size_t n)
{
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four bytes read, the fourth replaced: all but the last texel.
    for (; i + 1 < n; i++) {
        uint32_t v;
        memcpy(&v, rgb + 3 * i, 4);
        // On a little-endian machine the top byte is the fourth in memory, so this overwrites the
        // next texel's red with alpha 255.
        v |= 0xff000000u;
        memcpy(rgba + 4 * i, &v, 4);
    }
#endif
    // Does the last texel after the fast loop, or all of them on other byte orders.
    for (; i < n; i++) {
        memcpy(rgba + 4 * i, rgb + 3 * i, 3);
        rgba[4 * i + 3] = 255;
    }
}

// Uploads every level of a chain into the bound texture; the bytes uploaded.
// RGB levels go up as RGBA into the same RGB texture (or, with `opaque`, into
// an RGBA one): GL implementations keep RGB texels in four bytes and take
// RGBA in faster than they convert RGB, fastest when nothing is converted.
static int64_t tex_upload_levels(const unsigned char *chain, int w, int h, int channels,
                                 int opaque = 0)
{
    GLint align;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    // Rows in a chain are packed without padding. At the GL default of 4, a 2-texel RGB row of 6
    // bytes would be read as 8. The old value is restored at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    // Sized for the top level and reused for the smaller ones. If the allocation fails, the levels
    // go up as plain RGB instead, also when opaque was asked for.
    auto *rgba = channels == 3 ? (unsigned char *)malloc((size_t)w * h * 4) : nullptr;
    int64_t bytes = 0;
    for (int level = 0;; level++) {
        if (rgba) {
            tex_rgb_to_rgba(chain, rgba, (size_t)w * h);
            glTexImage2D(GL_TEXTURE_2D, level, opaque ? 4 : 3, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba);
        } else {
            glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format, GL_UNSIGNED_BYTE, chain);
        }
        // Counts the chain's own bytes, not the RGBA sent: a 4x2 RGB chain has levels of 24, 6 and
        // 3 bytes, 33 in all.
        int64_t n = (int64_t)w * h * channels;
        bytes += n;
        chain += n;
        if (w == 1 && h == 1)
            break;
        // A side that reaches 1 stays there while the other goes on halving, so 4x1 is followed by
        // 2x1 and 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    free(rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    return bytes;
}

void tex_replace_levels(const unsigned char *chain, int w, int h, int channels)
{
    // The byte count is dropped, so swapping animation frames does not raise g_tex_bytes.
    tex_upload_levels(chain, w, h, channels);
}

// The commonest colour along the image's edges, from a histogram of 8 levels
// per channel; only seen where clamp-to-edge is missing.
static void tex_edge_colour(const unsigned char *rgb, int w, int h, GLfloat *out)
{
    // Static to keep the tables off the stack; they are cleared on each call, and two calls must
    // not run at the same time.
    static int count[512];
    static int sum[512][3];
    memset(count, 0, sizeof count);
    memset(sum, 0, sizeof sum);
    auto add = [&](int x, int y) {
        const unsigned char *p = rgb + ((size_t)y * w + x) * 3;
        // The top three bits of each channel form a 9-bit index: (200, 100, 50) gives 6, 3 and 1,
        // so 384 + 24 + 1 = 409.
        int bin = (p[0] >> 5) << 6 | (p[1] >> 5) << 3 | p[2] >> 5;
        count[bin]++;
        for (int c = 0; c < 3; c++)
            sum[bin][c] += p[c];
    };
    for (int x = 0; x < w; x++) {
        add(x, 0);
        add(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        add(0, y);
        add(w - 1, y);
    }
    // On a tie the lower bin wins, since only a larger count replaces it.
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (count[i] > count[best])
            best = i;
    // The mean of the colours that fell in the bin, scaled to 0..1: reds of 200 and 210 give 410 /
    // 510, about 0.80.
    for (int c = 0; c < 3; c++)
        out[c] = count[best] ? sum[best][c] / (255.0f * count[best]) : 0.0f;
    out[3] = 0.0f;
}

// The border colour tex_create gives the chain.
struct TexBorder {
    // Stays transparent black for RGBA chains.
    GLfloat rgba[4] = {0, 0, 0, 0};
    TexBorder(const unsigned char *chain, int w, int h, int channels)
    {
        if (channels == 3)
            tex_edge_colour(chain, w, h, rgba);
    }
};

// A new bound texture with the parameters tex_create gives a chain of that
// border, its levels not yet made.
static GLuint tex_begin(const TexBorder &border, int repeat_s, int repeat_t)
{
    // Leaves the new texture bound, because the callers fill its levels through that binding.
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Empties the error queue, so that an error seen in the loop below comes from
    // GL_CLAMP_TO_EDGE.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint min_filter = GL_LINEAR_MIPMAP_NEAREST;
    const GLenum wraps[2] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
    const int repeats[2] = {repeat_s, repeat_t};
    for (int axis = 0; axis < 2; axis++) {
        if (repeats[axis])
            continue;
        // If this is refused, the GL_CLAMP set above stays in force. Linear filtering would then
        // blend the border colour into the edges, so minification falls back to nearest texels.
        glTexParameteri(GL_TEXTURE_2D, wraps[axis], GL_CLAMP_TO_EDGE);
        if (glGetError() != GL_NO_ERROR)
            min_filter = GL_NEAREST_MIPMAP_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border.rgba);
    return id;
}

static unsigned tex_create_as(const unsigned char *chain, int w, int h, int channels,
                              int repeat_s, int repeat_t, int opaque)
{
    // A chain size of 0 marks dimensions or channels that cannot be used, and is refused before
    // any GL call.
    if (!chain || !glcaps_have_context() || !image_chain_bytes(w, h, channels))
        return 0;
    GLuint id = tex_begin(TexBorder(chain, w, h, channels), repeat_s, repeat_t);
    g_tex_bytes += tex_upload_levels(chain, w, h, channels, opaque);
    // Leaves no texture bound, whatever was bound before the call.
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

unsigned tex_create(const unsigned char *chain, int w, int h, int channels, int repeat_s,
                    int repeat_t)
{
    return tex_create_as(chain, w, h, channels, repeat_s, repeat_t, 0);
}

unsigned tex_create_opaque(const unsigned char *chain, int w, int h)
{
    return tex_create_as(chain, w, h, 3, 0, 0, 1);
}

// Every level of the bound texture filled from `source`, which holds the same
// chain: the levels are made empty, then copied in GL. 0 when a copy failed.
static int tex_copy_levels(GLuint source, GLuint id, int w, int h, int channels)
{
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    // Old errors would otherwise be taken for a failed copy by the check at the end.
    while (glGetError() != GL_NO_ERROR) {
    }
    // All levels are defined before the first copy because glCopyImageSubData rejects an
    // incomplete texture. This loop acts on the bound texture, which must be id, while the copy
    // names both.
    for (int level = 0, lw = w, lh = h;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, channels, lw, lh, 0, format, GL_UNSIGNED_BYTE, nullptr);
        if (lw == 1 && lh == 1)
            break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    for (int level = 0, lw = w, lh = h;; level++) {
        pglCopyImageSubData(source, GL_TEXTURE_2D, level, 0, 0, 0, id, GL_TEXTURE_2D, level, 0, 0,
                            0, lw, lh, 1);
        if (lw == 1 && lh == 1)
            break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return glGetError() == GL_NO_ERROR;
}

void tex_create_copies(const unsigned char *chain, int w, int h, int channels, int repeat_s,
                       int repeat_t, unsigned *ids, int count)
{
    // Cleared first, so that all ids are 0 when the first texture cannot be made.
    for (int i = 0; i < count; i++)
        ids[i] = 0;
    if (count < 1 || !(ids[0] = tex_create(chain, w, h, channels, repeat_s, repeat_t)))
        return;
    // A local switch: after one failed copy, the remaining textures are uploaded without trying
    // again.
    int copy = g_gl_has_copy_image;
    int64_t bytes = (int64_t)image_chain_bytes(w, h, channels);
    TexBorder border(chain, w, h, channels); // the same for every copy
    for (int i = 1; i < count; i++) {
        ids[i] = tex_begin(border, repeat_s, repeat_t);
        if (copy && !tex_copy_levels(ids[0], ids[i], w, h, channels))
            copy = 0; // and this one is uploaded over what the copy left
        g_tex_bytes += copy ? bytes : tex_upload_levels(chain, w, h, channels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

unsigned tex_create_packed(const unsigned char *chain, int w, int h, int channels)
{
    return tex_create(chain, w & ~TEX_REPEAT_BIT, h & ~TEX_REPEAT_BIT, channels,
                      (w & TEX_REPEAT_BIT) != 0, (h & TEX_REPEAT_BIT) != 0);
}

// A level resampled by nearest neighbour to the powers of 2 at or above its
// sides, with its smaller levels built; NULL when too large.
static unsigned char *tex_resample(const unsigned char *src, int w, int h, int channels,
                                   int *out_w, int *out_h)
{
    int W = next_pow2(w), H = next_pow2(h);
    unsigned char *dst = image_alloc_chain(W, H, channels);
    if (!dst)
        return nullptr;
    for (int y = 0; y < H; y++) {
        // Scales the row down to the source: with h = 96 and H = 128, row 127 maps to 127 * 96 /
        // 128 = 95, the last one. As y < H the result stays below h, and 64 bits keep the product
        // from overflowing.
        const unsigned char *row = src + (size_t)((int64_t)y * h / H) * w * channels;
        for (int x = 0; x < W; x++)
            memcpy(dst + ((size_t)y * W + x) * channels,
                   row + (size_t)((int64_t)x * w / W) * channels, channels);
    }
    // Only the top level comes from the source; the smaller ones are rebuilt, since the source's
    // own levels have other sizes.
    image_build_mips(dst, W, H, channels, 0);
    *out_w = W;
    *out_h = H;
    return dst;
}

// Steps down the chain up to `drop` times while both sides exceed 128.
static const unsigned char *tex_drop_levels(const unsigned char *chain, int *w, int *h,
                                            int channels, int drop)
{
    // With drop = 3, 1024x256 steps to 512x128 and stops there, because the height no longer
    // exceeds 128. The result points into the given chain and must not be freed by itself.
    for (int i = 0; i < drop && *w > 128 && *h > 128; i++) {
        chain += (size_t)*w * *h * channels;
        *w = *w > 1 ? *w / 2 : 1;
        *h = *h > 1 ? *h / 2 : 1;
    }
    return chain;
}

unsigned char *tex_prepare_image(unsigned char *chain, int *w, int *h, int channels, int drop)
{
    if (!chain)
        return nullptr;
    int lw = *w, lh = *h;
    // Levels are dropped first, so any resampling starts from the level that is kept.
    const unsigned char *level = tex_drop_levels(chain, &lw, &lh, channels, drop);
    unsigned char *out;
    if (!is_pow2(lw) || !is_pow2(lh)) {
        out = tex_resample(level, lw, lh, channels, &lw, &lh);
    } else if (level != chain) {
        // The kept levels are copied out because the result must be the start of an allocation
        // that the caller can free.
        size_t bytes = image_chain_bytes(lw, lh, channels);
        out = (unsigned char *)malloc(bytes);
        if (out)
            memcpy(out, level, bytes);
    } else {
        return chain;
    }
    // Freed even when the new chain could not be made; the sizes then keep their old values.
    free(chain);
    if (out) {
        *w = lw;
        *h = lh;
    }
    return out;
}

unsigned tex_upload_image(const unsigned char *chain, int w, int h, int channels, int drop)
{
    int repeat_s = (w & TEX_REPEAT_BIT) != 0, repeat_t = (h & TEX_REPEAT_BIT) != 0;
    // The repeat bits must go before the sizes are checked or used in arithmetic.
    w &= ~TEX_REPEAT_BIT;
    h &= ~TEX_REPEAT_BIT;
    if (!chain || !glcaps_have_context() || !image_chain_bytes(w, h, channels))
        return 0;
    unsigned char *resampled = nullptr;
    if (!is_pow2(w) || !is_pow2(h)) {
        // Here resampling comes before dropping, so the levels stepped over are those of the
        // rebuilt chain.
        resampled = tex_resample(chain, w, h, channels, &w, &h);
        if (!resampled)
            return 0;
        chain = resampled;
    }
    const unsigned char *level = tex_drop_levels(chain, &w, &h, channels, drop);
    unsigned id = tex_create(level, w, h, channels, repeat_s, repeat_t);
    // Must wait until after the upload, since level may point into it. It is NULL when nothing was
    // resampled, and the caller's chain is left alone.
    free(resampled);
    return id;
}

unsigned tex_create_text(const char *text, int w, int h)
{
    int bits_w = w & TEX_REPEAT_BIT, bits_h = h & TEX_REPEAT_BIT;
    w &= ~TEX_REPEAT_BIT;
    h &= ~TEX_REPEAT_BIT;
    if (!glcaps_have_context())
        return 0;
    unsigned char *chain = image_alloc_chain(w, h, 4);
    if (!chain)
        return 0;
    // White even where transparent, so that filtering between a glyph and its surroundings changes
    // the alpha and not the colour.
    for (size_t i = 0; i < (size_t)w * h; i++)
        memcpy(chain + i * 4, "\xff\xff\xff\x00", 4);
    font_render_text_rgba(chain, w, h, 1.0f, 1.0f, 1.0f, 1.0f, text);
    // Has to come before the ring is cleared, as building the smaller levels would overwrite a
    // ring made on them earlier.
    image_build_mips_rgba(chain, w, h);
    // A clear outer ring on every level keeps clamped edges transparent.
    unsigned char *level = chain;
    for (int lw = w, lh = h; lw > 0 && lh > 0; lw /= 2, lh /= 2) {
        for (int y = 0; y < lh; y++)
            for (int x = 0; x < lw; x++)
                if (y == 0 || y == lh - 1 || x == 0 || x == lw - 1)
                    memcpy(level + ((size_t)y * lw + x) * 4, "\xff\xff\xff\x00", 4);
        level += (size_t)lw * lh * 4;
    }
    unsigned id = tex_create_packed(chain, w | bits_w, h | bits_h, 4);
    free(chain);
    return id;
}

const char *tex_name(unsigned id)
{
    // The string belongs to the entry and is gone once that is purged. tex_anim_purge uses this
    // lookup to learn whether a texture is still cached.
    for (int i = 0; i < g_tex_cache.count; i++) {
        auto *e = *(TextureCacheEntry **)mem_array_at(&g_tex_cache, i);
        if (e->id == id)
            return e->name;
    }
    return nullptr;
}

const char *image_cache_name(const unsigned char *pixels)
{
    for (int i = 0; i < g_image_cache.count; i++) {
        auto *e = *(ImageCacheEntry **)mem_array_at(&g_image_cache, i);
        // Compares the pointer, so it must be the very one image_load gave out, not one to a
        // smaller level.
        if (e->pixels == pixels)
            return e->name;
    }
    return nullptr;
}

static int tex_is_old(int generation, int all)
{
    return all || (generation != 0 && generation != g_tex_generation);
}

static void tex_drop(int all)
{
    // Without a context the entries are still freed and only the GL deletion is skipped.
    int gl = glcaps_have_context();
    // Runs backwards so that erasing an entry does not shift ones still to be visited.
    for (int i = g_tex_cache.count - 1; i >= 0; i--) {
        auto *e = *(TextureCacheEntry **)mem_array_at(&g_tex_cache, i);
        if (!tex_is_old(e->generation, all))
            continue;
        if (g_verbose)
            msg_printf("deleting tid %d (%.900s)", (int)e->id, e->name);
        if (gl)
            glDeleteTextures(1, &e->id);
        mem_array_erase(&g_tex_cache, i);
        free(e);
    }
    for (int i = g_image_cache.count - 1; i >= 0; i--) {
        auto *e = *(ImageCacheEntry **)mem_array_at(&g_image_cache, i);
        if (!tex_is_old(e->generation, all))
            continue;
        if (g_verbose)
            msg_printf("deleting image %.900s", e->name);
        mem_array_erase(&g_image_cache, i);
        free(e->pixels);
        free(e);
    }
    // Must come last: an animation is kept while its texture has a cache entry, so the old entries
    // have to be gone by now.
    tex_anim_purge(all);
}

void tex_new_generation()
{
    // Deletes nothing yet. If generation 1 loaded A and B and generation 2 asks for A alone, the
    // following tex_purge removes B.
    g_tex_generation++;
    g_tex_bytes = 0;
}

void tex_purge()
{
    tex_drop(0);
}

void tex_shutdown()
{
    // Takes the permanent entries of generation 0 as well.
    tex_drop(1);
}
