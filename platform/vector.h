// A growable array: items, capacity, count, element size.
#pragma once

struct KoraVector {
    void *items;
    int capacity, count, size;
};
// Appends a copy of the element (zeroes when NULL), doubling when full;
// 0 when the growth fails (nothing added), else 1.
int kora_vector_append(KoraVector *vector, const void *element);
