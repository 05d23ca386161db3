// Line links, chain costs and the lap plans.
#include "sim/lap_plan.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/msg.h"
#include "platform/log.h"
#include "sim/world.h"

// Prices recorded lines in ticks, tests which lines join end to start, and runs a shortest-path
// search over the segments to pick a line for each. robot_build_lap_plan drives it:
// robot_line_links builds costs and back pointers segment by segment, and walk_back turns them
// into chosen slots. The normal lap is solved first, because the first lap should end on the line
// the normal lap starts with. The search reads the shared library through lines_segment, so it has
// to be filled beforehand.
int robot_line_cost(const RobotLine *l, int mode)
{
    long long t = l->tests, f = l->failures;
    double share = t + f > 0 ? (double)f / (double)(t + f) : 0.0;
    share = std::fmin(std::fmax(share, 0.0), 1.0);
    double mean = t > 0 ? (double)l->sum_ticks / (double)t : 0.0;
    switch (mode) {
    case 1:
        return t >= 5 ? (int)(mean + LINE_FAIL_TICKS * std::fmin(1.0, share * 1.1428572)) : LINE_NO_TIME;
    case 2:
        // With 3 tests and 1 failure the share is 0.25; times 4 that is 1, so the whole of
        // LINE_FAIL_TICKS is charged already.
        return t >= 1 ? (int)(mean + LINE_FAIL_TICKS * std::fmin(1.0, share * 4)) : LINE_NO_TIME;
    case 3: {
        if (t + f > 5 && f > 4 * t)
            return 100000;
        // The cost grows with the bit length of the weighted run count: 10 tests and 2 failures
        // give 18, five bits, so 9000. An untried line costs 0.
        unsigned long long runs = (unsigned long long)(t + 4 * f);
        int bits = 0;
        for (; runs; runs >>= 1)
            bits++;
        return bits ? (bits + 4) * 1000 : 0;
    }
    default:
        return t >= 5 ? (int)(mean + LINE_FAIL_TICKS * share) : LINE_NO_TIME;
    }
}

// The circle centre in double precision, x and z.
static void circle_center(double out[2], const float a[3], const float b[3], const float c[3])
{
    double mx = ((double)a[0] + b[0]) / 2, mz = ((double)a[2] + b[2]) / 2;
    double dx = (double)b[2] - a[2], dz = -((double)b[0] - a[0]);
    double ex = ((double)c[0] - b[0]) / 2, ez = ((double)c[2] - b[2]) / 2;
    double nx = ((double)b[0] + c[0]) / 2, nz = ((double)b[2] + c[2]) / 2;
    double l = dx * ex + dz * ez;
    // t is where the bisector of a-b meets that of b-c: for (1,0), (0,1), (-1,0) l is -1 and t is
    // -0.5, so the centre is (0,0). For points in a line the far centre makes the circle almost
    // straight there.
    double t = std::fabs(l) > 0.000001 ? ((nx - mx) * ex + (nz - mz) * ez) / l : 1000000.0;
    out[0] = mx + dx * t;
    out[1] = mz + dz * t;
}

void robot_circle_center(float out[3], const float a[3], const float b[3], const float c[3])
{
    double z[2];
    circle_center(z, a, b, c);
    out[0] = (float)z[0];
    out[1] = a[1];
    out[2] = (float)z[1];
}

static double flat_distance(const double z[2], const LinePoint &p)
{
    return std::hypot(p.x - z[0], p.z - z[1]);
}

// The circle a line ends on: centre and radius; 0 when the line has too few
// points to end on one.
struct LineEnd {
    double centre[2], radius;
    float speed;
};

// Fits the circle through the last three points. They are passed as float[3], which needs x, y and
// z to lie next to each other in LinePoint.
static int line_end(const RobotLine *l, LineEnd *e)
{
    if (l->point_count < 3)
        return 0;
    const LinePoint *p = l->points + l->point_count - 3;
    circle_center(e->centre, &p[0].x, &p[1].x, &p[2].x);
    e->radius = flat_distance(e->centre, p[2]);
    e->speed = std::fabs(p[2].speed);
    return 1;
}

// Line j may start up to 15 ft/s slower than the end it follows: an end at 60 links to a start at
// 45 but not at 44. A start faster than the end has no limit here.
static int continues(const LineEnd &e, const RobotLine *j)
{
    if (j->point_count < 2 || e.speed > std::fabs(j->points[0].speed) + 15)
        return 0;
    double d0 = flat_distance(e.centre, j->points[0]), d1 = flat_distance(e.centre, j->points[1]);
    // Clamped because the bounds are compared squared: a radius of 1 would give -1.5, whose square
    // 2.25 would shut out starts near the centre.
    double lo = std::fmax(0.0, e.radius - 2.5), hi = e.radius + 2.5;
    return lo * lo <= d0 * d0 && d0 * d0 <= hi * hi && std::fabs(d1 - d0) <= 2;
}

int robot_lines_link(const RobotLine *i, const RobotLine *j)
{
    LineEnd e;
    return line_end(i, &e) && continues(e, j);
}

static void fill_no_chain(LineChainCosts q)
{
    for (int m = 0; m < LINE_SLOTS; m++)
        for (int k = 0; k < LINE_SLOTS; k++)
            q[m][k] = LINE_NO_CHAIN;
}

