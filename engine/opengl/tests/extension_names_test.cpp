// Extension detection without a context: the whole-word test on fixed strings, and the choice
// of entry points from a given string with a recording lookup (only present extensions are
// looked up; EXT compiled arrays win over SGI; vertex array range needs its memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/opengl/gl_local.h"

TEST(ExtensionName, WholeWordsOnly)
{
    const char *list = "GL_ARB_multitexture GL_EXT_compiled_vertex_array GL_EXT_abgr";
    struct Case {
        const char *extensions;
        const char *name;
        int32_t present;
    } cases[] = {
        {list, "GL_ARB_multitexture", 1},           // at the start
        {list, "GL_EXT_compiled_vertex_array", 1},  // in the middle
        {list, "GL_EXT_abgr", 1},                   // at the end
        {"GL_EXT_abgr", "GL_EXT_abgr", 1},          // alone
        {list, "GL_EXT_compiled", 0},               // only the start of a longer name
        {list, "GL_ARB_multi", 0},
        {list, "GL_EXT_ab", 0},
        {list, "EXT_abgr", 0},                      // only the end of a longer name
        {list, "ARB_multitexture", 0},
        {list, "GL_EXT_abgr ", 0},                  // names with a space are never present
        {list, "GL_ARB_multitexture GL_EXT_compiled_vertex_array", 0},
        {list, " ", 0},
        {list, "", 0},                              // neither is an empty name
        {"", "GL_EXT_abgr", 0},
        {nullptr, "GL_EXT_abgr", 0},
        {list, nullptr, 0},
        // A longer name first, then the real one: the search goes on past the first hit.
        {"GL_EXT_texture3D GL_EXT_texture", "GL_EXT_texture", 1},
        {"GL_EXT_texture_env GL_EXT_texture_envx", "GL_EXT_texture_env", 1},
        {"GL_EXT_texture_envx GL_EXT_texture_env_add", "GL_EXT_texture_env", 0},
        // The search resumes right after a rejected occurrence and takes that point as the
        // start of a word: two copies glued together count.
        {"GL_EXT_abgrGL_EXT_abgr", "GL_EXT_abgr", 1},
        {"xGL_EXT_abgr", "GL_EXT_abgr", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GlExtensionNamePresent(c.extensions, c.name), c.present)
            << "'" << (c.name ? c.name : "(null)") << "' in '"
            << (c.extensions ? c.extensions : "(null)") << "'";
    }
}

TEST(ExtensionName, PresentWithoutAContextIsNeverPresent)
{
    // The driver is not started: there is no string to search, and nothing breaks.
    EXPECT_EQ(GlExtensionPresent("GL_ARB_multitexture"), 0);
    EXPECT_EQ(GlExtensionPresent(""), 0);
    EXPECT_EQ(GlExtensionPresent(nullptr), 0);
}

// A lookup that records the names asked for and answers each with a distinct address.
static std::vector<std::string> Asked;
static char Addresses[32];

static void *RecordingLookup(const char *name)
{
    Asked.push_back(name);
    return &Addresses[Asked.size() % sizeof(Addresses)];
}

static void *AddressOf(const char *name)
{
    for (size_t i = 0; i < Asked.size(); ++i) {
        if (Asked[i] == name) {
            return &Addresses[(i + 1) % sizeof(Addresses)];
        }
    }
    return nullptr;
}

class ExtensionDetect : public ::testing::Test {
protected:
    void SetUp() override { Asked.clear(); }
    void TearDown() override { GlExtensionsReset(); }
};

TEST_F(ExtensionDetect, NothingPresentLeavesTheDefaultsAndLooksNothingUp)
{
    GlExtensionsDetect("GL_EXT_abgr GL_EXT_bgra", RecordingLookup);
    EXPECT_TRUE(Asked.empty());
    EXPECT_EQ(GlExtensions.lockArrays, nullptr);
    EXPECT_EQ(GlExtensions.vertexArrayRange, nullptr);
    EXPECT_EQ(GlExtensions.activeTexture, nullptr);
    EXPECT_EQ(GlExtensions.textureUnits, 1);
    EXPECT_EQ(GlFastVertexAllocate(64), nullptr);

    GlExtensionsDetect(nullptr, RecordingLookup);
    EXPECT_TRUE(Asked.empty());
}

TEST_F(ExtensionDetect, CompiledArraysPreferEXTOverSGI)
{
    GlExtensionsDetect("GL_SGI_compiled_vertex_array GL_EXT_compiled_vertex_array",
                       RecordingLookup);
    EXPECT_EQ(Asked, (std::vector<std::string>{"glLockArraysEXT", "glUnlockArraysEXT"}));
    EXPECT_EQ(reinterpret_cast<void *>(GlExtensions.lockArrays), AddressOf("glLockArraysEXT"));
    EXPECT_EQ(reinterpret_cast<void *>(GlExtensions.unlockArrays),
              AddressOf("glUnlockArraysEXT"));

    Asked.clear();
    GlExtensionsDetect("GL_SGI_compiled_vertex_array", RecordingLookup);
    EXPECT_EQ(Asked, (std::vector<std::string>{"glLockArraysSGI", "glUnlockArraysSGI"}));
    EXPECT_EQ(reinterpret_cast<void *>(GlExtensions.lockArrays), AddressOf("glLockArraysSGI"));
}

// Vertex array range whose memory cannot be had: all four entry points are cleared again, so
// the renderers use ordinary memory.
static void *NoMemory(const char *name)
{
    Asked.push_back(name);
    if (std::strcmp(name, "glXAllocateMemoryNV") == 0) {
        return reinterpret_cast<void *>(+[](GLsizei, GLfloat, GLfloat, GLfloat) -> void * {
            return nullptr;
        });
    }
    return &Addresses[0];
}

TEST_F(ExtensionDetect, VertexArrayRangeWithoutItsMemoryIsCleared)
{
    GlExtensionsDetect("GL_NV_vertex_array_range", NoMemory);
    EXPECT_EQ(Asked, (std::vector<std::string>{"glFlushVertexArrayRangeNV", "glVertexArrayRangeNV",
                                               "glXAllocateMemoryNV", "glXFreeMemoryNV"}));
    EXPECT_EQ(GlExtensions.flushVertexArrayRange, nullptr);
    EXPECT_EQ(GlExtensions.vertexArrayRange, nullptr);
    EXPECT_EQ(GlExtensions.allocateMemory, nullptr);
    EXPECT_EQ(GlExtensions.freeMemory, nullptr);
    EXPECT_EQ(GlExtensions.fastMemory, nullptr);
    EXPECT_EQ(GlFastVertexAllocate(32), nullptr);
}
