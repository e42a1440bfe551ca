// atomic_file_test.cpp -- replacing files whole: commit, failures at each
// stage, and the start-up sweep of unfinished temporaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "data/atomic_file.h"
#include "log_capture.h"
#include "test_support.h"

namespace {

struct replace_case {
    const char* what;
    const char* target;      // relative to the scratch folder
    int fail_write;          // atomic_fail_write_at before writing, 0 = none
    bool abandon;            // drop instead of committing
    bool replaced;           // the target holds the new bytes afterwards
};

struct AtomicFile : log_capture {};

TEST_F(AtomicFile, ReplacesWholeOrNotAtAll)
{
    const replace_case cases[] = {
        {"whole write", "t", 0, false, true},
        {"first write fails", "t", 1, false, false},
        {"write fails mid-way", "t", 3, false, false},
        {"abandoned", "t", 0, true, false},
        {"folder missing", "no/such/t", 0, false, false},
        {"target is a folder", "d", 0, false, false},
    };
    for (const replace_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::string target = dir / c.target;
        write_file(dir / "t", "old");
        ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
        write_file(dir / "d/inside", "x");
        log_reset_for_tests();
        write_file(path, "");
        open();
        atomic_file* f = atomic_open(target.c_str());
        bool ok = false;
        if (f) {
            atomic_fail_write_at(c.fail_write);
            for (const char* part : {"n", "e", "w"})
                atomic_note_write(f, fputs(part, f->file) >= 0);
            atomic_fail_write_at(0);
            if (c.abandon)
                atomic_abandon(f);
            else
                ok = atomic_commit(f);
        }
        EXPECT_EQ(ok, c.replaced);
        if (c.replaced) {
            EXPECT_EQ(read_file(target), "new");
        }
        EXPECT_EQ(read_file(dir / "t"), c.replaced ? "new" : "old");
        EXPECT_EQ(read_file(dir / "d/inside"), "x");
        EXPECT_EQ(temporaries_below(dir.path), 0);
        if (!c.replaced && !c.abandon) {
            EXPECT_NE(text().find(target), std::string::npos) << text();
        }
    }
}

TEST_F(AtomicFile, ReadOnlyFolderRefusesTheTemporary)
{
    scratch_dir dir;
    write_file(dir / "ro/t", "old");
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    atomic_file* f = atomic_open((dir / "ro/t").c_str());
    if (f) {   // root ignores the mode: nothing to show here
        atomic_abandon(f);
    }
    EXPECT_EQ(read_file(dir / "ro/t"), "old");
    EXPECT_EQ(temporaries_below(dir.path), 0);
    chmod((dir / "ro").c_str(), 0755);
}

TEST_F(AtomicFile, StaleTemporariesAreSweptAndOthersKept)
{
    scratch_dir dir;
    write_file(dir / "results.txt.41.0.vktmp", "half");
    write_file(dir / "tracks/mx/terrain.hf.7.3.vktmp", "half");
    write_file(dir / "tracks/mx/terrain.hf", "kept");
    write_file(dir / "notes.vktmp.txt", "kept");
    open();
    EXPECT_EQ(atomic_remove_stale(dir.path.c_str()), 2);
    EXPECT_EQ(temporaries_below(dir.path), 0);
    EXPECT_EQ(read_file(dir / "tracks/mx/terrain.hf"), "kept");
    EXPECT_EQ(read_file(dir / "notes.vktmp.txt"), "kept");
    EXPECT_NE(text().find("terrain.hf.7.3.vktmp"), std::string::npos);
    EXPECT_EQ(atomic_remove_stale(nullptr), 0);
}

}  // namespace
