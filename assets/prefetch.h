// Images decoded ahead: while a load goes on, worker threads open and decode
// the PNG, PPM and Z6/Z7 files it is going to ask for, and the readers take
// the result instead of reading the file. A file that does not open, or whose
// decode fails or would say anything, is thrown away, so the reader reads it
// the usual way and reports as before.
#pragma once
#include <cstdint>

// Queues the name's decode: as an image chain (what tex_load reads from a
// ".png" name as PNG, from any other as PPM, Z6 or Z7) or as 16-bit grey
// samples, whose file is opened at once. Nothing happens when no worker can
// be started, when the name is already queued as that and not yet taken, nor
// for grey samples whose file does not open.
void prefetch_image(const char *name);
void prefetch_gray16(const char *name);

// The decoded result of a queued name (the same name exactly), waiting for
// it when it is not ready: 1 with the caller owning what is handed over, 0
// when there is none (not queued, already taken, or the decode failed).
int prefetch_take_image(const char *name, unsigned char **chain, int *w, int *h, int *channels);
int prefetch_take_gray16(const char *name, uint16_t **samples, int *w, int *h);

// 1 when a 16-bit grey decode of the name is queued and not yet taken, so
// that a take from another thread will find it. Queueing stays with one
// thread; taking may be done from any.
int prefetch_queued_gray16(const char *name);

// Waits for the workers and drops every result not taken.
void prefetch_end();
