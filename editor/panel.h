// The editor's widget panel.
#pragma once

// The panel on the left: its background, the widgets of the mode, the
// readout and the status; leaves every widget's rectangle for the hit test
// (an empty one for those not shown). Pinned layout: in a frame 64 units
// high, widget slot i spans y -(1.5 i + 1) .. -1.5 i and x 0.5 .. 20.5;
// labels take a slot; sliders and choices split 0.5; the extra half line
// before "Set From Terrain" is 0.75; the tile preview is 4 units square and
// takes three slots.
void editor_draw_panel();
