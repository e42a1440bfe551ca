// paths_test.cpp -- data roots, safe data names, renames, the home folder
// opener and the working-set range.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "data/file_index.h"
#include "data/paths.h"
#include "data/stream.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// Points the home root and VK_HOME at scratch folders for one test.
class PathsTest : public ::testing::Test {
protected:
    // roots must stay declared first: the references below bind to its members, and members are
    // initialised in declaration order, so reordering would bind them to an object not yet
    // constructed.
    scratch_data_roots roots;
    const scratch_dir& dir = roots.dir;
    const std::string& home = roots.xdg;
    const std::string& game = roots.game;

    // The expected home root with its trailing slash, matching what data_root(0) returns while
    // XDG_DATA_HOME is the scratch xdg folder.
    std::string home_root_path() const { return home + "/Vortrak/"; }
};

std::string exe_dir()
{
    // readlink writes no terminating NUL, so one byte is held back for it, and a failed call (n of
    // -1) leaves an empty string. Cutting after the last '/' keeps the slash, so "/opt/t/run"
    // gives "/opt/t/". With no '/', rfind returns npos, npos + 1 wraps to 0, and the result is "".
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    buf[n > 0 ? n : 0] = 0;
    std::string s(buf);
    return s.substr(0, s.rfind('/') + 1);
}

TEST_F(PathsTest, RootsAreHomeThenVkHomeNormalised)
{
    // Doubled slashes and backslashes are both expected to collapse to a single '/', and each root
    // ends in exactly one '/'.
    set_env("XDG_DATA_HOME", (dir.path + "//sub\\dir/").c_str());
    set_env("VK_HOME", (game + "//").c_str());
    data_roots_reset();
    ASSERT_EQ(data_root_count(), 2);
    EXPECT_EQ(std::string(data_root(0)), dir.path + "/sub/dir/Vortrak/");
    EXPECT_EQ(std::string(data_root(1)), game + "/");
    EXPECT_EQ(data_root(2), nullptr);
    // Indexes outside 0..count-1, negative ones included, return nullptr.
    EXPECT_EQ(data_root(-1), nullptr);
    EXPECT_STREQ(home_root(), data_root(0));
}

TEST_F(PathsTest, RelativeXdgFallsBackToHomeShare)
{
    // An XDG_DATA_HOME that is not absolute is ignored, and HOME plus "/.local/share" takes its
    // place.
    set_env("XDG_DATA_HOME", "relative/dir");
    set_env("HOME", dir.path.c_str());
    data_roots_reset();
    EXPECT_EQ(std::string(data_root(0)), dir.path + "/.local/share/Vortrak/");
}

// Without VK_HOME the executable's folder is the second root; with it, that
// folder is not searched at all.
TEST_F(PathsTest, ExecutableFolderOnlyWithoutVkHome)
{
    // The probe is the test program itself, so nothing is written beside it.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // The probe's data name is the executable's file name relative to its folder, so "/opt/t/run"
    // gives "@run". The fixture has VK_HOME set, so this first open must fail.
    std::string probe_name = std::string(exe).substr(exe_dir().size());
    std::string data_name = "@" + probe_name;

    file_stream* s = stream_open(data_name.c_str(), "rb");
    EXPECT_EQ(s, nullptr);
    stream_close(s);

    set_env("VK_HOME", nullptr);
    data_roots_reset();
    // Both resets come before the open that follows: the roots are recomputed from the changed
    // environment, and the file index is rebuilt for the new root list.
    file_index_reset();
    ASSERT_EQ(data_root_count(), 2);
    EXPECT_EQ(std::string(data_root(1)), exe_dir());
    s = stream_open(data_name.c_str(), "rb");
    EXPECT_NE(s, nullptr);
    stream_close(s);
}

TEST(DataNames, UnsafeNamesAreRefused)
{
    // Only a whole ".." component counts, with either '/' or '\\' as separator. That is why
    // "a/..b/c", "..." and "x.." are accepted while "a/.." is refused. An empty name and one
    // starting with a separator are refused too.
    const char* bad[] = { "", "/etc/passwd", "\\x", "..", "../x", "a/../../x", "a/..", "..\\x", "a\\..\\b" };
    for (const char* name : bad)
        EXPECT_FALSE(data_name_is_safe(name)) << name;
    const char* good[] = { "config", "tracks/foo/terrain.hf", "a/..b/c", "...", "x..", ".hidden/a" };
    for (const char* name : good)
        EXPECT_TRUE(data_name_is_safe(name)) << name;
}

