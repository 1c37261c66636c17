// Reading Images by name with real files in a temporary folder: the search along a path of two
// prefixes, absolute names, names written elsewhere (drive letters, backslashes), the stored
// path, the format registry's rules, ImageReadMasked and ImageFindExtension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/image/image_local.h"
#include "engine/image/tests/image_fixture.h"

namespace {

// The test format: a file of 6 bytes (width, height, R, G, B, A) is an Image of that size in
// that colour; any other file fails to read.
std::vector<std::string> Reads;
std::vector<std::string> OtherReads;

Image *ReadTestFile(const char *name)
{
    std::ifstream file(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.size() != 6) {
        return nullptr;
    }
    const int32_t width = uint8_t(bytes[0]);
    const int32_t height = uint8_t(bytes[1]);
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), bytes.begin() + 2, bytes.end());
    }
    return MakeImage(width, height, 32, pixels);
}

Image *TestReader(const char *name)
{
    Reads.push_back(name);
    return ReadTestFile(name);
}

Image *OtherReader(const char *name)
{
    OtherReads.push_back(name);
    return ReadTestFile(name);
}

int32_t FormatCount()
{
    int32_t count = 0;
    for (const ImageFormat *format = ImageModuleGlobals()->formats; format; format = format->next) {
        ++count;
    }
    return count;
}

}   // namespace

class ImageReadTest : public ImageEngineTest {
protected:
    std::string root;   // ends with "/"

    void SetUp() override
    {
        ImageEngineTest::SetUp();
        char folder[] = "/tmp/imageread_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = std::string(folder) + "/";
        Reads.clear();
        OtherReads.clear();
    }

    void TearDown() override
    {
        std::filesystem::remove_all(root);
        ImageEngineTest::TearDown();
    }

