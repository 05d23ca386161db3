// The gradient modes' pointer tools: "Gradient Placement" grabs a
// gradient's start (moving it) or end (turning and stretching it) or picks
// another gradient; "Gradient Edit" grabs, inserts and drags the points of
// the selected gradient's profile graph, drawn at its start with distance
// along +x and height along -z.
#pragma once

void editor_placement_press();
void editor_placement_drag();
// The "Gradient Edit" press: selects the point under the pointer or
// inserts one on the graph between its neighbours.
void editor_profile_press();
void editor_profile_drag();
