// What the object, tile and decal tools share: the pick test, the marking
// of a track edit, and the selection indices kept right across a removal.
#pragma once

// 1 when (x, z) lies within half the pick size of the map point m.
int editor_pick_hit(float x, float z, const float m[2], float pick);
// A non-height edit of the track: the terrain's modified flag and the
// session's unsaved mark.
void editor_objects_changed();
// A selection index after the element `removed` left its list: one lower
// when it was later, -1 when it was that element.
int editor_index_after_remove(int selected, int removed);
