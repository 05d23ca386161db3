// In-place heapsort of fixed-size elements.
#pragma once
#include <cstddef>

// compare(a, b) > 0 when a belongs after b. Ascending order; not stable.
void sort_heap(void *base, size_t n, size_t elem_size,
               int (*compare)(const void *a, const void *b));
