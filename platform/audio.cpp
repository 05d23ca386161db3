#include "platform/audio.h"

AudioDevice *g_audio = nullptr;

void kora_audio_close(AudioDevice *device)
{
    (void)device;
}
