// ".seq" texture animations: frames swapped into one texture by the race tick.
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "assets/glcaps.h"
#include "assets/image.h"
#include "assets/mem.h"
#include "assets/msg.h"
#include "assets/path.h"
#include "assets/scan.h"
#include "assets/tex.h"
#include "assets/texanim.h"

// Bounds on what a ".seq" header may ask for before anything is allocated.
constexpr int TEX_ANIM_MAX_STEPS = 65536;
constexpr int TEX_ANIM_MAX_FRAMES = 1024;

// The chain is NULL until the frame is read, which lets a half-read animation be freed.
struct TexAnimFrame {
    int width, height, channels;
    unsigned char *chain;
};

// Keeps all frames in memory and shows them through one texture. That texture is not released with
// the animation; tex_drop deletes it through its cache entry.
struct TexAnimation {
    unsigned tex;
    int steps;
    int shown;          // frame index now in the texture
    int ticks_per_step;
    int loop;
    int start_tick;
    int stopped;
    int frame_count;
    TexAnimFrame *frames;
    int *sequence;      // frame index per step
};

static GrowArray g_tex_anims; // TexAnimation *

static void tex_anim_free(TexAnimation *a)
{
    for (int i = 0; i < a->frame_count; i++)
        free(a->frames[i].chain);
    free(a->frames);
    free(a->sequence);
    free(a);
}

// A "PNG" frame: the file name is the rest of the line, blank-trimmed.
static int tex_anim_read_png(DataStream *s, TexAnimFrame *f)
{
    char name[1024];
    // A failed read is treated like an empty line, and both end in the message below.
    if (!file_gets(s, name, sizeof name))
        name[0] = 0;
    char *p = name;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strlen(p);
    // Also strips the line end, which would otherwise become part of the file name.
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n'))
        p[--n] = 0;
    if (!*p) {
        msg_add_line("EOF while reading .seq");
        return 0;
    }
    // A name read from a data file stays inside the data folders.
    if (!path_name_is_safe(p)) {
        msg_printf("Warning: refusing file name '%.900s'", p);
        return 0;
    }
    if (!image_read_png(p, &f->chain, &f->width, &f->height, &f->channels)) {
        msg_printf("Can't read %.900s", p);
        return 0;
    }
    return 1;
}

static int tex_anim_read_frames(DataStream *s, TexAnimation *a)
{
    for (int i = 0; i < a->frame_count; i++) {
        TexAnimFrame *f = &a->frames[i];
        // Starts empty, so a failed read matches neither format and ends in the error branch.
        char token[16] = "";
        file_scanf(s, "%15s", token);
        if (strcmp(token, "PNG") == 0) {
            if (!tex_anim_read_png(s, f))
                return 0;
        } else if (strcmp(token, "Z7") != 0 ||
                   !image_read_predictive("Z7", s, &f->chain, &f->width, &f->height, 4)) {
            msg_printf("Error reading .seq frame %d", i);
            return 0;
        } else {
            f->channels = 4;
        }
        // All frames must agree with frame 0, because they take turns in one texture.
        if (f->width != a->frames[0].width || f->height != a->frames[0].height) {
            msg_add_line("Width/height mismatch reading .seq");
            return 0;
        }
        if (f->channels != a->frames[0].channels) {
            msg_add_line("Depth mismatch reading .seq");
            return 0;
        }
    }
    return 1;
}

