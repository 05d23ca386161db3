// ".seq" texture animations: the frames of an animated texture swapped as the
// race clock runs.
#pragma once

struct DataStream;

// Reads an animation body after its "ANIM1" token and creates its texture
// with the given wrapping;
// the texture id, or 0 after a message when the file is bad (the caller then
// falls back to reading the name as PNG).
unsigned tex_anim_read(DataStream *s, int repeat_s, int repeat_t);
// Called every frame with the race tick; a negative tick does nothing.
void tex_anim_update(int tick);
void tex_anim_start(unsigned tex, int tick);
void tex_anim_stop(unsigned tex);
// Frees the animations whose texture is no longer cached (all with `all`).
void tex_anim_purge(int all);
// Number of live animations (tests).
int tex_anim_count();
