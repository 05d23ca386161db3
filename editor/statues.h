// The "Statues" tool: a press grabs a statue (move) or its arrow's tip
// (turn); Delete or 'x' deletes the statue under the pointer, 'd' puts a
// copy of the selected one there. Start-gate statues belong to the gates
// and are never picked.
#pragma once

void editor_statue_press();
void editor_statue_drag();
int editor_statue_key(int code);
// Deletes the first file statue within the pick radius of the pointer.
void editor_statue_delete();
// A copy of the selected statue at the map point; its index, -1 when none.
int editor_statue_duplicate(float x, float z);
