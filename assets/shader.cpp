// The shader path's five GLSL programs: per-pixel lighting with fog and
// environment mapping, each also normal-mapped, and lighting with a specular
// map. They read the fixed-function state (light 0, front material, fog).
#include "assets/shader.h"

#include <cstdlib>
#include <cstring>

#include "assets/glcaps.h"
#include "platform/log.h"

// Slot 0 stays 0 because shader_compile_program refuses slots below 1, so shader_use(SHADER_FIXED)
// binds handle 0, which is the fixed-function pipeline in GL.
unsigned g_shader_programs[SHADER_SLOTS];
unsigned g_shader_vertex[SHADER_SLOTS];
unsigned g_shader_fragment[SHADER_SLOTS];
// shader_use compares against this instead of asking GL, so programs must be bound through
// shader_use or the value no longer matches what GL has bound.
int g_shader_current;
int g_shader_switches;

void shader_reset_counters()
{
    g_shader_switches = 0;
}
// Index 0 belongs to SHADER_ENV and index 1 to SHADER_NORM_ENV. GL also answers -1 for a uniform
// the program does not use, and setting location -1 has no effect.
int g_shader_envmat_loc[2] = {-1, -1};

// ---------------------------------------------------------------------------
// Sources. Every normalize that could meet a zero vector goes through
// safe_normalize, and acos is clamped, so no fragment turns NaN.

#define GLSL_COMMON                                                              \
    "#version 110\n"                                                             \
    "vec3 safe_normalize(vec3 v, vec3 fallback) {\n"                             \
    "    float l = length(v);\n"                                                 \
    "    return l > 1e-20 ? v / l : fallback;\n"                                 \
    "}\n"

// Works in eye space. The material and light products are formed per vertex, and the fragment
// stage multiplies in the angle terms. The two ambient alphas add up, so 1 + 1 would give 2
// without the min. TANGENT must be defined in both stages or in neither, since v_tangent links
// them.
static const char LIT_VERTEX[] = GLSL_COMMON
    "varying vec3 v_normal;\n"
    "varying vec3 v_position;\n"
    "varying vec4 v_ambient;\n"
    "varying vec4 v_diffuse;\n"
    "#ifdef TANGENT\n"
    "varying vec3 v_tangent;\n"
    "#endif\n"
    "void main() {\n"
    "    v_normal = gl_NormalMatrix * gl_Normal;\n"
    "#ifdef TANGENT\n"
    "    v_tangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;\n"
    "#endif\n"
    "    v_position = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    vec4 a = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"
    "           + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"
    "    a.a = min(a.a, 1.0);\n"
    "    v_ambient = a;\n"
    "    v_diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// The normal taken from the normal map in the frame of the tangent made
// orthogonal to the interpolated normal (programs built with TANGENT).
#define GLSL_NORMAL_MAP                                                          \
    "#ifdef TANGENT\n"                                                          \
    "uniform sampler2D nmap;\n"                                                 \
    "varying vec3 v_tangent;\n"                                                 \
    "vec3 mapped_normal(vec3 n, vec2 uv) {\n"                                   \
    "    vec3 t = v_tangent - n * dot(n, v_tangent);\n"                         \
    "    vec3 side = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);\n" \
    "    t = safe_normalize(t, normalize(cross(n, side)));\n"                   \
    "    vec3 b = cross(n, t);\n"                                               \
    "    vec3 m = texture2D(nmap, uv).rgb * 2.0 - 1.0;\n"                       \
    "    return safe_normalize(mat3(t, b, n) * m, n);\n"                        \
    "}\n"                                                                       \
    "#endif\n"

