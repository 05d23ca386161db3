// Saving what the editor changes: every track file it can change written
// together, all or nothing, and the recovery copy of unsaved edits.
#pragma once

// Saves "billboards", "timing_gates", the terrain files, "statues" and
// "edinfo" into the per-user track copy. The first save of a session keeps
// numbered backups of the files it replaces. 1 and "Saved!" when every file
// is in place; else nothing is changed and the status names the first file
// that failed.
int editor_save();
// Writes the same files, and copies of the track's other files, into the
// "recovery" folder of the per-user track copy, so that it loads as a track
// of its own; 1 on success. Says either way on the message line.
int editor_save_recovery();
