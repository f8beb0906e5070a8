#include "platform/platform.h"
#include "platform_testing.h"

namespace {

TEST(GbkText, RoundTripsIncludingTheEuroSign) {
    const std::string gbk = "错误 \x80 ABC";   // narrow literals are GBK here
    const std::string utf = utf8(u8"错误 € ABC");
    EXPECT_EQ(plat::gbkToUtf8(gbk), utf);
    EXPECT_EQ(plat::utf8ToGbk(utf), gbk);
    EXPECT_EQ(plat::gbkToUtf8("plain"), "plain");
    EXPECT_EQ(plat::gbkToUtf8(""), "");
}

TEST(GbkText, InvalidSequencesAreReplacedAndConversionGoesOn) {
    // A lead byte followed by a byte that cannot trail is no pair: that byte survives.
    EXPECT_EQ(plat::gbkToUtf8("a\x81" "0"), utf8(u8"a\uFFFD0"));
    EXPECT_EQ(plat::gbkToUtf8("\xFF" "a"), utf8(u8"\uFFFDa"));
    // A lead byte cut off at the end.
    EXPECT_EQ(plat::gbkToUtf8("ab\xB4"), utf8(u8"ab\uFFFD"));
    // UTF-8 without a GBK spelling, and broken UTF-8, become one '?' each.
    EXPECT_EQ(plat::utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");
    EXPECT_EQ(plat::utf8ToGbk("x\xE9\xA6y"), "x?y");
}

class LibraryTest : public ScratchFolderTest {
protected:
    const std::filesystem::path plugin = std::filesystem::path(ORVANE_BINARY_DIR) / "plugins/plat_test_plugin.so";
    void SetUp() override {
        ScratchFolderTest::SetUp();
        ASSERT_TRUE(std::filesystem::exists(plugin)) << plugin;
    }
    static int call(void* library) {
        auto answer = reinterpret_cast<int (*)()>(plat::findSymbol(library, "plat_test_answer"));
        return answer ? answer() : -1;
    }
};

TEST_F(LibraryTest, DllNameLoadsTheSharedObjectBesideIt) {
    std::filesystem::create_directories("Plugins");
    std::filesystem::copy_file(plugin, "Plugins/Effect.so");
    plat::invalidateFileCache();
    void* library = plat::loadLibrary("plugins\\effect.DLL");
    ASSERT_NE(library, nullptr) << plat::lastLibraryError();
    EXPECT_EQ(call(library), 42);
    EXPECT_EQ(plat::findSymbol(library, "no_such_entry"), nullptr);
    plat::freeLibrary(library);
}

TEST_F(LibraryTest, NameAsGivenAndBareNamesInTheGameFolder) {
    // A shared object that kept its Windows name.
    std::filesystem::copy_file(plugin, "legacy.dll");
    plat::invalidateFileCache();
    void* library = plat::loadLibrary("LEGACY.dll");
    ASSERT_NE(library, nullptr) << plat::lastLibraryError();
    EXPECT_EQ(call(library), 42);
    plat::freeLibrary(library);

    EXPECT_EQ(plat::loadLibrary("absent.dll"), nullptr);
    EXPECT_FALSE(plat::lastLibraryError().empty());
    EXPECT_EQ(plat::loadLibrary("sub/absent.so"), nullptr);
    // A bare name not in the game folder goes to the system search.
    void* system = plat::loadLibrary("libm.so.6");
    EXPECT_NE(system, nullptr);
    plat::freeLibrary(system);
}

}  // namespace