// The light position is used as a direction. A surface facing away gets neither diffuse nor
// specular light. With SPECULAR_MAP the map's alpha gives the exponent: 0 gives 0.125, 0.5 gives
// 64.125, and 1 gives 128.125, which passes the 127.875 threshold and selects the material's
// shininess instead. In an 8-bit map only 255 does that, as 254 gives about 127.6. Fog blends
// last, over the finished colour.
static const char LIT_FRAGMENT[] = GLSL_COMMON GLSL_NORMAL_MAP
    "uniform sampler2D tex;\n"
    "#ifdef SPECULAR_MAP\n"
    "uniform sampler2D smap;\n"
    "#endif\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_position;\n"
    "varying vec4 v_ambient;\n"
    "varying vec4 v_diffuse;\n"
    "void main() {\n"
    "    vec2 uv = gl_TexCoord[0].st;\n"
    "    vec3 n = safe_normalize(v_normal, vec3(0.0, 0.0, 1.0));\n"
    "#ifdef TANGENT\n"
    "    n = mapped_normal(n, uv);\n"
    "#endif\n"
    "    vec3 l = safe_normalize(gl_LightSource[0].position.xyz, vec3(0.0, 0.0, 1.0));\n"
    "    vec3 e = safe_normalize(v_position, vec3(0.0, 0.0, -1.0));\n"
    "    float ndl = dot(n, l);\n"
    "    float rdl = max(dot(reflect(e, n), l), 0.0);\n"
    "    if (ndl < 0.0) {\n"
    "        ndl = 0.0;\n"
    "        rdl = 0.0;\n"
    "    }\n"
    "    vec4 colour = (v_ambient + v_diffuse * ndl) * texture2D(tex, uv);\n"
    "#ifdef SPECULAR_MAP\n"
    "    vec4 s = texture2D(smap, uv);\n"
    "    vec3 spec = s.rgb;\n"
    "    float shine = s.a * 128.0 + 0.125;\n"
    "    if (shine >= 127.875)\n"
    "        shine = gl_FrontMaterial.shininess;\n"
    "#else\n"
    "    vec3 spec = gl_FrontMaterial.specular.rgb;\n"
    "    float shine = gl_FrontMaterial.shininess;\n"
    "#endif\n"
    "    if (rdl > 0.0)\n"
    "        colour.rgb += spec * gl_LightSource[0].specular.rgb * pow(rdl, shine);\n"
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"
    "    float f = clamp(exp(-gl_Fog.density * z), 0.0, 1.0);\n"
    "    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);\n"
    "    gl_FragColor = colour;\n"
    "}\n";

// No lighting is computed here: gl_Color goes through unchanged and tints the environment texel.
// v_position stays unnormalized because the fragment stage normalizes the reflected vector.
static const char ENV_VERTEX[] = GLSL_COMMON
    "varying vec3 v_normal;\n"
    "varying vec3 v_position;\n"
    "#ifdef TANGENT\n"
    "varying vec3 v_tangent;\n"
    "#endif\n"
    "void main() {\n"
    "    v_normal = gl_NormalMatrix * gl_Normal;\n"
    "#ifdef TANGENT\n"
    "    v_tangent = gl_NormalMatrix * gl_MultiTexCoord1.xyz;\n"
    "#endif\n"
    "    v_position = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "    gl_FrontColor = gl_Color;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// The polar map of the fixed-function path: straight up maps to the centre,
// the angle from up to the radius.
static const char ENV_FRAGMENT[] = GLSL_COMMON GLSL_NORMAL_MAP
    "uniform sampler2D tex;\n"
    "uniform mat3 envmat;\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_position;\n"
    "void main() {\n"
    "    vec3 n = safe_normalize(v_normal, vec3(0.0, 0.0, 1.0));\n"
    "#ifdef TANGENT\n"
    "    n = mapped_normal(n, gl_TexCoord[0].st);\n"
    "#endif\n"
    "    vec3 r = safe_normalize(envmat * reflect(v_position, n), vec3(0.0, 1.0, 0.0));\n"
    "    float a = acos(clamp(r.y, -1.0, 1.0)) / 6.283185307179586;\n"
    "    float h = length(r.xz);\n"
    "    vec2 d = h > 1e-12 ? r.xz / h : vec2(1.0, 0.0);\n"
    "    gl_FragColor = texture2D(tex, 0.5 + d * a) * gl_Color;\n"
    "}\n";

// ---------------------------------------------------------------------------

static void delete_object(unsigned *handle)
{
    // The handle is zeroed even when the entry point is absent, so a second call on the same
    // handle does nothing.
    if (*handle && pglDeleteObjectARB)
        pglDeleteObjectARB(*handle);
    *handle = 0;
}

