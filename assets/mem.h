// Allocation that never fails, interned strings and growable arrays.
#pragma once
#include <cstddef>

// Elements stored by value, contiguously. A new array holds room for 16.
struct GrowArray {
    void *items;
    int capacity;  // in elements
    int count;
    int elem_size; // bytes per element
};

// The interned strings; made on first use, never freed.
extern GrowArray g_intern_table;

// A block from the heap, released with free(); never NULL. When the heap is
// exhausted, closes audio and the window, shows "Out of virtual memory" and
// ends the program with status 1.
void *mem_alloc(size_t size);
// The out-of-memory exit itself.
[[noreturn]] void mem_fatal();
// The one permanent copy of the text; equal texts give the same pointer.
const char *mem_intern(const char *text);

void mem_array_init(GrowArray *array, int elem_size);
// Copies the element to the end; returns 1, or 0 (array unchanged) when the
// array cannot grow.
int mem_array_push(GrowArray *array, const void *element);
// Address of element i; NULL when i is outside 0..count-1.
void *mem_array_at(const GrowArray *array, int i);
// Removes element i, keeping the others in order; ignores i out of range.
void mem_array_erase(GrowArray *array, int i);
// Drops the last element, if any.
void mem_array_pop(GrowArray *array);
// Frees the element block; the array is then empty with no room.
void mem_array_free(GrowArray *array);
