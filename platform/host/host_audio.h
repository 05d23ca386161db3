// The system's sound output standing in for the wave mapper: unsigned 8-bit
// PCM fragments queued in order and played by SDL. Used by the waveOut driver
// only; the calls after open come from its audio thread.
#pragma once
#include <cstdint>

struct HostAudioCaps {
    char name[128];
    int channels; // what the default output reports: 1 or 2
};

// Starts the host's audio and describes the default output; 0 when there is
// no audio at all.
int host_audio_caps(HostAudioCaps *caps);
// Opens the default output for rate and channels and starts it playing;
// `fragment` (frames) bounds the host's own buffering. 0 on failure.
int host_audio_open(int rate, int channels, int fragment);
// Queues n bytes behind what is queued; 0 on failure.
int host_audio_write(const void *data, int n);
// Bytes played (taken off the queue) since open.
int64_t host_audio_played();
// Drops everything queued; it then counts as played.
void host_audio_reset();
// Closes the output and stops the host's audio started by host_audio_caps.
void host_audio_close();
