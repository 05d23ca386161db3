// The audio front end: forwards every call to the open device's driver. Every
// call is a no-op without a device or sound, as the game makes them under
// --nosound too.
#include "platform/audio.h"

#include "platform/option.h"

// One driver table is current at a time: a successful open sets it, close clears it, and the calls
// in between go through it whichever driver is behind. Sound handles don't say which driver made
// them, and the drivers cast them straight to their own records, so a handle must not outlive the
// device it was made on. g_audio is separate: it names the main device and plays no part in the
// forwarding.
AudioDevice *g_audio = nullptr;
const AudioDriver *g_kora_audio_driver = nullptr;

// Records the driver after its open succeeded, so a failed try leaves the table NULL and the next
// driver can be tried.
static AudioDevice *audio_try(const AudioDriver *driver, KoraWindow *window)
{
    AudioDevice *device = driver->open(window);
    if (device)
        g_kora_audio_driver = driver;
    return device;
}

AudioDevice *kora_audio_open(KoraWindow *window)
{
    if (g_kora_audio_driver)
        return nullptr;
    AudioDevice *device = nullptr;
    if (kora_opt_bool("dsnd", 1))
        device = audio_try(&g_kora_dsound_driver, window);
    // The device is still NULL here both when "dsnd" is off and when that driver failed to open.
    // With both options off nothing is tried and the result is NULL.
    if (!device && kora_opt_bool("waveout", 1))
        device = audio_try(&g_kora_waveout_driver, window);
    return device;
}

AudioDevice *kora_audio_open_readback(KoraWindow *window, int rate, int frames)
{
    if (g_kora_audio_driver)
        return nullptr;
    AudioDevice *device = g_kora_readback_driver.open_readback(window, rate, frames);
    if (device)
        g_kora_audio_driver = &g_kora_readback_driver;
    return device;
}

void kora_audio_set_main(AudioDevice *device)
{
    g_audio = device;
}

void kora_audio_close(AudioDevice *device)
{
    if (!g_kora_audio_driver || !device)
        return;
    // Once the table is NULL, kora_audio_free_sound does nothing, so sounds not freed before this
    // point would stay allocated.
    g_kora_audio_driver->close(device);
    g_kora_audio_driver = nullptr;
    if (g_audio == device)
        g_audio = nullptr;
}

int kora_audio_update(AudioDevice *device)
{
    return g_kora_audio_driver && device ? g_kora_audio_driver->update(device) : 0;
}

const uint8_t *kora_audio_read_back(AudioDevice *device)
{
    return g_kora_audio_driver && device ? g_kora_audio_driver->read_back(device) : nullptr;
}

KoraSound *kora_audio_create_sound(AudioDevice *device, int n, const void *data, int rate)
{
    if (!g_kora_audio_driver || !device)
        return nullptr;
    return g_kora_audio_driver->create_sound(device, n, data, rate);
}

KoraSound *kora_audio_clone_sound(KoraSound *sound)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->clone_sound(sound) : nullptr;
}

void kora_audio_free_sound(KoraSound *sound)
{
    if (g_kora_audio_driver && sound)
        g_kora_audio_driver->free_sound(sound);
}

int kora_audio_play(KoraSound *sound)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->play(sound) : 0;
}

int kora_audio_stop(KoraSound *sound)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->stop(sound) : 0;
}

int kora_audio_set_rate(KoraSound *sound, int rate)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->set_rate(sound, rate) : 0;
}

int kora_audio_set_volume(KoraSound *sound, int volume)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->set_volume(sound, volume) : 0;
}

int kora_audio_set_pan(KoraSound *sound, int pan)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->set_pan(sound, pan) : 0;
}

int kora_audio_set_loop(KoraSound *sound, int loop)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->set_loop(sound, loop) : 0;
}

int kora_audio_get_position(KoraSound *sound)
{
    return g_kora_audio_driver && sound ? g_kora_audio_driver->get_position(sound) : 0;
}

// A result of 0 covers both a missing device and a write the driver turned down.
int kora_audio_write_sound(KoraSound *sound, int n, const void *src, int position)
{
    if (!g_kora_audio_driver || !sound)
        return 0;
    return g_kora_audio_driver->write_sound(sound, n, src, position);
}
