// Audio output: the front end over the three drivers.
#pragma once

struct AudioDevice;

// The device opened at start-up; NULL with no sound.
extern AudioDevice *g_audio;

void kora_audio_close(AudioDevice *device);
