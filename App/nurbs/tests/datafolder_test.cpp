// The installed texture folder composed from a program's path, and refused when it would not
// fit or there is no folder to start from. Which folder a start takes is shown by
// packaging/tests/installed_viewer_e2e.sh on a real install.
#include <gtest/gtest.h>

#include "App/nurbs/datafolder.h"

TEST(DataFolder, InstalledFolderIsBesideTheProgramsBinFolder)
{
    struct Case {
        const char *program;
        int32_t fits;
        const char *expected;
    };
    const Case cases[] = {
        {"/usr/local/bin/nurbs", 1, "/usr/local/bin/../share/nurbs/textures/"},
        {"/nurbs", 1, "/../share/nurbs/textures/"},
        {"nurbs", 0, ""},   // no folder to start from
        {nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program ? c.program : "(null)");
        char out[256] = "stale";
        EXPECT_EQ(ViewerInstalledTextureFolder(c.program, out, sizeof(out)), c.fits);
        EXPECT_STREQ(out, c.expected);
    }
    // Too small for the whole path: nothing cut short is handed on.
    char small[16] = "stale";
    EXPECT_EQ(ViewerInstalledTextureFolder("/usr/local/bin/nurbs", small, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(ViewerInstalledTextureFolder("/usr/bin/nurbs", nullptr, 0), 0);
}
