// The sound libraries' own messages (ALSA's errors, OpenAL Soft's log) go to
// the game's log rather than the terminal: without a sound device they say a
// dozen lines at every open.
#pragma once

// ALSA's error handler, set once; called before SDL's audio or OpenAL starts.
void host_soundlog_start();
// Before OpenAL's first call: unless ALSOFT_LOGFILE names a file already,
// OpenAL Soft logs into a temporary file of ours.
void host_soundlog_openal_start();
// After OpenAL calls: the lines OpenAL Soft logged since go to the game's log.
void host_soundlog_flush();
