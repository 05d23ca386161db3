// The "Decals" tool: a press grabs a decal (move) or its arrow's tip
// (turn), or lays a copy of the selected decal at the pointer; dragging on
// from there lays a chain. Delete or 'x' deletes the decals under the
// pointer, 'X' those within 50 ft, 'd' adds one a spacing beyond the
// selected one. Every new decal is a copy of the selected one, so a track
// without decals gets none.
#pragma once

struct Decal;

// Same image and texture: what "Hide different" keeps.
int editor_decal_same_kind(const Decal *a, const Decal *b);
void editor_decal_press();
void editor_decal_drag();
int editor_decal_key(int code);
// Adds a copy of the selected decal: at the pointer (beyond 0) or one
// spacing beyond the selected decal toward the pointer (beyond 1), turned
// by "Orientation"; it becomes selected. Its index, -1 when none was added.
int editor_decal_add(int beyond);
// Deletes the decals (of the selected kind under "Hide different") closer
// than radius to the pointer; radius 0 means the pick radius. The number
// deleted.
int editor_decal_delete(float radius);
