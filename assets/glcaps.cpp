// The OpenGL capability probe: strings, extension flags, texture units and
// the extension entry points, fetched once the first context is current.
#include "assets/glcaps.h"

#include <cstring>

#include "platform/gl.h"
#include "platform/log.h"

// Records what the current OpenGL context can do in globals that drawing code reads. glcaps_probe
// takes the flags from the extension list, fetches the entry points, and then withdraws flags
// whose functions did not arrive. Until it runs the flags are 0, the pointers NULL and the unit
// count 1. The settings can only take capabilities away, so they must be applied after the probe,
// which sets the flags afresh.
const char *g_gl_vendor = "NULL";
const char *g_gl_renderer = "NULL";
const char *g_gl_version = "NULL";
const char *g_gl_extensions = "NULL";

int g_gl_has_generate_mipmap;
int g_gl_has_fbo;
int g_gl_has_multitexture;
int g_gl_has_fragment_shader;
int g_gl_has_vertex_shader;
int g_gl_has_copy_image;
int g_gl_texture_units = 1;

// A pointer here can be set although its extension is not listed, so the flags, not the pointers,
// say what may be used.
PFNGLACTIVETEXTUREARBPROC pglActiveTextureARB;
PFNGLCLIENTACTIVETEXTUREARBPROC pglClientActiveTextureARB;
PFNGLMULTITEXCOORD3FVARBPROC pglMultiTexCoord3fvARB;
PFNGLCREATESHADEROBJECTARBPROC pglCreateShaderObjectARB;
PFNGLSHADERSOURCEARBPROC pglShaderSourceARB;
PFNGLCOMPILESHADERARBPROC pglCompileShaderARB;
PFNGLCREATEPROGRAMOBJECTARBPROC pglCreateProgramObjectARB;
PFNGLATTACHOBJECTARBPROC pglAttachObjectARB;
PFNGLLINKPROGRAMARBPROC pglLinkProgramARB;
PFNGLGETOBJECTPARAMETERIVARBPROC pglGetObjectParameterivARB;
PFNGLGETINFOLOGARBPROC pglGetInfoLogARB;
PFNGLDETACHOBJECTARBPROC pglDetachObjectARB;
PFNGLDELETEOBJECTARBPROC pglDeleteObjectARB;
PFNGLUSEPROGRAMOBJECTARBPROC pglUseProgramObjectARB;
PFNGLGETUNIFORMLOCATIONARBPROC pglGetUniformLocationARB;
PFNGLUNIFORM1IARBPROC pglUniform1iARB;
PFNGLUNIFORMMATRIX3FVARBPROC pglUniformMatrix3fvARB;
PFNGLGENFRAMEBUFFERSEXTPROC pglGenFramebuffersEXT;
PFNGLBINDFRAMEBUFFEREXTPROC pglBindFramebufferEXT;
PFNGLDELETEFRAMEBUFFERSEXTPROC pglDeleteFramebuffersEXT;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC pglCheckFramebufferStatusEXT;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC pglFramebufferTexture2DEXT;
PFNGLGENERATEMIPMAPEXTPROC pglGenerateMipmapEXT;
PFNGLCOPYIMAGESUBDATAPROC pglCopyImageSubData;

// Every entry point the drawing code calls, fetched by its published name
// whether or not the extension is listed.
struct EntryPoint {
    // Address of the global pointer that glcaps_probe fills.
    void **slot;
    const char *name;
};

// ENTRY(glUniform1iARB) becomes {(void **)&pglUniform1iARB, "glUniform1iARB"}, so variable and
// function name cannot drift apart; a new entry needs a global named with the leading p.
#define ENTRY(fn) {(void **)&p##fn, #fn}
static const EntryPoint s_entry_points[] = {
    ENTRY(glActiveTextureARB),        ENTRY(glClientActiveTextureARB),
    ENTRY(glMultiTexCoord3fvARB),     ENTRY(glCreateShaderObjectARB),
    ENTRY(glShaderSourceARB),         ENTRY(glCompileShaderARB),
    ENTRY(glCreateProgramObjectARB),  ENTRY(glAttachObjectARB),
    ENTRY(glLinkProgramARB),          ENTRY(glGetObjectParameterivARB),
    ENTRY(glGetInfoLogARB),           ENTRY(glDetachObjectARB),
    ENTRY(glDeleteObjectARB),         ENTRY(glUseProgramObjectARB),
    ENTRY(glGetUniformLocationARB),   ENTRY(glUniform1iARB),
    ENTRY(glUniformMatrix3fvARB),     ENTRY(glGenFramebuffersEXT),
    ENTRY(glBindFramebufferEXT),      ENTRY(glDeleteFramebuffersEXT),
    ENTRY(glCheckFramebufferStatusEXT), ENTRY(glFramebufferTexture2DEXT),
    ENTRY(glGenerateMipmapEXT),       ENTRY(glCopyImageSubData),
};
#undef ENTRY

