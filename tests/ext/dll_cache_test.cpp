/*
 * Checks the process-wide library cache with a real shared library copied into a temporary game
 * folder. Each test starts the headless platform on that folder, asks for entries by library and
 * entry name, and looks at the pointers and the number of slots used. A distinct library name
 * takes one slot whether or not it is found. The counts are exact, so a test must begin with an
 * empty cache.
 */
#include "core/dll_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/engine_state.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

class DllCacheTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("orvane_dllcache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The file is a .so, while the tests ask for probe.dll: the lookup has to map the one name
        // to the other.
        fs::copy_file(fs::path(ORVANE_BINARY_DIR) / "plugins" / "dll_cache_plugin.so", dir / "probe.so");
        plat::Options o;
        o.headless = true;
        o.gameDir = dir.string();
        std::string err;
        ASSERT_TRUE(plat::init(o, err)) << err;
    }
    void TearDown() override {
        plat::quit();
        fs::remove_all(dir);
    }
};

using Fn = int (*)();

TEST_F(DllCacheTest, TwoEntriesOfOneLibraryLoadItOnce) {
    auto a = reinterpret_cast<Fn>(coreProcess().dllCache.getProc("probe.dll", "load_count_probe"));
    auto b = reinterpret_cast<Fn>(coreProcess().dllCache.getProc("probe.dll", "second_entry"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The two entries return different numbers, which shows that each name led to its own
    // function.
    EXPECT_EQ(a(), 7);
    EXPECT_EQ(b(), 11);
    EXPECT_EQ(coreProcess().dllCache.used, 1);
    EXPECT_EQ(coreProcess().dllCache.getProc("probe.dll", "no_such_entry"), nullptr);
    // Names are compared exactly: another spelling is another slot.
    EXPECT_NE(coreProcess().dllCache.getProc("PROBE.dll", "second_entry"), nullptr);
    // One slot for each spelling; the failed lookup of no_such_entry added none.
    EXPECT_EQ(coreProcess().dllCache.used, 2);
}

TEST_F(DllCacheTest, MissingLibraryStaysMissing) {
    EXPECT_EQ(coreProcess().dllCache.getProc("late.dll", "load_count_probe"), nullptr);
    fs::copy_file(dir / "probe.so", dir / "late.so");
    // Without this the second null could come from a stale file listing instead of the remembered
    // failure.
    plat::invalidateFileCache();
    EXPECT_EQ(coreProcess().dllCache.getProc("late.dll", "load_count_probe"), nullptr);
    EXPECT_EQ(coreProcess().dllCache.used, 1);
}

TEST_F(DllCacheTest, At256NamesNewOnesFailOldOnesResolve) {
    ASSERT_NE(coreProcess().dllCache.getProc("probe.dll", "second_entry"), nullptr);
    // Starts at 1 because probe.dll already holds a slot; the missing names fill the rest.
    for (int i = 1; i < DllCache::kSlots; ++i) coreProcess().dllCache.getProc("missing" + std::to_string(i) + ".dll", "x");
    EXPECT_EQ(coreProcess().dllCache.used, DllCache::kSlots);
    // The library does exist under this name, so the null below is due to the full cache.
    fs::copy_file(dir / "probe.so", dir / "extra.so");
    EXPECT_EQ(coreProcess().dllCache.getProc("extra.dll", "second_entry"), nullptr);
    EXPECT_NE(coreProcess().dllCache.getProc("probe.dll", "second_entry"), nullptr);
}

}  // namespace
