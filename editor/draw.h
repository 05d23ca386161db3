// The drawing of the editor view: the track straight from above with its
// statues, the overlays of the current mode and the widget panel with the
// readout and status lines.
#pragma once

struct Billboard;

// editor_draw (editor/editor.h) is the frame; without a GL context it only
// lays the panel out, so that its rectangles are there for the hit tests.

// A flat annulus in the y = 0 plane between radius -+ width / 2, 64 segments.
void editor_draw_ring(float x, float z, float radius, float width);
// A circle (line loop) of 64 segments in the y = 0 plane.
void editor_draw_circle(float x, float z, float radius);
// The arrow glyph along -z in the current transform: rings of radius a and
// width c at the origin and at distance b, joined by a shaft and a head.
void editor_draw_arrow(float a, float b, float c);
void editor_draw_gradient(int index);
void editor_draw_billboard_marker(const Billboard *b, const float colour[3],
                                  const float ring_colour[3]);
void editor_draw_snap_cell();
void editor_draw_statues();
void editor_draw_tile_preview(unsigned texture);
void editor_draw_decals();