// Empties all slots, including half-built ones, since each handle is tested on its own. It can
// therefore run before anything was compiled and again after a failure.
void shader_delete_all()
{
    for (int i = 0; i < SHADER_SLOTS; i++) {
        // GL keeps a deleted shader object alive while it is attached to a program, so the shaders
        // are detached before the handles are dropped.
        if (g_shader_programs[i] && pglDetachObjectARB) {
            if (g_shader_vertex[i])
                pglDetachObjectARB(g_shader_programs[i], g_shader_vertex[i]);
            if (g_shader_fragment[i])
                pglDetachObjectARB(g_shader_programs[i], g_shader_fragment[i]);
        }
        delete_object(&g_shader_programs[i]);
        delete_object(&g_shader_vertex[i]);
        delete_object(&g_shader_fragment[i]);
    }
    // Uniform locations belong to one linked program, so they must be looked up again after a
    // rebuild.
    g_shader_envmat_loc[0] = g_shader_envmat_loc[1] = -1;
}

// Logs the object's info log when it holds anything; returns the status.
static int check_object(unsigned object, GLenum status_kind, const char *what, const char *name)
{
    // Both start at 0, so a query that writes nothing counts as a failure without a log.
    GLint status = 0, length = 0;
    pglGetObjectParameterivARB(object, status_kind, &status);
    pglGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating null, so a length of 1 means an empty log.
    if (length > 1) {
        char *log = (char *)malloc(size_t(length) + 1);
        if (log) {
            GLsizei got = 0;
            pglGetInfoLogARB(object, length, &got, log);
            // The buffer has length + 1 bytes, so even index length is inside it. With length 20
            // and got 19 the null goes to log[19].
            log[got < length ? got : length] = '\0';
            if (log[0])
                kora_log("%s for %s:\n%s\n", what, name, log);
            free(log);
        }
    }
    return status != 0;
}

// GL copies the source text, so the caller may free its buffer once this returns. The result is 0
// when no object could be created.
static unsigned make_shader(GLenum kind, const char *source)
{
    unsigned shader = pglCreateShaderObjectARB(kind);
    if (shader)
        pglShaderSourceARB(shader, 1, &source, NULL);
    return shader;
}

// Compiles both stages, then links, stopping at the first step that fails. The slot should be
// empty on entry, because the new handles overwrite what it holds. A bad slot or an absent entry
// point returns 0 and leaves the existing programs alone.
int shader_compile_program(int slot, const char *vertex_source, const char *fragment_source,
                           const char *name)
{
    if (slot < 1 || slot >= SHADER_SLOTS || !pglCreateShaderObjectARB)
        return 0;
    // Handles go into the slot arrays at once, so that shader_delete_all can find them if a later
    // step fails.
    g_shader_vertex[slot] = make_shader(GL_VERTEX_SHADER_ARB, vertex_source);
    g_shader_fragment[slot] = make_shader(GL_FRAGMENT_SHADER_ARB, fragment_source);
    unsigned vs = g_shader_vertex[slot], fs = g_shader_fragment[slot];
    int ok = vs && fs;
    if (ok) {
        pglCompileShaderARB(vs);
        ok = check_object(vs, GL_OBJECT_COMPILE_STATUS_ARB, "vertex shader status", name);
    }
    if (ok) {
        pglCompileShaderARB(fs);
        ok = check_object(fs, GL_OBJECT_COMPILE_STATUS_ARB, "fragment shader status", name);
    }
    if (ok) {
        unsigned program = pglCreateProgramObjectARB();
        g_shader_programs[slot] = program;
        ok = program != 0;
        if (ok) {
            pglAttachObjectARB(program, vs);
            pglAttachObjectARB(program, fs);
            pglLinkProgramARB(program);
            ok = check_object(program, GL_OBJECT_LINK_STATUS_ARB, "link status", name);
        }
    }
    // One failure removes the programs of every slot, not just this one: the shader path has all
    // its programs or none.
    if (!ok)
        shader_delete_all();
    return ok;
}

// One of the shared sources with feature switches put behind its #version line.
static char *with_defines(const char *source, const char *defines)
{
    // GLSL wants #version ahead of all other directives, so the switches cannot simply be put in
    // front. The source must begin with exactly this text, as those built on GLSL_COMMON do. The
    // caller frees the result, which is NULL when memory runs out.
    static const char version[] = "#version 110\n";
    size_t vn = sizeof version - 1, dn = strlen(defines), sn = strlen(source);
    char *text = (char *)malloc(sn + dn + 1);
    if (!text)
        return NULL;
    memcpy(text, source, vn);
    memcpy(text + vn, defines, dn);
    // The extra byte carries the terminating null. With "#define TANGENT\n" the version line fills
    // bytes 0 to 12, the switch 13 to 28, and the rest starts at 29.
    memcpy(text + vn + dn, source + vn, sn - vn + 1);
    return text;
}

