// The undo ring: eight terrain states (heights and shading), the newest being
// the current one; a snapshot takes the current state when heights changed
// since the last one, an undo steps back one.
#pragma once
#include <cstddef>

// Bytes the ring and the working heights take for a grid side.
size_t editor_undo_bytes(int side);
// Allocates the eight slots for the terrain's side; 0 (nothing allocated)
// when memory cannot be had.
int editor_undo_alloc(int side);
void editor_undo_free();
// Takes a snapshot when the editor's modified flag is set.
void editor_undo_snapshot();
// Backspace: a snapshot if modified, then one state back ("Undo!"), or "No
// more undo levels!".
void editor_undo();