TEST(DataNames, NamesFromFilesResolveInsideTheDataRoots)
{
    // One byte longer than a path_max buffer can hold together with its NUL.
    const std::string long_name(path_max, 'n');
    // A relative name is taken from the folder of from: "@tracks/a/statues" contributes
    // "@tracks/a/", while "@statues" or a null from give the bare "@" root. A name that already
    // starts with '@' stands as it is, and a plain-path from keeps the result a plain path.
    struct { const char* name; const char* from; const char* want; } cases[] = {
        {"@models/rock.jm", "@tracks/a/statues", "@models/rock.jm"},
        {"rock.shp", "@tracks/a/statues", "@tracks/a/rock.shp"},
        {"sub/rock.shp", "@tracks/a/statues", "@tracks/a/sub/rock.shp"},
        {"rock.shp", "@statues", "@rock.shp"},
        {"rock.shp", nullptr, "@rock.shp"},
        {"real.png", "/srv/data/tex/l.link", "/srv/data/tex/real.png"},   // beside a file opened by path
        {"../../x.shp", "@tracks/a/statues", nullptr},
        {"/etc/passwd", "@tracks/a/statues", nullptr},
        {"\\etc\\passwd", "@tracks/a/statues", nullptr},
        {"a\\..\\..\\x", "@tracks/a/statues", nullptr},
        {"@../x", "@tracks/a/statues", nullptr},
        {"@/etc/passwd", "@tracks/a/statues", nullptr},
        {"", "@tracks/a/statues", nullptr},
        {"@", "@tracks/a/statues", nullptr},
        {long_name.c_str(), "@tracks/a/statues", nullptr},
    };
    for (auto& c : cases) {
        // The buffer is filled first, so the check below proves that a refused name clears out to
        // "" instead of leaving its old contents.
        char out[path_max] = "unchanged";
        EXPECT_EQ(data_name_resolve(out, sizeof out, c.name, c.from), c.want != nullptr) << c.name;
        EXPECT_STREQ(out, c.want ? c.want : "") << c.name;
    }
}

TEST_F(PathsTest, HomePathRefusesUnsafeAndOverlongNames)
{
    char out[path_max];
    // The '@' is dropped and the rest of the name is appended to the home root.
    ASSERT_TRUE(home_path(out, sizeof out, "@demos/a.vkdemo"));
    EXPECT_EQ(std::string(out), home_root_path() + "demos/a.vkdemo");
    EXPECT_FALSE(home_path(out, sizeof out, "@../escape"));
    std::string longname(path_max, 'n');
    // An overlong name is refused outright rather than cut to fit out.
    EXPECT_FALSE(home_path(out, sizeof out, longname.c_str()));
}

TEST_F(PathsTest, RenameUnderDataNamesUsesHomeRoot)
{
    write_file(home_root_path() + "old.txt", "data");
    EXPECT_TRUE(file_rename("@old.txt", "@new.txt"));
    EXPECT_FALSE(file_exists(home_root_path() + "old.txt"));
    EXPECT_EQ(read_file(home_root_path() + "new.txt"), "data");

    write_file(dir / "victim.txt", "keep");
    // The target climbs out of the home root, so the rename is refused and the file outside stays
    // untouched.
    EXPECT_FALSE(file_rename("@new.txt", "@../../victim.txt"));
    EXPECT_EQ(read_file(dir / "victim.txt"), "keep");
    EXPECT_FALSE(file_rename("@missing.txt", "@other.txt"));
}

TEST_F(PathsTest, MakeParentDirsCreatesEveryPrefix)
{
    std::string path = dir / "a/b/c/file.txt";
    // Each missing folder (a, a/b and a/b/c) is made, but the last component is not created as a
    // file.
    make_parent_dirs(path.c_str());
    struct stat st;
    ASSERT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(file_exists(path));
}

// A fake "xdg-open" on PATH records its argument; the home root is created
// first and passed without its trailing "/".
TEST_F(PathsTest, OpenInBrowserRunsXdgOpenOnHomeRoot)
{
    std::string bin = dir / "bin";
    std::string record = dir / "opened.txt";
    // The script writes to a temporary name and then renames it, so the polling loop below never
    // sees a half-written record.
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + record + ".tmp && mv " + record + ".tmp " + record + "\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    set_env("PATH", (bin + ":/bin:/usr/bin").c_str());
    bool started = home_open_in_browser();
    // Polls for at most 500 × 10 ms, about five seconds, because the opener runs apart from this
    // process.
    for (int i = 0; i < 500 && !file_exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // With PATH holding only the bin folder, whose script is then removed, no opener can be found.
    // PATH is restored before any expectation is checked.
    set_env("PATH", bin.c_str());
    unlink((bin + "/xdg-open").c_str());
    bool started_without_opener = home_open_in_browser();
    set_env("PATH", old_path.c_str());

    EXPECT_TRUE(started);
    EXPECT_EQ(read_file(record), home + "/Vortrak");
    struct stat st;
    EXPECT_EQ(stat(home_root_path().c_str(), &st), 0);
    EXPECT_FALSE(started_without_opener);
}

TEST(WorkingSet, RangeFromPhysicalMemory)
{
    struct row {
        unsigned long long physical;
        bool ok;
        unsigned minimum, maximum;
    };
    // The 2 GiB and 4 GiB rows expect the same pair, so the range stops growing with memory. 64
    // MiB is the smallest size accepted, and there minimum equals maximum; one byte less, or zero,
    // fails.
    const row rows[] = {
        { 512ull << 20, true, 503316480u, 503316480u },
        { 4ull << 30, true, 1073741824u, 2113929216u },
        { 2ull << 30, true, 1073741824u, 2113929216u },
        { 64ull << 20, true, 33554432u, 33554432u },
        { (64ull << 20) - 1, false, 0, 0 },
        { 0, false, 0, 0 },
    };
    for (const row& r : rows) {
        unsigned minimum = 0, maximum = 0;
        EXPECT_EQ(working_set_range(r.physical, &minimum, &maximum), r.ok) << r.physical;
        // On failure the outputs are not compared, so no value is required of them.
        if (r.ok) {
            EXPECT_EQ(minimum, r.minimum) << r.physical;
            EXPECT_EQ(maximum, r.maximum) << r.physical;
        }
    }
}

}   // namespace
