// The program cache against a scripted GL: a pair whose program object could
// not be made (no current context) is linked when asked again, while a pair
// that fails to link stays failed without a second link.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/GpuGLFunctions.h"
#include "platform/gpu/GpuGLProgramCache.h"

namespace
{
struct TScriptedProgramGL
{
    bool bContext = true;
    bool bLinks = true;
    GLuint uiNextName = 7;
    int iLinks = 0;
    std::vector<GLuint> kDeleted;
};
// Global because GL entry points are plain function pointers and carry no object of the test.
TScriptedProgramGL g_kScriptedProgramGL;

// Zero is what glCreateProgram returns on failure. No name is used up then, so the first program
// made is still 7.
GLuint APIENTRY ScriptedCreateProgram()
{
    return g_kScriptedProgramGL.bContext ? g_kScriptedProgramGL.uiNextName++ : 0;
}
void APIENTRY ScriptedAttachOrDetach(GLuint, GLuint) {}
void APIENTRY ScriptedLinkProgram(GLuint)
{
    ++g_kScriptedProgramGL.iLinks;
}
// Queries other than the link status read 0; for an info log length that means there is no log to
// fetch.
void APIENTRY ScriptedGetProgramiv(GLuint, GLenum eName, GLint* piValue)
{
    *piValue = eName == GL_LINK_STATUS ? GLint(g_kScriptedProgramGL.bLinks) : 0;
}
void APIENTRY ScriptedDeleteProgram(GLuint uiName)
{
    g_kScriptedProgramGL.kDeleted.push_back(uiName);
}
void APIENTRY ScriptedUseProgram(GLuint) {}
// -1 is GL's answer for a name that is not an active uniform, and GL ignores writes to that
// location.
GLint APIENTRY ScriptedGetUniformLocation(GLuint, const GLchar*)
{
    return -1;
}

GpuGLFunctions ScriptedProgramFunctions()
{
    GpuGLFunctions gl;
    gl.CreateProgram = &ScriptedCreateProgram;
    gl.AttachShader = &ScriptedAttachOrDetach;
    gl.DetachShader = &ScriptedAttachOrDetach;
    gl.LinkProgram = &ScriptedLinkProgram;
    gl.GetProgramiv = &ScriptedGetProgramiv;
    gl.DeleteProgram = &ScriptedDeleteProgram;
    gl.UseProgram = &ScriptedUseProgram;
    gl.GetUniformLocation = &ScriptedGetUniformLocation;
    return gl;
}

class GpuGLProgramCacheRetry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The state is global and outlives a test, so the flags, name counter and deletions are
        // put back before each one.
        g_kScriptedProgramGL = TScriptedProgramGL();
        m_kVertex.uiSerial = 3;
        m_kVertex.uiObject = 30;
        m_kPixel.uiSerial = 4;
        m_kPixel.uiObject = 40;
    }
    GpuGLFunctions m_kGL = ScriptedProgramFunctions();
    GpuGLShaderInfo m_kVertex, m_kPixel;
};
}  // namespace

TEST_F(GpuGLProgramCacheRetry, APairAskedWithoutAContextLinksOnceOneIsCurrent)
{
    GpuGLProgramCache kCache(m_kGL);
    g_kScriptedProgramGL.bContext = false;
    // With no program object there is nothing to link, and no entry may be left behind, or the
    // retry below would find the failure remembered.
    EXPECT_EQ(kCache.Get(m_kVertex, m_kPixel), nullptr);
    EXPECT_EQ(kCache.Count(), 0u);
    EXPECT_EQ(g_kScriptedProgramGL.iLinks, 0);

    g_kScriptedProgramGL.bContext = true;
    const GpuGLProgram* pProgram = kCache.Get(m_kVertex, m_kPixel);
    ASSERT_NE(pProgram, nullptr);
    EXPECT_EQ(pProgram->uiName, 7u);
    EXPECT_EQ(g_kScriptedProgramGL.iLinks, 1);
    // Asked again, the same program without a second link.
    EXPECT_EQ(kCache.Get(m_kVertex, m_kPixel), pProgram);
    EXPECT_EQ(g_kScriptedProgramGL.iLinks, 1);
    kCache.Clear();
    // Just one deletion, of name 7: the attempt without a context made nothing to delete.
    EXPECT_EQ(g_kScriptedProgramGL.kDeleted, std::vector<GLuint>{7u});
}

TEST_F(GpuGLProgramCacheRetry, APairThatFailsToLinkStaysFailedWithoutASecondLink)
{
    GpuGLProgramCache kCache(m_kGL);
    g_kScriptedProgramGL.bLinks = false;
    EXPECT_EQ(kCache.Get(m_kVertex, m_kPixel), nullptr);
    EXPECT_EQ(g_kScriptedProgramGL.iLinks, 1);
    // A program that failed to link is deleted at once, not when the cache is cleared.
    EXPECT_EQ(g_kScriptedProgramGL.kDeleted, std::vector<GLuint>{7u});
    // A link would succeed from here on, so a null result can only come from the remembered
    // failure.
    g_kScriptedProgramGL.bLinks = true;
    EXPECT_EQ(kCache.Get(m_kVertex, m_kPixel), nullptr);
    EXPECT_EQ(g_kScriptedProgramGL.iLinks, 1);
}
