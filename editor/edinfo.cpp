// "edinfo": the gradients written and read back.
#include "editor/edinfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/file.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "terrain/track_files.h"

// Writes the gradients as text lines and rebuilds them from the same lines. The order of lines
// carries the structure: read_gradient makes a gradient and empties it, and read_point appends to
// the selected one, so points must follow their gradient's line. The reader skips lines with other
// keywords, and any failed write ends the writer with 0.
int editor_write_edinfo_stream(DataStream *s)
{
    const GrowArray *list = &g_editor.gradients;
    for (int i = 0; i < list->count; i++) {
        const Gradient *g = (const Gradient *)mem_array_at(list, i);
        if (file_printf(s, "add_gradient %f %f %f %f\n", g->x0, g->z0, g->x1, g->z1) < 0)
            return 0;
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint *p = (const ProfilePoint *)mem_array_at(&g->points, k);
            // Points and types are parallel arrays: entry k of one belongs to entry k of the
            // other.
            int type = *(const uint8_t *)mem_array_at(&g->types, k);
            if (file_printf(s, "add_point %d %f %f\n", type, p->distance, p->height) < 0)
                return 0;
        }
    }
    return 1;
}

int editor_write_edinfo()
{
    return track_file_save("edinfo", editor_write_edinfo_stream);
}

// The argument after a keyword that is followed by white space or the end;
// NULL when the line starts otherwise.
static const char *after_keyword(const char *line, const char *keyword)
{
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0)
        return nullptr;
    const char *p = line + n;
    // The keyword must end here, so "add_pointer" does not pass for "add_point".
    if (*p && !strchr(" \t\r\n", *p))
        return nullptr;
    return p + strspn(p, " \t\r\n");
}

// Reads n finite numbers ("%f" each); 1 when all were there.
static int read_floats(const char *p, float *out, int n)
{
    for (int i = 0; i < n; i++) {
        char *end;
        out[i] = strtof(p, &end);
        if (end == p || !std::isfinite(out[i]))
            return 0;
        p = end;
    }
    return 1;
}

static void read_gradient(const char *arg)
{
    float v[4];
    // All four numbers are checked before anything is created, so a bad line leaves no half-made
    // gradient.
    if (!read_floats(arg, v, 4))
        return;
    editor_new_gradient();
    Gradient *g = editor_selected_gradient();
    if (!g)
        return;
    g->x0 = v[0];
    g->z0 = v[1];
    g->x1 = v[2];
    g->z1 = v[3];
    // Drops the points a new gradient starts with; the file brings its own.
    g->points.count = g->types.count = 0;
}

static void read_point(const char *arg)
{
    Gradient *g = editor_selected_gradient();
    char *end;
    long type = strtol(arg, &end, 10);
    float v[2];
    if (!g || end == arg || !read_floats(end, v, 2))
        return;
    // The profile is kept in increasing distance.
    const ProfilePoint *last = (const ProfilePoint *)mem_array_at(&g->points, g->points.count - 1);
    // An empty profile has no last point and takes any distance; after that an equal distance is
    // refused too.
    if (last && !(v[0] > last->distance))
        return;
    editor_profile_append(g, v[0], v[1], type == 1 ? SEGMENT_CURVE : SEGMENT_LINE);
}

void editor_read_edinfo()
{
    char path[1024];
    const char *dir = g_editor.dir;
    if (!dir || snprintf(path, sizeof path, "@%s/edinfo", dir) >= (int)sizeof path)
        return;
    DataStream *s = file_open(path, "rb");
    if (!s)
        return;
    char line[1000];
    int continued = 0; // the rest of an over-long line
    while (file_gets(s, line, sizeof line)) {
        size_t n = strlen(line);
        int whole = n > 0 && line[n - 1] == '\n';
        if (continued) {
            continued = !whole;
            continue;
        }
        // A full buffer without a newline means more of the line follows. A short last line
        // without one is complete.
        continued = !whole && n == sizeof line - 1;
        const char *p = line + strspn(line, " \t\r\n");
        if (const char *arg = after_keyword(p, "add_gradient"))
            read_gradient(arg);
        else if ((arg = after_keyword(p, "add_point")))
            read_point(arg);
    }
    file_close(s);
}