// The defines are spliced in directly before the remaining source, so each one must end with a
// newline.
struct ProgramSpec {
    int slot;
    const char *name;
    const char *vertex;
    const char *fragment;
    const char *defines;
};

static const ProgramSpec s_programs[] = {
    {SHADER_LIT, "lit", LIT_VERTEX, LIT_FRAGMENT, ""},
    {SHADER_ENV, "env", ENV_VERTEX, ENV_FRAGMENT, ""},
    {SHADER_NORM_LIT, "norm_lit", LIT_VERTEX, LIT_FRAGMENT, "#define TANGENT\n"},
    {SHADER_NORM_ENV, "norm_env", ENV_VERTEX, ENV_FRAGMENT, "#define TANGENT\n"},
    {SHADER_NORM_SPEC_LIT, "norm_spec_lit", LIT_VERTEX, LIT_FRAGMENT,
     "#define TANGENT\n#define SPECULAR_MAP\n"},
};

// pglUniform1iARB acts on the program in use, so the slot is made current first and stays current
// afterwards.
static void set_sampler(int slot, const char *sampler, int unit)
{
    shader_use(slot);
    GLint loc = pglGetUniformLocationARB(g_shader_programs[slot], sampler);
    if (loc >= 0)
        pglUniform1iARB(loc, unit);
}

// Without working programs nothing may take the shader path.
static int shader_init_failed()
{
    // The handles are zeroed before the switch to the fixed path, and clearing the flags makes
    // later shader_init calls return early.
    shader_delete_all();
    glcaps_disable_shaders();
    shader_use(SHADER_FIXED);
    return 0;
}

int shader_init()
{
    if (!g_gl_has_fragment_shader || !g_gl_has_vertex_shader)
        return 0;
    // Drops programs from an earlier call, whose handles the loop would otherwise overwrite.
    shader_delete_all();
    for (const ProgramSpec &p : s_programs) {
        char *vs = with_defines(p.vertex, p.defines);
        char *fs = with_defines(p.fragment, p.defines);
        int ok = vs && fs && shader_compile_program(p.slot, vs, fs, p.name);
        // Either pointer may be NULL here, which free accepts.
        free(vs);
        free(fs);
        if (!ok)
            return shader_init_failed();
    }
    // "tex" is not set because GL starts samplers at 0, so the base texture is read from unit 0,
    // the normal map from 1 and the specular map from 2.
    set_sampler(SHADER_NORM_LIT, "nmap", 1);
    set_sampler(SHADER_NORM_ENV, "nmap", 1);
    set_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
    set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    shader_use(SHADER_FIXED);
    return 1;
}

void shader_use(int slot)
{
    if (slot < 0 || slot >= SHADER_SLOTS || slot == g_shader_current)
        return;
    g_shader_current = slot;
    // The slot and the counter change even when the entry point is absent; only the GL call is
    // skipped.
    g_shader_switches++;
    if (pglUseProgramObjectARB)
        pglUseProgramObjectARB(g_shader_programs[slot]);
}

void shader_set_env_matrix(const float m[9])
{
    // Column order for GL: the transpose of the row-major input.
    float cols[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    // Same order as g_shader_envmat_loc, so i indexes both.
    static const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int i = 0; i < 2; i++) {
        int slot = slots[i];
        shader_use(slot);
        if (!g_shader_programs[slot] || !pglUniformMatrix3fvARB)
            continue;
        // Looked up on first use and kept until shader_delete_all resets it.
        if (g_shader_envmat_loc[i] == -1)
            g_shader_envmat_loc[i] = pglGetUniformLocationARB(g_shader_programs[slot], "envmat");
        pglUniformMatrix3fvARB(g_shader_envmat_loc[i], 1, GL_FALSE, cols);
    }
    shader_use(SHADER_FIXED);
}

// A valid slot whose program has not been built also gives 0.
unsigned shader_program(int slot)
{
    return slot >= 1 && slot < SHADER_SLOTS ? g_shader_programs[slot] : 0;
}
