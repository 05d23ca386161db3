// OpenAL Soft standing in for DirectSound: one buffer of 8-bit mono samples
// per sound's data and one source per sound. Game thread only.
#pragma once
#include <cstdint>

// Opens the default output (or, with loopback_rate above 0, an output rendered
// on request by host_al_render at that rate, stereo float) and makes its
// context current. 0 on failure, logged.
int host_al_open(int loopback_rate);
void host_al_close();
// 1 when buffers can be rewritten while they play (the ring of engine sounds).
int host_al_has_ring();

struct HostAlBuffer;

// A buffer holding n bytes at rate; NULL on failure.
HostAlBuffer *host_al_buffer_new(const void *data, int n, int rate);
void host_al_buffer_free(HostAlBuffer *buffer);
// Rewrites n bytes at byte offset `at`, also while the buffer plays.
int host_al_buffer_write(HostAlBuffer *buffer, const void *data, int at, int n);

// A stopped source over the buffer; 0 on failure.
unsigned host_al_source_new(HostAlBuffer *buffer);
void host_al_source_free(unsigned source);
// Plays from the start, looping or not.
int host_al_play(unsigned source, int loop);
int host_al_stop(unsigned source);
// Playback speed as a multiple of the buffer's rate.
int host_al_set_pitch(unsigned source, float pitch);
// Linear gains of the left and right side (0..1).
int host_al_set_gains(unsigned source, float left, float right);
// Byte offset of the play cursor; 0 when stopped or unreadable.
int host_al_position(unsigned source);
// 1 while the source plays.
int host_al_playing(unsigned source);

// Loopback output only: renders frames stereo float frames.
int host_al_render(float *out, int frames);
