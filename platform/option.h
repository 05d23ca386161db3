// Platform settings read from the environment variable "KORA_OPTIONS",
// written like "[threaded:yes][sound-rate:44100]".
#pragma once

// The variable's text, read once on the first query; "" when unset.
extern const char *g_kora_options_text;

// "yes]"/"on]" give 1, "no]"/"off]" give 0; absent or malformed: the default.
int kora_opt_bool(const char *name, int default_value);
// A decimal number behind the key; absent or malformed: the default.
int kora_opt_int(const char *name, int default_value);