int glcaps_has_extension(const char *extensions, const char *name)
{
    if (!extensions || !name || !name[0])
        return 0;
    size_t n = strlen(name);
    // A hit inside a longer name is passed over and the search resumes one character on:
    // "GL_EXT_foo" does not match in "GL_EXT_foo_bar", where '_' follows instead of a blank or the
    // end. The first test in starts keeps at[-1] from reading before the string.
    for (const char *at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        int starts = at == extensions || at[-1] == ' ';
        int ends = at[n] == ' ' || at[n] == '\0';
        if (starts && ends)
            return 1;
    }
    return 0;
}

int glcaps_have_context()
{
    // glGetString returns NULL when no context is current.
    return glGetString(GL_VERSION) != NULL;
}

// Keeps GL's own string without copying it, and substitutes text for NULL so the globals can
// always be printed.
static const char *gl_string(GLenum which)
{
    const char *s = (const char *)glGetString(which);
    return s ? s : "NULL";
}

// A listed extension whose calls cannot be fetched is treated as absent, so
// no drawing path calls through a NULL pointer.
static void drop_flags_without_entry_points()
{
    // Each group stands or falls as a whole: one missing function clears its flag, and here the
    // unit count drops back to 1 with it.
    if (!pglActiveTextureARB || !pglClientActiveTextureARB || !pglMultiTexCoord3fvARB) {
        g_gl_has_multitexture = 0;
        g_gl_texture_units = 1;
    }
    // Both shader flags fall together, because the two stages are built and linked through the
    // same calls.
    if (!pglCreateShaderObjectARB || !pglShaderSourceARB || !pglCompileShaderARB ||
        !pglCreateProgramObjectARB || !pglAttachObjectARB || !pglLinkProgramARB ||
        !pglGetObjectParameterivARB || !pglGetInfoLogARB || !pglDetachObjectARB ||
        !pglDeleteObjectARB || !pglUseProgramObjectARB || !pglGetUniformLocationARB ||
        !pglUniform1iARB || !pglUniformMatrix3fvARB)
        g_gl_has_fragment_shader = g_gl_has_vertex_shader = 0;
    // glGenerateMipmapEXT belongs to the framebuffer extension, so it counts here; the
    // GL_SGIS_generate_mipmap flag needs no function and is not checked.
    if (!pglGenFramebuffersEXT || !pglBindFramebufferEXT || !pglDeleteFramebuffersEXT ||
        !pglCheckFramebufferStatusEXT || !pglFramebufferTexture2DEXT || !pglGenerateMipmapEXT)
        g_gl_has_fbo = 0;
    if (!pglCopyImageSubData)
        g_gl_has_copy_image = 0;
}

void glcaps_probe()
{
    g_gl_vendor = gl_string(GL_VENDOR);
    g_gl_renderer = gl_string(GL_RENDERER);
    g_gl_version = gl_string(GL_VERSION);
    g_gl_extensions = gl_string(GL_EXTENSIONS);
    // "NULL" is our stand-in text, not an extension list.
    const char *ext = (const char *)glGetString(GL_EXTENSIONS);
    // ext may be NULL, which glcaps_has_extension answers with 0, leaving every flag clear.
    g_gl_has_generate_mipmap = glcaps_has_extension(ext, "GL_SGIS_generate_mipmap");
    g_gl_has_fbo = glcaps_has_extension(ext, "GL_EXT_framebuffer_object");
    g_gl_has_multitexture = glcaps_has_extension(ext, "GL_ARB_multitexture");
    g_gl_has_fragment_shader = glcaps_has_extension(ext, "GL_ARB_fragment_shader");
    g_gl_has_vertex_shader = glcaps_has_extension(ext, "GL_ARB_vertex_shader");
    g_gl_has_copy_image = glcaps_has_extension(ext, "GL_ARB_copy_image");
    g_gl_texture_units = 1;
    // The limit is a valid query only with the extension. Starting units at 1 and rejecting values
    // below 1 keeps the count usable even if the query writes nothing.
    if (g_gl_has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        g_gl_texture_units = units > 0 ? units : 1;
        kora_log("%d texture units\n", g_gl_texture_units);
    }
    // Some platforms return a non-NULL address even for unsupported functions, so a successful
    // fetch never raises a flag.
    for (const EntryPoint &e : s_entry_points)
        *e.slot = kora_gl_get_proc_address(e.name);
    drop_flags_without_entry_points();
}

// The entry points stay loaded; only the flags change, and another glcaps_probe would set them
// again.
void glcaps_disable_shaders()
{
    g_gl_has_fragment_shader = 0;
    g_gl_has_vertex_shader = 0;
}

// A nonzero setting leaves the probed value alone and cannot enable something the context lacks.
void glcaps_apply_settings(int use_shader_programs, int ground_mipmaps)
{
    if (!use_shader_programs)
        glcaps_disable_shaders();
    if (!ground_mipmaps)
        g_gl_has_generate_mipmap = 0;
}
