// Audio output: the front end over the three drivers (OpenAL buffers standing
// in for DirectSound, a software-mixed SDL device standing in for waveOut, and
// read-back into memory for recording).
//
// Samples are unsigned 8-bit mono, 128 = silence. Volume 0..0x7fff (full),
// pan -0x8000..0x7fff (0 = centre, negative = left), rates in samples per
// second. Every call is safe with no device open and with a NULL sound: it
// then does nothing and returns 0 or NULL.
#pragma once
#include <cstdint>

struct KoraWindow;
struct AudioDevice; // the open driver's own record
struct KoraSound;   // a sound of the open driver

// The sixteen operations each driver fills, in slot order.
struct AudioDriver {
    AudioDevice *(*open)(KoraWindow *window);
    AudioDevice *(*open_readback)(KoraWindow *window, int rate, int frames);
    void (*close)(AudioDevice *device);
    int (*update)(AudioDevice *device);
    const uint8_t *(*read_back)(AudioDevice *device);
    KoraSound *(*create_sound)(AudioDevice *device, int n, const void *data, int rate);
    KoraSound *(*clone_sound)(KoraSound *sound);
    void (*free_sound)(KoraSound *sound);
    int (*play)(KoraSound *sound);
    int (*stop)(KoraSound *sound);
    int (*set_rate)(KoraSound *sound, int rate);
    int (*set_volume)(KoraSound *sound, int volume);
    int (*set_pan)(KoraSound *sound, int pan);
    int (*set_loop)(KoraSound *sound, int loop);
    int (*get_position)(KoraSound *sound);
    int (*write_sound)(KoraSound *sound, int n, const void *src, int position);
};

extern const AudioDriver g_kora_waveout_driver;
extern const AudioDriver g_kora_dsound_driver;
extern const AudioDriver g_kora_readback_driver;
// The table of the open device; NULL when none is open.
extern const AudioDriver *g_kora_audio_driver;

// The device opened at start-up; NULL with no sound. Here, not with the
// game, because the out-of-memory exit closes it.
extern AudioDevice *g_audio;
// Start-up names its device; closing that device clears it again.
void kora_audio_set_main(AudioDevice *device);

// Opens the first driver that works: the DirectSound stand-in when the option
// "dsnd" is on (default), else or on failure waveOut when "waveout" is on
// (default). NULL when a device is already open or none opens.
AudioDevice *kora_audio_open(KoraWindow *window);
// Opens the read-back driver: blocks of frames stereo frames at rate, mixed on
// request by kora_audio_read_back. NULL when a device is already open.
AudioDevice *kora_audio_open_readback(KoraWindow *window, int rate, int frames);
// Closes the device and forgets its driver (and g_audio when it is that device).
// Sounds must be freed first.
void kora_audio_close(AudioDevice *device);
// Once per frame; 1 with a device open.
int kora_audio_update(AudioDevice *device);
// Read-back only: mixes the next block and returns it, interleaved unsigned
// 8-bit stereo, frames x 2 bytes, valid until the next call; else NULL.
const uint8_t *kora_audio_read_back(AudioDevice *device);

// A sound of n bytes copied from data (NULL: silence) recorded at rate; rate 0
// means the output rate. NULL on failure.
KoraSound *kora_audio_create_sound(AudioDevice *device, int n, const void *data, int rate);
// A second, stopped sound sharing the same data.
KoraSound *kora_audio_clone_sound(KoraSound *sound);
// Stops and frees the sound; the data go with their last user.
void kora_audio_free_sound(KoraSound *sound);
// Plays from the start, also when already playing.
int kora_audio_play(KoraSound *sound);
int kora_audio_stop(KoraSound *sound);
int kora_audio_set_rate(KoraSound *sound, int rate);
int kora_audio_set_volume(KoraSound *sound, int volume);
int kora_audio_set_pan(KoraSound *sound, int pan);
// The loop bit, used from the next play on.
int kora_audio_set_loop(KoraSound *sound, int loop);
// Byte offset of the play cursor in the sound's data; 0 when not playing.
int kora_audio_get_position(KoraSound *sound);
// Copies n bytes into the sound's data as a ring starting at position (taken
// modulo the length); of more bytes than the sound holds only the last are
// kept, ending where the full write would. 1 on success.
int kora_audio_write_sound(KoraSound *sound, int n, const void *src, int position);

// The DirectSound stand-in's level curve: level 0..0x7fff to hundredths of a
// decibel (-10000..0); below 0 gives -10000, above 0x7fff gives 0.
int kora_dsound_attenuation(int level);
