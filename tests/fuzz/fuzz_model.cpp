// ".zm" models: the input is a model file, read whole; every part it yields
// holds what its counts say, with triangle indices inside its vertices.
#include <cmath>
#include <cstdlib>

#include "assets/model.h"
#include "tests/fuzz/fuzz_support.h"

// Reads the input as a model and runs check_part over the linked list of parts that comes back,
// then frees the list as a whole. The seeds join generated models with short hand-written texts,
// with and without bones. The checks combine explicit tests with plain reads at the end of each
// array, so a buffer shorter than its counts shows up only when an address checker is built in.
static void check_part(const Model *m)
{
    int v = m->vertex_count, t = m->triangle_count, b = m->bone_count;
    if (v < 0 || t < 0 || b < 0 || (b > 0) != (m->weights != nullptr))
        abort();
    // A part with bones holds two sets of positions, normals and tangents, but one of texture
    // coordinates. For 3 vertices the last position index is 8 without bones and 17 with them.
    int copies = b > 0 ? 2 : 1;
    float sum = 0;
    // The last element of each array: a short allocation is caught here.
    if (v > 0) {
        sum += m->positions[v * 3 * copies - 1] + m->normals[v * 3 * copies - 1] +
               m->tangents[v * 3 * copies - 1] + m->texcoords[v * 2 - 1];
        // The weights are one per vertex and bone, v * b in all.
        if (b > 0)
            sum += m->weights[v * b - 1];
    }
    for (int i = 0; i < v * 3; i++)
        if (!std::isfinite(m->positions[i]) || !std::isfinite(m->tangents[i]))
            abort();
    // An index must lie in 0 to v - 1, so a part without vertices may not have triangles.
    for (int i = 0; i < t * 3; i++)
        if (m->triangles[i] < 0 || m->triangles[i] >= v)
            abort();
    // Storing the sum in a volatile keeps the array reads above from being optimised away.
    volatile float keep = sum;
    (void)keep;
}

static std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    for (const char *name : {"haybale.zm", "banner.zm", "tree_lod8.zm"})
        out.push_back(fuzz_read_file(fuzz_generated_data() + "/" + name));
    out.push_back("ZM2 2 bones\n"
                  "-1 0.5 1 1 1 3 1\n"
                  "0 0 0 0 1 0 0 0 1 0\n1 0 0 0 1 0 1 0 0.5 0.5\n0 1 0 0 1 0 0 1 0 0\n"
                  "0 1 2\n");
    out.push_back("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n2 1 0\n");
    out.push_back("ZM1\n16 1 0.2 0.2 0.2 3 2\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n"
                  "1 1 1 0 0 0 0 0\n0 1 2 2 1 0\n8 1 1 1 1 0 0\n");
    return out;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@in.zm", data, size))
        return 0;
    Model *first = model_read_file("@in.zm");
    // A NULL result, when no part was read, skips the checks.
    for (Model *m = first; m; m = m->next)
        check_part(m);
    model_free_parts(first);
    return 0;
}
