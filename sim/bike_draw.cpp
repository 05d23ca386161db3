// Bike and rider drawing.
#include "sim/bike_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "assets/glcaps.h"
#include "assets/model.h"
#include "assets/msg.h"
#include "assets/shader.h"
#include "assets/vec3.h"
#include "sim/bike.h"
#include "sim/rider_feet.h"
#include "sim/rider_pose.h"
#include "terrain/lighting.h"

// Draws a bike and its rider from the simulation's bodies in two passes over one table of parts.
// bike_draw fills a DrawFrame in order: the view, the rider's placement, tilted back by
// bike_rider_lean_back when near the bars, then the limb pose and the head built on that
// placement. base_pass draws the lit, textured parts and environment_pass adds the sky's
// reflection over them; both walk the table through shows, part_model and draw_part. GL state and
// the shader program are saved before the passes and put back after. g_bike_fade is shared state
// that scales both passes.
float g_bike_fade = 1.0f;

void bike_draw_set_fade(float fade)
{
    // A NaN or infinite fade counts as opaque. Finite values are stored as given; bike_draw skips
    // anything not above 0.
    g_bike_fade = std::isfinite(fade) ? fade : 1.0f;
}

namespace {

// Skin groups; the plates use the number plate texture alone.
enum SkinGroup { GROUP_BIKE, GROUP_WHEELS, GROUP_RIDER, GROUP_HEAD, GROUP_PLATE, GROUP_NONE };

// When a part is drawn. "Inside" is the watched rider's own seat (views 1
// and 2) while not crashed: its rear end is out of sight there.
enum ShowRule {
    SHOW_ALWAYS,
    SHOW_OUTSIDE,   // not inside
    SHOW_WITH_BODY, // every view but BIKE_VIEW_EYES
    SHOW_VIEW0,     // BIKE_VIEW_OUTSIDE only
};

// Where a part is placed: on a body (its index), skinned by the rider's
// bones, or at the head's placement.
constexpr int PLACE_BONES = -1;
constexpr int PLACE_HEAD = -2;

struct DrawnPart {
    // A pointer to member, so one constant table serves any bike; a part whose model is null on a
    // given bike is skipped by both passes.
    Model *Bike::*model;
    int place;
    SkinGroup group;
    ShowRule base, env; // in the base pass and in the environment pass
};

// Every part in drawing order, for both passes: the first-person table.
constexpr DrawnPart PARTS[] = {
    {&Bike::frame_model, BODY_FRAME, GROUP_BIKE, SHOW_ALWAYS, SHOW_ALWAYS},
    {&Bike::fork_upper_model, BODY_FORK_UPPER, GROUP_BIKE, SHOW_ALWAYS, SHOW_ALWAYS},
    {&Bike::fork_lower_model, BODY_FORK_LOWER, GROUP_BIKE, SHOW_ALWAYS, SHOW_OUTSIDE},
    {&Bike::swingarm_model, BODY_SWINGARM, GROUP_BIKE, SHOW_OUTSIDE, SHOW_OUTSIDE},
    {&Bike::front_wheel_model, BODY_FRONT_WHEEL, GROUP_WHEELS, SHOW_ALWAYS, SHOW_OUTSIDE},
    {&Bike::rear_wheel_model, BODY_REAR_WHEEL, GROUP_WHEELS, SHOW_OUTSIDE, SHOW_OUTSIDE},
    {&Bike::rider_body_model, PLACE_BONES, GROUP_RIDER, SHOW_WITH_BODY, SHOW_WITH_BODY},
    {&Bike::head_model, PLACE_HEAD, GROUP_HEAD, SHOW_VIEW0, SHOW_VIEW0},
    {&Bike::front_plate_model, BODY_FORK_UPPER, GROUP_PLATE, SHOW_ALWAYS, SHOW_ALWAYS},
    {&Bike::side_plates_model, BODY_FRAME, GROUP_PLATE, SHOW_ALWAYS, SHOW_ALWAYS},
    {&Bike::rider_plate_model, PLACE_BONES, GROUP_PLATE, SHOW_VIEW0, SHOW_VIEW0},
};

// One bike's drawing this frame.
struct DrawFrame {
    const Bike *bike;
    int view, inside;
    const float *eye;
    RiderPlacement rider; // the rider body's own, or tilted back
    // Filled by pose_rider, except in the eyes view or without bind points, where no bone-placed
    // part is drawn.
    RiderPose pose;
    const float *bind_points; // NULL: no skinned parts
    // Set for the outside view alone, the one view in which PARTS shows the head.
    float head_pos[3], head_rot[9];
};

int shows(ShowRule rule, const DrawFrame &f)
{
    switch (rule) {
    case SHOW_ALWAYS:
        return 1;
    case SHOW_OUTSIDE:
        return !f.inside;
    case SHOW_WITH_BODY:
        return f.view != BIKE_VIEW_EYES;
    case SHOW_VIEW0:
        return f.view == BIKE_VIEW_OUTSIDE;
    }
    return 0;
}

Model *part_model(const DrawFrame &f, const DrawnPart &p)
{
    const Bike *b = f.bike;
    // In first person the rider's body is swapped for its own model when the bike has one;
    // otherwise the common body is used.
    if (p.model == &Bike::rider_body_model && f.view == BIKE_VIEW_FIRST_PERSON &&
        b->rider_body_fp_model)
        return b->rider_body_fp_model;
    return b->*p.model;
}

const BikeSkin *group_skin(const Bike *b, SkinGroup g)
{
    switch (g) {
    case GROUP_BIKE:
        return &b->bike_skin;
    case GROUP_WHEELS:
        return &b->wheels_skin;
    case GROUP_RIDER:
        return &b->rider_skin;
    case GROUP_HEAD:
        return &b->head_skin;
    default:
        return nullptr;
    }
}

void bind_group(const Bike *b, SkinGroup g)
{
    if (const BikeSkin *s = group_skin(b, g))
        bike_bind_skin(s->texture, s->normal_map, s->specular_map);
    else
        bike_bind_skin(b->plate_texture, 0, 0);
}

void active_unit(int unit)
{
    if (pglActiveTextureARB)
        pglActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// A map on texture unit 1 or 2 with that unit's texturing on, or the unit
// unbound and off; units the implementation lacks are left alone.
void bind_unit(int unit, unsigned texture)
{
    if (unit >= g_gl_texture_units || !pglActiveTextureARB)
        return;
    active_unit(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    // Unit 0 is made active again because the base texture and sky binds elsewhere name no unit.
    active_unit(0);
}

void gl_mult_rotation(const float r[9])
{
    // r is row-major and OpenGL reads columns, so each group of four holds one column of r.
    const GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                           r[2], r[5], r[8], 0, 0,    0,    0,    1};
    glMultMatrixf(m);
}

void draw_part(const DrawFrame &f, const DrawnPart &p, Model *m, int reflective)
{
    if (p.place >= 0) {
        float rot[9], pos[3];
        bike_gl_push_body(f.bike->bodies[p.place], rot, pos);
        if (reflective)
            model_draw_reflective(m, f.eye, pos, rot);
        else
            model_draw(m, f.eye, pos, rot);
        glPopMatrix();
    } else if (p.place == PLACE_HEAD) {
        glPushMatrix();
        glTranslatef(f.head_pos[0], f.head_pos[1], f.head_pos[2]);
        gl_mult_rotation(f.head_rot);
        if (reflective)
            model_draw_reflective(m, f.eye, f.head_pos, f.head_rot);
        else
            model_draw(m, f.eye, f.head_pos, f.head_rot);
        glPopMatrix();
    } else if (f.bind_points) {
        // The skinned vertices come out in world space.
        const float *at = &f.pose.positions[0][0], *turn = &f.pose.rotations[0][0];
        if (reflective)
            model_draw_reflective_skinned(m, f.eye, f.rider.position, f.rider.rotation,
                                          f.bind_points, at, turn, RIDER_BONE_COUNT);
        else
            model_draw_skinned(m, f.eye, f.rider.position, f.rider.rotation, f.bind_points, at,
                               turn, RIDER_BONE_COUNT);
    }
}

void base_pass(const DrawFrame &f)
{
    // With lighting on, the alpha comes from the diffuse material, so the fade must be in the
    // material and not just in the colour.
    const GLfloat white[4] = {1, 1, 1, g_bike_fade};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glColor4fv(white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SkinGroup bound = GROUP_NONE;
    for (const DrawnPart &p : PARTS) {
        if (!shows(p.base, f))
            continue;
        // PARTS keeps each group together, so the eleven parts need five binds seen from outside;
        // splitting a group in the table would add binds.
        if (p.group != bound) {
            bind_group(f.bike, p.group);
            bound = p.group;
        }
        if (Model *m = part_model(f, p))
            draw_part(f, p, m, 0);
    }
}

// Additive, scaled by the fade so that a fading ghost loses its shine with
// its paint.
void environment_pass(const DrawFrame &f)
{
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // The reflection is multiplied by the fade and added to the colour already there: at 0.5 half
    // of it is added.
    glBlendColor(0, 0, 0, g_bike_fade);
    glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    int shaders = g_gl_has_fragment_shader;
    // The last group of the base pass may have left a specular map on unit 2, and
    // bike_bind_env_pass sets unit 1 alone.
    if (shaders)
        bind_unit(2, 0);
    // Bound once to unit 0 for the whole pass; bike_bind_env_pass leaves that unit as it is.
    glBindTexture(GL_TEXTURE_2D, g_lighting.sky_env);
    SkinGroup bound = GROUP_NONE;
    for (const DrawnPart &p : PARTS) {
        Model *m = shows(p.env, f) ? part_model(f, p) : nullptr;
        if (!m || !model_has_reflective(m))
            continue;
        if (p.group != bound) {
            const BikeSkin *s = group_skin(f.bike, p.group);
            bike_bind_env_pass(s ? s->normal_map : 0);
            bound = p.group;
        }
        draw_part(f, p, m, 1);
    }
    if (shaders) {
        bind_unit(1, 0);
        shader_use(SHADER_FIXED);
    }
}

void draw_line_marks(const Bike *b)
{
    const GrowArray *line = &b->robot.own_line;
    if (line->count <= 0)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    for (int i = 0; i < line->count; i++) {
        const LinePoint *p = (const LinePoint *)mem_array_at(line, i);
        const float at[3] = {p->x, p->y, p->z};
        static const float CURSOR[3] = {1, 1, 1}, GROUND[3] = {0.5f, 0.5f, 0.5f},
                           AIR[3] = {0.5f, 0.5f, 1};
        // std::signbit also sees a negative zero, so an airborne point with speed 0 can still be
        // told apart.
        if (i == b->robot.line_cursor)
            bike_draw_line_point(at, 0.25f, CURSOR);
        else // the speed's sign bit marks a point with neither wheel down
            bike_draw_line_point(at, 0.125f, std::signbit(p->speed) ? AIR : GROUND);
    }
    glEnd();
}

void pose_rider(DrawFrame *f)
{
    const Bike *b = f->bike;
    const RiderPlacement *at = &f->rider;
    f->bind_points = (const float *)b->model.rider_bind_points;
    if (f->view == BIKE_VIEW_EYES || !f->bind_points)
        return;
    float left[3], right[3], left_blend, right_blend;
    // All the pose calls take the drawn placement, not the body's, so the limbs follow the tilted
    // torso and bike_rider_lean_back has to run first.
    rider_pose_arms(b, at, &f->pose);
    rider_foot_targets_at(b, at, left, &left_blend, right, &right_blend);
    rider_pose_legs(b, at, left, left_blend, right, right_blend, &f->pose);
    rider_pose_torso(b, at, &f->pose);
}

} // namespace

float bike_rider_lean_back(const Bike *b, RiderPlacement *out)
{
    dBodyID rider = b->bodies[BODY_RIDER];
    rider_placement_of(b, out);
    float *rot = out->rotation, *pos = out->position;
    const BikeModel *m = &b->model;
    // With x at 0 the distance is measured along the middle of the bike, so the spread of the arms
    // and bars does not count.
    const float shoulder_local[3] = {0, m->left_shoulder[1], m->left_shoulder[2]};
    const float grip_local[3] = {0, m->left_grip[1], m->left_grip[2]};
    float shoulder[3], grip[3], d[3];
    bike_body_point(rider, shoulder_local, shoulder);
    bike_body_point(b->bodies[BODY_FORK_UPPER], grip_local, grip);
    vec3_sub(d, shoulder, grip);
    // Shoulders 0.75 ft from the bars give k 0.5; at 1.25 ft or more there is no tilt and out
    // keeps the placement from rider_placement_of.
    float k = 1.25f - vec3_length(d);
    if (!(k > 0))
        return 0;
    if (k > 1)
        k = 1;

    float x[3], y[3], z[3];
    for (int i = 0; i < 3; i++) {
        x[i] = rot[3 * i];
        y[i] = rot[3 * i + 1];
        z[i] = rot[3 * i + 2];
    }
    // z points backward, so adding part of it to the up axis leans the rider back: 0.375 at k 1 is
    // about 20.6 degrees.
    vec3_madd(y, y, 0.375f * k, z);
    if (!vec3_normalize(y))
        return 0;
    // Rebuilds the other axes at right angles around the unchanged x. rot is written after the
    // normalise check, so a failure there leaves out untilted.
    vec3_cross(z, x, y);
    vec3_cross(y, z, x);
    float hip[3];
    // Taken from the simulation's body, so this is the hip before the tilt. The position is then
    // solved so that the new rotation puts the left hip there, which needs rot written first.
    bike_body_point(rider, m->left_hip, hip);
    for (int i = 0; i < 3; i++) {
        rot[3 * i] = x[i];
        rot[3 * i + 1] = y[i];
        rot[3 * i + 2] = z[i];
    }
    // The left hip stays where it was.
    for (int i = 0; i < 3; i++)
        pos[i] = hip[i] - (rot[3 * i] * m->left_hip[0] + rot[3 * i + 1] * m->left_hip[1] +
                           rot[3 * i + 2] * m->left_hip[2]);
    return k;
}

void bike_gl_push_body(dBodyID body, float rot[9], float pos[3])
{
    const dReal *r = dBodyGetRotation(body), *p = dBodyGetPosition(body);
    for (int i = 0; i < 3; i++) {
        // ODE stores a 3 x 4 matrix, so rows start four apart and the fourth number is skipped.
        for (int j = 0; j < 3; j++)
            rot[3 * i + j] = (float)r[4 * i + j];
        pos[i] = (float)p[i];
    }
    glPushMatrix();
    glTranslatef(pos[0], pos[1], pos[2]);
    gl_mult_rotation(rot);
}

void bike_bind_skin(unsigned texture, unsigned normal_map, unsigned specular_map)
{
    if (g_gl_has_fragment_shader) {
        // There is no program here for a specular map without a normal map.
        if (!normal_map)
            specular_map = 0;
        bind_unit(2, specular_map);
        bind_unit(1, normal_map);
        shader_use(specular_map ? SHADER_NORM_SPEC_LIT : normal_map ? SHADER_NORM_LIT : SHADER_LIT);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

void bike_bind_env_pass(unsigned normal_map)
{
    if (!g_gl_has_fragment_shader)
        return;
    bind_unit(1, normal_map);
    shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void bike_draw_line_point(const float p[3], float offset, const float color[3])
{
    // Emits four vertices and changes no state, so it can run inside the caller's glBegin batch.
    auto square = [&](float y, float half, int up) {
        const float x0 = p[0] - half, x1 = p[0] + half, z0 = p[2] - half, z1 = p[2] + half;
        if (up) { // counter-clockwise seen from above
            glVertex3f(x0, y, z0);
            glVertex3f(x0, y, z1);
            glVertex3f(x1, y, z1);
            glVertex3f(x1, y, z0);
        } else {
            glVertex3f(x0, y, z0);
            glVertex3f(x1, y, z0);
            glVertex3f(x1, y, z1);
            glVertex3f(x0, y, z1);
        }
    };
    glColor3f(0, 0, 0);
    square(p[1], 1.5f, 1);
    square(p[1], 1.5f, 0);
    glColor3fv(color);
    square(p[1] + offset, 1.0f, 1);
    square(p[1] - offset, 1.0f, 0);
}

void bike_draw(const Bike *b, int view, const float viewer[3])
{
    if (!b || !glcaps_have_context() || !(g_bike_fade > 0))
        return;
    DrawFrame f;
    f.bike = b;
    f.view = view;
    // A crash ends the inside view, so the hidden rear parts are drawn again.
    f.inside = (view == BIKE_VIEW_EYES || view == BIKE_VIEW_FIRST_PERSON) && b->crash_timer == 0;
    f.eye = viewer;

    // The tilt lives in the placement alone, never on the simulation's body.
    bike_rider_lean_back(b, &f.rider);
    pose_rider(&f);
    if (view == BIKE_VIEW_OUTSIDE)
        rider_head_pose(b, &f.rider, f.head_pos, f.head_rot);

    // The attribute stack does not cover the shader slot, so it is kept by hand.
    int program = g_shader_current;
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT |
                 GL_CURRENT_BIT);
    glPushMatrix();
    bind_unit(2, 0);
    bind_unit(1, 0);
    // Order matters: the environment pass adds light to what the base pass painted.
    base_pass(f);
    environment_pass(f);
    if (g_verbose == 2)
        draw_line_marks(b);
    glPopMatrix();
    glPopAttrib();
    shader_use(program);
}
