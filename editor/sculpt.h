// The height brushes: Raise, Lower, Smooth, Smudge and the four gradient
// paint modes shape the ground around the pointer with a soft rim; Snap
// flattens the coarse cell under it onto its corners. Each computes from the
// working heights (the state of the last undo snapshot), so within a stroke
// a point only moves further from where it began.
#pragma once

struct Terrain;

// Everything one brush application reads, in map feet.
struct BrushArgs {
    int mode;              // EditorMode: a brush mode or a gradient paint mode
    float x, z;            // the pointer
    float outer, inner;    // falloff from 1 inside inner to 0 at outer
    float strength;
    int submode;           // EditorSubMode
    float anchor_x, anchor_z; // Smudge: the trailing anchor
};

// The smoothing kernel's radius never exceeds this many grid points.
constexpr int SMOOTH_KERNEL_MAX = 64;

// One application over the grid points within outer of (x, z); the box it
// covered is announced through editor_heights_changed.
void editor_brush_apply(Terrain *t, const BrushArgs &a);
// One snap at (x, z): the cell of 2^k grid points a side (the first cell
// size of at least strength) takes the working heights seen on its level.
void editor_snap_apply(Terrain *t, float x, float z, float strength);

// The tool hooks of the brush modes: Smudge's anchor starts on the pointer;
// a drag applies the brush every 32 steps (Snap every 16) at the pointer
// with the widgets' values.
void editor_smudge_press();
void editor_brush_drag();
void editor_snap_drag();
