/*
 * Sorts by building a max-heap and then repeatedly swapping its top behind the shrinking heap,
 * with sort_sift restoring the order in both phases.
 */
#include "assets/sort.h"

typedef int (*SortCompare)(const void *a, const void *b);

static void sort_swap(unsigned char *a, unsigned char *b, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Moves element a down the max-heap of the first n elements to its place.
static void sort_sift(unsigned char *base, size_t a, size_t n, size_t size, SortCompare compare)
{
    for (;;) {
        size_t c = 2 * a + 1;
        if (c >= n)
            return;
        if (c + 1 < n && compare(base + (c + 1) * size, base + c * size) > 0)
            c++;
        if (compare(base + c * size, base + a * size) <= 0)
            return;
        sort_swap(base + c * size, base + a * size, size);
        a = c;
    }
}

void sort_heap(void *base, size_t n, size_t elem_size, SortCompare compare)
{
    unsigned char *b = (unsigned char *)base;
    if (n < 2)
        return;
    // Leaves are heaps already, so this starts at the last parent: for n = 5 it sifts 1, then 0.
    for (size_t a = n / 2; a-- > 0;)
        sort_sift(b, a, n, elem_size, compare);
    // Elements from n onward are in their final places.
    while (n > 1) {
        n--;
        sort_swap(b, b + n * elem_size, elem_size);
        sort_sift(b, 0, n, elem_size, compare);
    }
}
