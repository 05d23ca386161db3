// The texture manager: image names become GL textures through a cache whose
// entries carry the generation of the race set-up that used them last, and a
// second cache of RGBA pixels for the software ground synthesis.
// Everything that makes a texture returns 0 at once without a GL context.
#pragma once
#include <cstdint>

// Carried in a width or height argument: repeat wrapping on that axis.
constexpr int TEX_REPEAT_BIT = 0x10000;

extern int g_tex_generation;  // current generation; 0 before the first set-up
extern int64_t g_tex_bytes;   // bytes of texture levels uploaded
// Top levels dropped from model and other non-"!" textures, 0..10 ("Model
// Texture Detail", "--texture-detail").
extern int g_model_texture_reduction;
void tex_set_model_texture_reduction(int levels);

// Name rules: a leading "!" keeps full detail; "-hrepeat." / "-vrepeat." /
// "-repeat." in the name choose repeat wrapping; the first token of the file
// picks its format ("Z7", "Z6", "P3"/"P6", "ANIM1"), else PNG.
unsigned tex_load(const char *name);
// 1 and the cached RGBA chain (owned by the cache), or 0.
int image_load(const char *name, unsigned char **chain, int *w, int *h);

// Between these two, a name that tex_load or image_load could not open is not
// tried again (and "--debug" reports it once): a track load, which writes
// none of the files it reads, keeps its misses so.
void tex_misses_begin();
void tex_misses_end();

unsigned tex_create(const unsigned char *chain, int w, int h, int channels, int repeat_s,
                    int repeat_t);
unsigned tex_create_packed(const unsigned char *chain, int w, int h, int channels);
// An RGB chain as tex_create makes it (clamped), kept as RGBA with alpha 255,
// which the GL takes in without converting: for textures drawn where their
// alpha makes no difference (modulate, or replace with a white colour).
unsigned tex_create_opaque(const unsigned char *chain, int w, int h);
// `count` textures of one chain, each as tex_create makes it (all 0 when the
// first cannot be made); the GL copies the first where it can.
void tex_create_copies(const unsigned char *chain, int w, int h, int channels, int repeat_s,
                       int repeat_t, unsigned *ids, int count);
// Drops up to `drop` top levels (only while both sides exceed 128) and
// resamples a side that is not a power of 2. Returns a new chain (freeing the
// input) or the input itself when nothing changed.
unsigned char *tex_prepare_image(unsigned char *chain, int *w, int *h, int channels, int drop);
// The same preparation, then tex_create; the caller keeps its chain.
unsigned tex_upload_image(const unsigned char *chain, int w, int h, int channels, int drop);
// White text on a transparent image (number plates).
unsigned tex_create_text(const char *text, int w, int h);

// The name rule of the asset caches: 1 when a stored name answers the asked
// one exactly, or ignoring case (then a warning goes to the message line).
int tex_name_matches(const char *stored, const char *asked);

// Cache names; NULL when not cached.
const char *tex_name(unsigned id);
const char *image_cache_name(const unsigned char *pixels);

// A race set-up loading a track: the generation moves on and the byte count
// starts again from what the new generation uses.
void tex_new_generation();
// Drops textures, images and animations of older generations (not 0).
void tex_purge();
// Empties every cache and deletes its textures (tests, shutdown).
void tex_shutdown();

// Replaces every level of a bound 2D texture with a chain of w x h.
void tex_replace_levels(const unsigned char *chain, int w, int h, int channels);
