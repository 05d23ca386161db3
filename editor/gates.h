// The "Timing Gate" tool: a gate's centre and end handles move it and turn
// and widen it; 'a' adds a gate at the pointer after the selected one in
// the course, Delete or 'x' deletes the gate under the pointer.
#pragma once

void editor_gate_press();
void editor_gate_drag();
int editor_gate_key(int code);
// A gate at the map point after the selected gate (or the last), with the
// selected gate's width and direction (else 16 ft across +z); it becomes
// selected. The new index, -1 when refused.
int editor_gate_add(float x, float z);
// Deletes the gate whose centre is within the pick radius of the map
// point; 1 when one went.
int editor_gate_delete(float x, float z);
