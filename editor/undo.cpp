// The undo ring of terrain states.
#include "editor/undo.h"

#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "editor/heights.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Keeps a ring of whole-terrain copies that the editor steps back through. Allocation must come
// first and match the terrain's side, since the copies are sized by that side alone. A snapshot
// writes the slot at undo_next and advances it, so the newest state sits one slot behind; an undo
// moves undo_next back and restores the state before that one. The changed area alone is then
// passed on to the ground and the objects.
static size_t cells_of(int side)
{
    return (size_t)side * (size_t)side;
}

size_t editor_undo_bytes(int side)
{
    // Per grid point, eight levels of 4 + 3 bytes plus 4 working bytes make 60; a side of 1024
    // takes 62,914,560 bytes.
    size_t cells = cells_of(side);
    return UNDO_LEVELS * cells * (sizeof(float) + 3) + cells * sizeof(float);
}

void editor_undo_free()
{
    EditorState &e = g_editor;
    for (UndoLevel &u : e.undo) {
        free(u.colours);
        free(u.heights);
        u = UndoLevel{};
    }
    free(e.working);
    e.working = nullptr;
    e.undo_next = e.undo_count = 0;
}

// Expects an empty ring, as the old pointers are overwritten without being freed. A failure part
// way is undone by editor_undo_free, because free accepts the null pointers.
int editor_undo_alloc(int side)
{
    // Plain allocation: a track too large is refused, not the program ended.
    EditorState &e = g_editor;
    size_t cells = cells_of(side);
    int ok = 1;
    for (UndoLevel &u : e.undo) {
        u.colours = (unsigned char *)malloc(cells * 3);
        u.heights = (float *)malloc(cells * sizeof(float));
        ok = ok && u.colours && u.heights;
    }
    e.working = (float *)malloc(cells * sizeof(float));
    e.undo_next = e.undo_count = 0;
    if (ok && e.working)
        return 1;
    editor_undo_free();
    return 0;
}

void editor_undo_snapshot()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!e.modified || !t || !e.working)
        return;
    e.modified = 0;
    size_t cells = cells_of(t->side);
    UndoLevel &u = e.undo[e.undo_next];
    memcpy(e.working, t->heights, cells * sizeof(float));
    memcpy(u.heights, t->heights, cells * sizeof(float));
    memcpy(u.colours, t->shading, cells * 3);
    e.undo_next = (e.undo_next + 1) % UNDO_LEVELS;
    // Once the ring is full the oldest state is overwritten and the count stays put.
    if (e.undo_count < UNDO_LEVELS)
        e.undo_count++;
}

// The box of grid points where the terrain differs from the slot; 0 when it
// does not differ.
static int changed_box(const Terrain *t, const UndoLevel &u, int box[4])
{
    int side = t->side, found = 0;
    // An inverted box, so the first differing point sets all four inclusive bounds.
    box[0] = box[1] = side;
    box[2] = box[3] = -1;
    for (int j = 0; j < side; j++) {
        size_t row = (size_t)j * side;
        for (int i = 0; i < side; i++) {
            size_t k = row + i;
            if (t->heights[k] == u.heights[k] && !memcmp(t->shading + k * 3, u.colours + k * 3, 3))
                continue;
            found = 1;
            box[0] = i < box[0] ? i : box[0];
            box[1] = j < box[1] ? j : box[1];
            box[2] = i > box[2] ? i : box[2];
            box[3] = j > box[3] ? j : box[3];
        }
    }
    return found;
}

void editor_undo()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    editor_set_status(EDITOR_OK);
    editor_undo_snapshot();
    // One stored state is the current one, so going back needs two.
    if (!t || e.undo_count < 2) {
        editor_set_status(EDITOR_NO_MORE_UNDO);
        return;
    }
    e.undo_count--;
    e.undo_next = (e.undo_next + UNDO_LEVELS - 1) % UNDO_LEVELS;
    // With three snapshots undo_next is 3; it drops to 2 and slot 1 is restored.
    const UndoLevel &u = e.undo[(e.undo_next + UNDO_LEVELS - 1) % UNDO_LEVELS];
    e.modified = 0;
    size_t cells = cells_of(t->side);
    int box[4];
    // Must run before the copies below, which would leave no difference to find.
    int changed = changed_box(t, u, box);
    memcpy(e.working, u.heights, cells * sizeof(float));
    memcpy(t->heights, u.heights, cells * sizeof(float));
    memcpy(t->shading, u.colours, cells * 3);
    t->lod_request++;
    // Only what changed is composed again: the whole grid at once would
    // stall the software ground for seconds.
    if (changed) {
        ground_mark_low_detail(t, box[0], box[1], box[2], box[3]);
        editor_reseat_objects(t, box[0], box[1], box[2], box[3]);
        t->modified = 1;
        editor_note_change();
    }
    editor_set_status(EDITOR_UNDONE);
}
