/*
 * Appends fixed-size elements to an array that starts at 16 slots and doubles when full.
 */
#include "platform/vector.h"

#include <cstdlib>
#include <cstring>

int kora_vector_append(KoraVector *vector, const void *element)
{
    if (vector->count == vector->capacity) {
        int capacity = vector->capacity ? vector->capacity * 2 : 16;
        void *items = realloc(vector->items, (size_t)capacity * vector->size);
        // A failed realloc keeps the old array, so the vector is unchanged.
        if (!items)
            return 0;
        vector->items = items;
        vector->capacity = capacity;
    }
    char *slot = (char *)vector->items + (size_t)vector->count * vector->size;
    // Without an element the slot is zeroed.
    if (element)
        memcpy(slot, element, vector->size);
    else
        memset(slot, 0, vector->size);
    vector->count++;
    return 1;
}
