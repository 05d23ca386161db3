// Joysticks (and, with "[dinputsticksonly:no]", the system mouse) as numbered
// input devices with buttons and named axes, found at window open and when
// a device comes or goes.
#pragma once

struct KoraWindow;

// The roll call at window open; honours "dinput" and "dinputsticksonly".
// Returns the number of devices added.
int kora_dinput_init(KoraWindow *window);
// After a device change: opens joysticks that are new, reattaches ones that
// came back, and releases the buttons of those that went.
void kora_dinput_rescan(KoraWindow *window);

// A device's name from the system's name: blanks and dots dropped, at most
// 63 characters, "#2", "#3", ... appended while `taken` says the name is used.
void kora_dinput_device_name(const char *system_name, int (*taken)(const char *name, void *ctx),
                             void *ctx, char out[64]);
