// The "Billboards" tool: a press picks the billboard under the pointer or
// places a copy of the selected one; dragging paints a trail of copies;
// Delete or 'x' deletes a billboard read from the track or placed since.
// The roost particles' sprites are never picked.
#pragma once

void editor_billboard_press();
void editor_billboard_drag();
int editor_billboard_key(int code);
// A copy of the selected billboard (size, height offset, width, texture,
// tint) at the map point; it becomes the last placed one. Its index, -1
// when there is no selection with a texture or the list cannot grow.
int editor_billboard_copy(float x, float z);
// Deletes the first billboard the round search finds at the map point when
// it is a file billboard; 1 when one went.
int editor_billboard_delete(float x, float z);
