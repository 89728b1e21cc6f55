/*
 * Keeps the GL entry points in a single macro list and builds from it a struct with one function
 * pointer per row. The list is expanded twice, here into members and in Load into lookups by name,
 * so the two cannot drift apart. A context has to be current when Load runs, and Load has to
 * succeed before GL is called through the struct. After that the struct is handed around by
 * reference, as in GpuGLSampleCounts, and calls read like gl.GetIntegerv(GL_MAX_SAMPLES, &iMax).
 */
#pragma once
// The OpenGL 3.3 core entry points the GL backend calls, loaded once per
// context through SDL. Only the GL backend's sources include this header.
#include <GL/glcorearb.h>

// Each row gives a pointer type and the GL name without its "gl" prefix: Enable becomes the member
// Enable and the lookup string "glEnable". Every row is mandatory, because Load returns false if a
// single lookup fails. A function newer than the required GL version therefore has to stay out of
// the list and be looked up where it is used, with a fallback, as GpuGLSampleCounts does for
// glGetInternalformativ. The type must fit the name: Load casts whatever address it gets, so the
// compiler does not notice a wrong pairing. Every row but the last needs its trailing backslash.
#define GPU_GL_FUNCTIONS(X)                                                                  \
    X(PFNGLGETSTRINGPROC, GetString)                                                         \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                       \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                     \
    X(PFNGLGETERRORPROC, GetError)                                                           \
    X(PFNGLENABLEPROC, Enable)                                                               \
    X(PFNGLDISABLEPROC, Disable)                                                             \
    X(PFNGLSCISSORPROC, Scissor)                                                             \
    X(PFNGLVIEWPORTPROC, Viewport)                                                           \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                       \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                       \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                       \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                   \
    X(PFNGLCLEARPROC, Clear)                                                                 \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                         \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                         \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                     \
    X(PFNGLFINISHPROC, Finish)                                                               \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                     \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                       \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                       \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                                     \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                     \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                               \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                     \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                       \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                 \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                   \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)                             \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                   \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                             \
    X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D)                               \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC, CompressedTexSubImage3D)                         \
    X(PFNGLGETCOMPRESSEDTEXIMAGEPROC, GetCompressedTexImage)                                 \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage)                                                     \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                 \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                             \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                             \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                   \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                               \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                             \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                           \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                     \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                           \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                     \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                       \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                 \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                       \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                       \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                 \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                               \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                                     \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                             \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                 \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                   \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                 \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                 \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                   \
    X(PFNGLDETACHSHADERPROC, DetachShader)                                                   \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                       \
    X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib)                                             \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                         \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                                   \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                                     \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                               \
    X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange)                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                       \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                         \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                         \
    X(PFNGLUNIFORM4IPROC, Uniform4i)                                                         \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                                       \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                                       \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                                       \
    X(PFNGLUNIFORM2IVPROC, Uniform2iv)                                                       \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                       \
    X(PFNGLUNIFORM3IVPROC, Uniform3iv)                                                       \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                       \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv)                                                       \
    X(PFNGLUNIFORM1UIVPROC, Uniform1uiv)                                                     \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                             \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                           \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                               \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                       \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                               \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                     \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                               \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                     \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                         \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                         \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                       \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                         \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                                 \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                                       \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                         \
    X(PFNGLCULLFACEPROC, CullFace)                                                           \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                         \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                     \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                                     \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                         \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                                 \
    X(PFNGLPOINTSIZEPROC, PointSize)                                                         \
    X(PFNGLCOLORMASKIPROC, ColorMaski)                                                       \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)

// Holds nothing but pointers, owns no GL object and has no destructor, so a copy is just a second
// set of the same addresses, and destroying one releases nothing. On some platforms the addresses
// belong to the context they were loaded in, so another context needs a Load of its own.
// GpuGLFormats.h declares this type ahead as a struct, which lets its users do without the GL
// header; the name and the struct keyword should stay in step with that declaration.
struct GpuGLFunctions
{
// The PFNGL types are already pointer types, so no star is added; the row for Enable expands to
// "PFNGLENABLEPROC Enable = nullptr;". The semicolon sits inside the macro because the list puts
// no separator between its rows. The null start gives every member a defined value before Load,
// and after a failed Load the members that are still null are the ones whose lookup found nothing.
// The macro is undefined right after its use, so its name does not reach the sources that include
// this header.
#define GPU_GL_MEMBER(Type, Name) Type Name = nullptr;
    // The members appear in list order, and neither Load nor HasExtension depends on that order,
    // so rows can be moved freely. A name listed twice would declare the same member twice and
    // fail to compile. Taking a row out makes each remaining call through that member a compile
    // error, so leftover uses show up at build time.
    GPU_GL_FUNCTIONS(GPU_GL_MEMBER)
#undef GPU_GL_MEMBER

    // Loads every entry point of the current context; false when one is missing.
    bool Load();
    // Needs Load first, since it calls through GetIntegerv and GetStringi. It walks the indexed
    // list because the core profile no longer offers all extensions as one string. Names are
    // compared whole and with case, including the "GL_" prefix, so a name that is only the
    // beginning of a listed one does not match. A null entry is skipped, and an empty list gives
    // false. pcName must not be null, as it goes straight to strcmp. Each call walks the list
    // again up to the match, so a result needed often is better kept by the caller.
    bool HasExtension(const char* pcName) const;
};
