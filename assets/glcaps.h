// OpenGL capabilities probed once the first frame's context is current: the
// GL strings, the extension flags, the texture unit count and the extension
// entry points the drawing code calls.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

extern const char *g_gl_vendor;       // "NULL" when the implementation gives none
extern const char *g_gl_renderer;
extern const char *g_gl_version;
extern const char *g_gl_extensions;

extern int g_gl_has_generate_mipmap;  // "GL_SGIS_generate_mipmap"
extern int g_gl_has_fbo;              // "GL_EXT_framebuffer_object"
extern int g_gl_has_multitexture;     // "GL_ARB_multitexture"
extern int g_gl_has_fragment_shader;  // "GL_ARB_fragment_shader": the shader path switch
extern int g_gl_has_vertex_shader;    // "GL_ARB_vertex_shader"
extern int g_gl_texture_units;        // 1 without multitexture
// "GL_ARB_copy_image": identical textures made by copying the first.
extern int g_gl_has_copy_image;

// Entry points, NULL until probed (and when the implementation lacks them).
extern PFNGLACTIVETEXTUREARBPROC pglActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC pglClientActiveTextureARB;
extern PFNGLMULTITEXCOORD3FVARBPROC pglMultiTexCoord3fvARB;
extern PFNGLCREATESHADEROBJECTARBPROC pglCreateShaderObjectARB;
extern PFNGLSHADERSOURCEARBPROC pglShaderSourceARB;
extern PFNGLCOMPILESHADERARBPROC pglCompileShaderARB;
extern PFNGLCREATEPROGRAMOBJECTARBPROC pglCreateProgramObjectARB;
extern PFNGLATTACHOBJECTARBPROC pglAttachObjectARB;
extern PFNGLLINKPROGRAMARBPROC pglLinkProgramARB;
extern PFNGLGETOBJECTPARAMETERIVARBPROC pglGetObjectParameterivARB;
extern PFNGLGETINFOLOGARBPROC pglGetInfoLogARB;
extern PFNGLDETACHOBJECTARBPROC pglDetachObjectARB;
extern PFNGLDELETEOBJECTARBPROC pglDeleteObjectARB;
extern PFNGLUSEPROGRAMOBJECTARBPROC pglUseProgramObjectARB;
extern PFNGLGETUNIFORMLOCATIONARBPROC pglGetUniformLocationARB;
extern PFNGLUNIFORM1IARBPROC pglUniform1iARB;
extern PFNGLUNIFORMMATRIX3FVARBPROC pglUniformMatrix3fvARB;
extern PFNGLGENFRAMEBUFFERSEXTPROC pglGenFramebuffersEXT;
extern PFNGLBINDFRAMEBUFFEREXTPROC pglBindFramebufferEXT;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC pglDeleteFramebuffersEXT;
extern PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC pglCheckFramebufferStatusEXT;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC pglFramebufferTexture2DEXT;
extern PFNGLGENERATEMIPMAPEXTPROC pglGenerateMipmapEXT;
extern PFNGLCOPYIMAGESUBDATAPROC pglCopyImageSubData;

// Fills everything above from the current context; logs "%d texture units\n"
// when multitexture is present.
void glcaps_probe();
// Clears the shader flags: nothing takes the shader path from now on.
void glcaps_disable_shaders();
// Start-up's clearing by the settings "Use Shader Programs" and "Enable Ground
// Mipmaps": a 0 clears the shader flags or the mipmap flag.
void glcaps_apply_settings(int use_shader_programs, int ground_mipmaps);
// 1 when the name occurs in the extension string as a whole blank-separated word.
int glcaps_has_extension(const char *extensions, const char *name);
// 1 when a GL context is current on this thread; GL objects are made only then.
int glcaps_have_context();