// Extends the chains one segment at a time: the best chain from m to k goes through the cheapest i
// that m reaches and that links into k. Table n - a - 1 of back belongs to segment n. A missing
// segment leaves q without chains.
void robot_line_links(LineBackPointers *back, LineChainCosts q, int a, int b, int mode)
{
    fill_no_chain(q);
    if (back)
        memset(back, LINE_NO_SLOT, sizeof(LineBackPointers) * (b > 1 ? b - 1 : 0));
    LineChainCosts next;
    for (int n = a; n < a + b; n++) {
        const RobotLine *seg = lines_segment(lines_library_segment(n));
        const RobotLine *after = lines_segment(lines_library_segment(n + 1));
        if (!seg || !after) {
            fill_no_chain(q);
            return;
        }
        // For each line k of the next segment, the lines i of this one it continues.
        uint8_t from[LINE_SLOTS][LINE_SLOTS];
        int from_count[LINE_SLOTS] = {};
        int cost[LINE_SLOTS];
        for (int i = 0; i < LINE_SLOTS; i++) {
            cost[i] = robot_line_cost(&seg[i], mode);
            LineEnd end;
            if (!line_end(&seg[i], &end))
                continue;
            for (int k = 0; k < LINE_SLOTS; k++)
                if (continues(end, &after[k]))
                    from[k][from_count[k]++] = (uint8_t)i;
        }
        if (n == a) {
            // A chain of one segment is line i itself, so q[i][k] is its cost wherever i links
            // into k.
            for (int k = 0; k < LINE_SLOTS; k++)
                for (int x = 0; x < from_count[k]; x++)
                    q[from[k][x]][k] = cost[from[k][x]];
            continue;
        }
        LineBackPointers *via = back ? &back[n - a - 1] : NULL;
        for (int m = 0; m < LINE_SLOTS; m++)
            for (int k = 0; k < LINE_SLOTS; k++) {
                int best = LINE_NO_CHAIN, through = LINE_NO_SLOT;
                // The list runs in slot order, so the lowest slot wins ties.
                for (int x = 0; x < from_count[k]; x++) {
                    int i = from[k][x];
                    // Only real chains go on; a long one stays below "none".
                    if (q[m][i] >= LINE_NO_CHAIN)
                        continue;
                    long long sum = (long long)cost[i] + q[m][i];
                    int c = sum < LINE_NO_CHAIN ? (int)sum : LINE_NO_CHAIN - 1;
                    if (c < best) {
                        best = c;
                        through = i;
                    }
                }
                next[m][k] = best;
                if (via)
                    (*via)[m][k] = (uint8_t)through;
            }
        // The size is taken from next because q is a parameter and thus a pointer, whose size
        // would copy only part of the table.
        memcpy(q, next, sizeof next);
    }
}

// Walks a chain from line m of segment first back from line k of the
// segment after the run: chosen[first + 1 .. first + steps] get its lines.
static void walk_back(const LineBackPointers *back, int steps, int m, int k, int first,
                      int *chosen)
{
    // back[step] belongs to segment first + step + 1, so the walk runs from the last one down.
    // With 6 segments from 4, steps is 5 and chosen[9] to chosen[5] are set; the caller sets
    // chosen[4].
    for (int step = steps - 1; step >= 0 && k < LINE_SLOTS; step--) {
        k = back[step][m][k];
        chosen[first + step + 1] = k;
    }
}

static int least_at(const LineChainCosts q, int k)
{
    int best = 0;
    for (int m = 1; m < LINE_SLOTS; m++)
        if (q[m][k] < q[best][k])
            best = m;
    return best;
}

void robot_build_lap_plan(int *plan, int mode)
{
    int first = g_line_first_lap_segments, normal = g_line_segments - first;
    // Leaves plan as it is when the course lacks a first or a normal lap.
    if (first <= 0 || normal <= 0)
        return;
    int tables = first > normal ? first : normal;
    LineBackPointers *back = (LineBackPointers *)mem_alloc(sizeof(LineBackPointers) * tables);
    LineChainCosts q;
    int *chosen = (int *)mem_alloc(sizeof(int) * g_line_segments);
    for (int s = 0; s < g_line_segments; s++)
        chosen[s] = LINE_NO_SLOT;

    // Normal lap: the cheapest chain that links back into its own start.
    robot_line_links(back, q, first, normal, mode);
    int f = 0;
    // Only the diagonal counts: a lap that starts on m must also link back into m to be ridden
    // again.
    for (int m = 1; m < LINE_SLOTS; m++)
        if (q[m][m] < q[f][f])
            f = m;
    int normal_cost = q[f][f];
    if (normal_cost < LINE_NO_CHAIN) {
        chosen[first] = f;
        walk_back(back, normal - 1, f, f, first, chosen);
    }

    // First lap: the cheapest chain into that start; without a normal-lap
    // chain, into whichever line of it is cheapest to reach.
    robot_line_links(back, q, 0, first, mode);
    int target = f;
    if (normal_cost >= LINE_NO_CHAIN)
        for (int k = 0; k < LINE_SLOTS; k++)
            if (q[least_at(q, k)][k] < q[least_at(q, target)][target])
                target = k;
    int w = least_at(q, target);
    int first_cost = q[w][target];
    if (first_cost < LINE_NO_CHAIN) {
        chosen[0] = w;
        walk_back(back, first - 1, w, target, 0, chosen);
    }

    for (int s = 0; s < g_line_segments; s++) {
        const RobotLine *l = chosen[s] < LINE_SLOTS ? &lines_segment(s)[chosen[s]] : NULL;
        plan[s] = l && l->tests >= 5 ? l->id : 0;
    }
    if (g_verbose) {
        kora_log("First lap: %f\n", first_cost * SIM_STEP);
        kora_log("Normal lap: %f\n", normal_cost * SIM_STEP);
    }
    free(chosen);
    free(back);
}

void robot_build_lap_plans()
{
    if (!g_line_library || g_line_segments <= 0)
        return;
    for (int mode = 0; mode < LINE_PLAN_MODES; mode++)
        robot_build_lap_plan(g_lap_plans + mode * g_line_segments, mode);
}