unsigned tex_anim_read(DataStream *s, int repeat_s, int repeat_t)
{
    int steps = 0, frames = 0, ticks = 0, loop = 0;
    // The lower bounds matter later: tex_anim_update divides by ticks and takes the remainder by
    // steps, and step 0 must exist. The upper bounds limit the allocations below.
    if (file_scanf(s, "%d %d %d %d", &steps, &frames, &ticks, &loop) != 4 || steps <= 0 ||
        steps > TEX_ANIM_MAX_STEPS || frames <= 0 || frames > TEX_ANIM_MAX_FRAMES || ticks <= 0) {
        msg_add_line("Bad .seq header");
        return 0;
    }
    auto *a = (TexAnimation *)mem_alloc(sizeof(TexAnimation));
    memset(a, 0, sizeof *a);
    a->steps = steps;
    a->ticks_per_step = ticks;
    a->loop = loop != 0;
    a->frame_count = frames;
    a->frames = (TexAnimFrame *)mem_alloc(sizeof(TexAnimFrame) * frames);
    // Zeroed so that tex_anim_free can run after a failure at any later point, when some chains
    // are not yet read.
    memset(a->frames, 0, sizeof(TexAnimFrame) * frames);
    a->sequence = (int *)mem_alloc(sizeof(int) * steps);
    for (int i = 0; i < steps; i++) {
        // Checked here once, so tex_anim_update can index the frames without a test.
        if (file_scanf(s, "%d ", &a->sequence[i]) != 1 || a->sequence[i] < 0 ||
            a->sequence[i] >= frames) {
            msg_printf("Bad frame index in .seq step %d", i);
            tex_anim_free(a);
            return 0;
        }
    }
    if (!tex_anim_read_frames(s, a)) {
        tex_anim_free(a);
        return 0;
    }
    // The texture starts with the frame of step 0, which need not be frame 0.
    const TexAnimFrame *first = &a->frames[a->sequence[0]];
    a->tex = tex_create(first->chain, first->width, first->height, first->channels, repeat_s,
                        repeat_t);
    a->shown = a->sequence[0];
    if (!g_tex_anims.items)
        mem_array_init(&g_tex_anims, sizeof a);
    if (!a->tex || !mem_array_push(&g_tex_anims, &a)) {
        tex_anim_free(a);
        return 0;
    }
    return a->tex;
}

void tex_anim_update(int tick)
{
    if (tick < 0 || !g_tex_anims.count || !glcaps_have_context())
        return;
    for (int i = 0; i < g_tex_anims.count; i++) {
        auto *a = *(TexAnimation **)mem_array_at(&g_tex_anims, i);
        if (a->stopped)
            continue;
        // Ticks before the start count as 0. With start 100, 5 ticks per step and 4 steps, tick
        // 133 gives 33 / 5 = 6; a loop shows step 6 % 4 = 2, while a single run holds the last
        // step, 3.
        int step = (tick > a->start_tick ? tick - a->start_tick : 0) / a->ticks_per_step;
        step = a->loop ? step % a->steps : (step < a->steps ? step : a->steps - 1);
        int frame = a->sequence[step];
        // Saves the upload while a step lasts, and also when the next step repeats the same frame.
        if (frame == a->shown)
            continue;
        const TexAnimFrame *f = &a->frames[frame];
        // tex_replace_levels writes to whatever is bound, so the texture must be bound first.
        glBindTexture(GL_TEXTURE_2D, a->tex);
        tex_replace_levels(f->chain, f->width, f->height, f->channels);
        glBindTexture(GL_TEXTURE_2D, 0);
        a->shown = frame;
    }
}

static TexAnimation *tex_anim_find(unsigned tex)
{
    for (int i = 0; i < g_tex_anims.count; i++) {
        auto *a = *(TexAnimation **)mem_array_at(&g_tex_anims, i);
        if (a->tex == tex)
            return a;
    }
    return nullptr;
}

void tex_anim_start(unsigned tex, int tick)
{
    // A texture without an animation is ignored. Otherwise the sequence restarts from step 0 at
    // this tick, and the picture changes at the next update.
    if (TexAnimation *a = tex_anim_find(tex)) {
        a->stopped = 0;
        a->start_tick = tick;
    }
}

void tex_anim_stop(unsigned tex)
{
    // The frame now in the texture stays visible, as updates skip a stopped animation.
    if (TexAnimation *a = tex_anim_find(tex))
        a->stopped = 1;
}

void tex_anim_purge(int all)
{
    for (int i = g_tex_anims.count - 1; i >= 0; i--) {
        auto *a = *(TexAnimation **)mem_array_at(&g_tex_anims, i);
        // Relies on tex_drop having already erased the old cache entries: a texture that still has
        // a name is in use, so its animation stays.
        if (!all && tex_name(a->tex))
            continue;
        if (g_verbose)
            msg_printf("deleting anim %d for tid %d", i, (int)a->tex);
        mem_array_erase(&g_tex_anims, i);
        tex_anim_free(a);
    }
}

int tex_anim_count()
{
    return g_tex_anims.count;
}
