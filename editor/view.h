// The editor's map projection: window pixels to map feet at the editor's
// zoom and view centre, and the sizes that follow from the scale.
#pragma once

// Window pixel (sx, sy; y down) to map (x, z) in out[0], out[1], through
// the window size of the widget kit: 1, or 0 (out untouched) when the window
// has no height, so that nothing maps.
int editor_screen_to_map(float out[2], float sx, float sy);
// The pointer's map point; 0 as above.
int editor_mouse_map(float out[2]);
// Feet a window pixel spans; 0 when the window has no height.
float editor_feet_per_pixel();
// Feet the window height spans: size / 2^Zoom.
float editor_view_height();
// The pick size p = max(1, size / 2^Zoom x 0.01) feet: handles are hit
// within p / 2 and drawn at about p.
float editor_pick_size();
// The brush's outer radius (Radius pixels in feet) and inner radius (the
// outer x Focus); both 0 when the window has no height.
void editor_brush_radii(float *outer, float *inner);