    // A test file of width x height in one colour, under the root.
    void Write(const std::string &name, std::vector<uint8_t> bytes)
    {
        const std::filesystem::path path = root + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    void UseTwoPrefixes()
    {
        ASSERT_NE(ImageSetPath((root + "a/;" + root + "b/").c_str()), nullptr);
    }
};

TEST_F(ImageReadTest, TheFirstPrefixThatHasTheFileIsRead)
{
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    UseTwoPrefixes();
    Write("b/x.bmp", {1, 1, 2, 3, 4, 5});
    Image *image = ImageRead("x.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Reads, std::vector<std::string>{root + "b/x.bmp"});   // a/ has none: no read
    EXPECT_EQ(PixelOf(image, 0, 0), (std::vector<int>{2, 3, 4, 5}));
    ImageDestroy(image);

    Write("a/x.bmp", {1, 1, 9, 9, 9, 9});
    image = ImageRead("x.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Reads.back(), root + "a/x.bmp");
    ImageDestroy(image);
    EXPECT_EQ(ImageRead("y.bmp"), nullptr);   // under neither
}

TEST_F(ImageReadTest, AReaderThatFailsLetsTheSearchGoOn)
{
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    UseTwoPrefixes();
    Write("a/x.bmp", {1});   // not a test file
    Write("b/x.bmp", {1, 1, 2, 3, 4, 5});
    Image *image = ImageRead("x.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Reads, (std::vector<std::string>{root + "a/x.bmp", root + "b/x.bmp"}));
    ImageDestroy(image);
}

TEST_F(ImageReadTest, OnlyALeadingSlashMakesANameAbsolute)
{
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    UseTwoPrefixes();
    Write("a/x.bmp", {1, 1, 0, 0, 0, 0});
    Write("b/y.bmp", {1, 1, 0, 0, 0, 0});
    Write("a/C:/z.bmp", {1, 1, 0, 0, 0, 0});
    Write("b/sub/w.bmp", {1, 1, 0, 0, 0, 0});
    const struct {
        std::string name;
        std::string read;
    } cases[] = {
        {root + "b/y.bmp", root + "b/y.bmp"},   // absolute: the path is not used
        {"\\y.bmp", root + "b/y.bmp"},          // a leading backslash is relative here
        {"C:\\z.bmp", root + "a/C:/z.bmp"},     // and so is a drive letter
        {"sub\\w.bmp", root + "b/sub/w.bmp"},   // a backslash separates
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reads.clear();
        Image *image = ImageRead(c.name.c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(Reads.back(), c.read);
        ImageDestroy(image);
    }
    // An absolute name that is not there is not looked for along the path.
    Reads.clear();
    EXPECT_EQ(ImageRead((root + "x.bmp").c_str()), nullptr);
    EXPECT_TRUE(Reads.empty());
}

TEST_F(ImageReadTest, ThePathIsStoredWithSlashesAndGrowsAsNeeded)
{
    EXPECT_STREQ(ImageSetPath("models\\textures\\;b\\"), "models/textures/;b/");
    const std::string longPath = std::string(300, 'p') + "/;" + std::string(300, 'q') + "/";
    EXPECT_EQ(std::string(ImageSetPath(longPath.c_str())), longPath);
    EXPECT_STREQ(ImageSetPath(""), "");
    EXPECT_EQ(ImageSetPath(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);

    // A long prefix and name grow the scratch buffer the candidates are built in.
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    Write(deep + "x.bmp", {1, 1, 0, 0, 0, 0});
    ASSERT_NE(ImageSetPath((root + deep).c_str()), nullptr);
    Image *image = ImageRead("x.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Reads.back(), root + deep + "x.bmp");
    ImageDestroy(image);
}

TEST_F(ImageReadTest, ExtensionsMatchTheirTwoKeysExactly)
{
    ASSERT_TRUE(ImageRegisterFormat("png", TestReader, nullptr));
    UseTwoPrefixes();
    for (const char *name : {"a/x.png", "a/x.PNG", "a/x.Png", "a/dir.png/x"}) {
        Write(name, {1, 1, 0, 0, 0, 0});
    }
    const struct {
        const char *name;
        bool read;
    } cases[] = {
        {"x.png", true},   {"x.PNG", true},
        {"x.Png", false},  // the keys are .png and .PNG only
        {"dir.png/x", false},   // the extension is of the last component
        {"x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reads.clear();
        Image *image = ImageRead(c.name);
        EXPECT_EQ(image != nullptr, c.read);
        EXPECT_EQ(Reads.size(), c.read ? 1u : 0u);
        if (image) {
            ImageDestroy(image);
        }
    }
}

TEST_F(ImageReadTest, RegisteringAnExtensionAgainKeepsOneEntryAndTheGivenReader)
{
    ASSERT_TRUE(ImageRegisterFormat("png", TestReader, nullptr));
    ASSERT_TRUE(ImageRegisterFormat("png", nullptr, nullptr));
    ASSERT_TRUE(ImageRegisterFormat("PNG", nullptr, nullptr));   // the same lower-case key
    EXPECT_EQ(FormatCount(), 1);
    EXPECT_STREQ(ImageModuleGlobals()->formats->lowerKey, ".png");
    EXPECT_STREQ(ImageModuleGlobals()->formats->upperKey, ".PNG");
    Write("x.png", {1, 1, 0, 0, 0, 0});
    ASSERT_NE(ImageSetPath(root.c_str()), nullptr);
    Image *image = ImageRead("x.png");   // the first reader stayed
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Reads.size(), 1u);
    ImageDestroy(image);

    ASSERT_TRUE(ImageRegisterFormat("png", OtherReader, nullptr));
    image = ImageRead("x.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(OtherReads.size(), 1u);
    EXPECT_EQ(Reads.size(), 1u);
    ImageDestroy(image);

    // A format without a reader reads nothing; a long extension keeps 18 characters.
    ASSERT_TRUE(ImageRegisterFormat("tga", nullptr, nullptr));
    Write("x.tga", {1, 1, 0, 0, 0, 0});
    EXPECT_EQ(ImageRead("x.tga"), nullptr);
    ASSERT_TRUE(ImageRegisterFormat("abcdefghijklmnopqrstuvwxyz", nullptr, nullptr));
    EXPECT_STREQ(ImageModuleGlobals()->formats->upperKey, ".ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(FormatCount(), 3);
    EXPECT_EQ(ImageRegisterFormat("", TestReader, nullptr), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

TEST_F(ImageReadTest, ReadMaskedTakesTheMasksBrightnessAsAlpha)
{
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    ASSERT_NE(ImageSetPath(root.c_str()), nullptr);
    Write("x.bmp", {2, 2, 10, 20, 30, 40});
    Write("m.bmp", {2, 2, 5, 90, 7, 0});
    Write("small.bmp", {1, 2, 5, 90, 7, 0});
    Write("bad.bmp", {0});

    Image *image = ImageReadMasked("x.bmp", "m.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelOf(image, 1, 1), (std::vector<int>{10, 20, 30, 90}));
    ImageDestroy(image);
    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        image = ImageReadMasked("x.bmp", none);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(PixelOf(image, 0, 0), (std::vector<int>{10, 20, 30, 40}));
        ImageDestroy(image);
    }
    // Without a mask to apply, neither Image is kept.
    EXPECT_EQ(ImageReadMasked("x.bmp", "missing.bmp"), nullptr);
    EXPECT_EQ(ImageReadMasked("x.bmp", "bad.bmp"), nullptr);
    EXPECT_EQ(ImageReadMasked("x.bmp", "small.bmp"), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(ImageReadMasked("missing.bmp", "m.bmp"), nullptr);
}

TEST_F(ImageReadTest, FindExtensionTriesEachFormatLowerThenUpperAlongThePath)
{
    ASSERT_TRUE(ImageRegisterFormat("bmp", TestReader, nullptr));
    ASSERT_TRUE(ImageRegisterFormat("png", TestReader, nullptr));   // newest: tried first
    UseTwoPrefixes();
    EXPECT_EQ(ImageFindExtension("t"), nullptr);
    Write("b/t.png", {0});
    EXPECT_STREQ(ImageFindExtension("t"), ".png");
    Write("a/t.BMP", {0});
    EXPECT_STREQ(ImageFindExtension("t"), ".BMP");   // the first prefix comes first
    Write("a/t.PNG", {0});
    EXPECT_STREQ(ImageFindExtension("t"), ".PNG");   // then the newest format
    Write("a/t.png", {0});
    EXPECT_STREQ(ImageFindExtension("t"), ".png");   // then its lower-case key
    EXPECT_STREQ(ImageFindExtension((root + "b/t").c_str()), ".png");   // absolute
    Write("a/u.Png", {0});
    EXPECT_EQ(ImageFindExtension("u"), nullptr);
    EXPECT_TRUE(Reads.empty());   // nothing is read
}
