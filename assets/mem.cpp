/*
 * Ends the program when a plain allocation fails, and builds growable arrays on top of that.
 * Setting up an array allocates through mem_alloc and so cannot fail, while growing one uses
 * realloc and reports failure to the caller, leaving the old contents intact. The intern table is
 * such an array of string pointers, set up by the first mem_intern call and searched from the
 * start on each call.
 */
#include "assets/mem.h"

#include "platform/audio.h"
#include "platform/gl.h"
#include "platform/window.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

GrowArray g_intern_table;

constexpr int ARRAY_START_CAPACITY = 16;

[[noreturn]] void mem_fatal()
{
    // Either handle may still be null when memory runs out during startup, so each is tested
    // before it is closed.
    if (g_audio)
        kora_audio_close(g_audio);
    if (g_window)
        kora_gl_close_window(g_window);
    kora_message_box("Error", "%s", "Out of virtual memory");
    exit(1);
}

void *mem_alloc(size_t size)
{
    // No heap block is larger than half the address space; asking for one is
    // the same failure as an exhausted heap.
    void *p = size <= PTRDIFF_MAX ? malloc(size ? size : 1) : nullptr;
    if (!p)
        mem_fatal();
    return p;
}

const char *mem_intern(const char *text)
{
    if (!g_intern_table.items)
        mem_array_init(&g_intern_table, sizeof(char *));
    for (int i = 0; i < g_intern_table.count; i++) {
        const char *s = ((const char **)g_intern_table.items)[i];
        if (!strcmp(s, text))
            return s;
    }
    size_t n = strlen(text) + 1;
    char *copy = (char *)mem_alloc(n);
    memcpy(copy, text, n);
    // A table that cannot grow still hands out the copy, just unrecorded.
    mem_array_push(&g_intern_table, &copy);
    return copy;
}

void mem_array_init(GrowArray *array, int elem_size)
{
    // A size below 1 would make the overflow test in mem_array_push meaningless, so it becomes 1.
    if (elem_size < 1)
        elem_size = 1;
    array->items = mem_alloc((size_t)ARRAY_START_CAPACITY * elem_size);
    array->capacity = ARRAY_START_CAPACITY;
    array->count = 0;
    array->elem_size = elem_size;
}

int mem_array_push(GrowArray *array, const void *element)
{
    if (array->count >= array->capacity) {
        if (array->capacity > INT32_MAX / 2)
            return 0;
        // Capacity 0 is what mem_array_free leaves; elem_size survives there, so a push afterwards
        // starts again at 16.
        int capacity = array->capacity ? array->capacity * 2 : ARRAY_START_CAPACITY;
        size_t bytes = (size_t)capacity * (size_t)array->elem_size;
        // Dividing back detects a product that wrapped around size_t.
        if (bytes / (size_t)capacity != (size_t)array->elem_size || bytes > PTRDIFF_MAX)
            return 0;
        // The result goes to its own pointer because a failed realloc leaves the old block valid
        // and still owned.
        void *items = realloc(array->items, bytes);
        if (!items)
            return 0;
        array->items = items;
        array->capacity = capacity;
    }
    memcpy((char *)array->items + (size_t)array->count * array->elem_size, element,
           array->elem_size);
    array->count++;
    return 1;
}

void *mem_array_at(const GrowArray *array, int i)
{
    if (i < 0 || i >= array->count)
        return nullptr;
    return (char *)array->items + (size_t)i * array->elem_size;
}

void mem_array_erase(GrowArray *array, int i)
{
    if (i < 0 || i >= array->count)
        return;
    char *at = (char *)array->items + (size_t)i * array->elem_size;
    // With count 5 and i 1, the 3 elements after it move down one place.
    memmove(at, at + array->elem_size, (size_t)(array->count - 1 - i) * array->elem_size);
    array->count--;
}

void mem_array_pop(GrowArray *array)
{
    if (array->count > 0)
        array->count--;
}

void mem_array_free(GrowArray *array)
{
    free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    array->count = 0;
}
