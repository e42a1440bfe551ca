// atomic_file_test.cpp -- replacing files whole: commit, failures at each
// stage, and the start-up sweep of unfinished temporaries.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        // A fresh scratch folder for each case keeps leftovers of one case from hiding another's.
        scratch_dir dir;
        std::string target = dir / c.target;
        // Both a plain file and a folder with a child exist in every case, so the folder case can
        // show the folder's contents survive and the other cases can show "t" keeps "old".
        write_file(dir / "t", "old");
        ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
        write_file(dir / "d/inside", "x");
        // The log is reset and its file emptied before open(), so text() at the end holds only
        // this case's messages.
        log_reset_for_tests();
        write_file(path, "");
        open();
        // For a missing folder or a folder as target, atomic_open may return null; ok then stays
        // false, and the checks below still apply.
        atomic_file* f = atomic_open(target.c_str());
        bool ok = false;
        if (f) {
            // Write failures are injected only around the three writes and cleared before commit,
            // so commit and the next case run with ordinary writes.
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
        // "t" is the target only in the first four cases; in the others this checks that the
        // neighbouring file still holds "old".
        EXPECT_EQ(read_file(dir / "t"), c.replaced ? "new" : "old");
        EXPECT_EQ(read_file(dir / "d/inside"), "x");
        // Whether committed, failed or abandoned, no temporary may be left anywhere in the scratch
        // folder.
        EXPECT_EQ(temporaries_below(dir.path), 0);
        // Only failures that were not abandons are checked for a log line naming the target.
        if (!c.replaced && !c.abandon) {
            EXPECT_NE(text().find(target), std::string::npos) << text();
        }
    }
}

TEST_F(AtomicFile, ReadOnlyFolderRefusesTheTemporary)
{
    scratch_dir dir;
    write_file(dir / "ro/t", "old");
    // With mode 0555 the folder takes no new entries, so the temporary beside "t" cannot be
    // created.
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    atomic_file* f = atomic_open((dir / "ro/t").c_str());
    if (f) {   // root ignores the mode: nothing to show here
        atomic_abandon(f);
    }
    EXPECT_EQ(read_file(dir / "ro/t"), "old");
    EXPECT_EQ(temporaries_below(dir.path), 0);
    chmod((dir / "ro").c_str(), 0755);
}

// The id of a process that has ended (a child reaped at once).
std::string gone_pid()
{
    // The child exits at once and waitpid reaps it, so its id no longer belongs to a running
    // process.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

TEST_F(AtomicFile, StaleTemporariesAreSweptAndOthersKept)
{
    scratch_dir dir;
    // getppid names the process that started the tests, which is still running, so a temporary
    // carrying that id counts as being written.
    std::string gone = gone_pid(), live = std::to_string(getppid());
    // Only these two names have the full form stem.pid.number.vktmp with a dead pid, and only they
    // should be swept.
    write_file(dir / ("results.txt." + gone + ".0.vktmp"), "half");
    write_file(dir / ("tracks/mx/terrain.hf." + gone + ".3.vktmp"), "half");
    write_file(dir / "tracks/mx/terrain.hf", "kept");
    write_file(dir / "notes.vktmp.txt", "kept");
    write_file(dir / "mine.vktmp", "kept");                             // a player's own file
    write_file(dir / ("v2." + gone + ".vktmp"), "kept");                // one number: not our form
    write_file(dir / ("." + gone + ".1.vktmp"), "kept");                // no stem
    write_file(dir / ("demo.vkdemo." + live + ".0.vktmp"), "writing");   // a program still running
    open();
    EXPECT_EQ(atomic_remove_stale(dir.path.c_str()), 2);
    // The four ".vktmp" names left are mine.vktmp, the one-number name, the stemless name and the
    // live one; notes.vktmp.txt does not end in ".vktmp".
    EXPECT_EQ(temporaries_below(dir.path), 4);
    EXPECT_EQ(read_file(dir / "tracks/mx/terrain.hf"), "kept");
    EXPECT_EQ(read_file(dir / "notes.vktmp.txt"), "kept");
    EXPECT_TRUE(file_exists(dir / ("demo.vkdemo." + live + ".0.vktmp")));
    // Each removed temporary is named in the log.
    EXPECT_NE(text().find("terrain.hf." + gone + ".3.vktmp"), std::string::npos);
    // A null folder sweeps nothing and returns 0.
    EXPECT_EQ(atomic_remove_stale(nullptr), 0);
}

TEST_F(AtomicFile, TheSweepBesideAFileStaysInItsFolder)
{
    scratch_dir dir;
    std::string gone = gone_pid();
    write_file(dir / ("run.vkdemo." + gone + ".0.vktmp"), "half");
    write_file(dir / ("run.vkinputs." + gone + ".1.vktmp"), "half");
    write_file(dir / ("sub/old.vkdemo." + gone + ".0.vktmp"), "not this folder");
    // Both temporaries in the file's folder go, whatever their stem, while the one in "sub" is
    // left.
    EXPECT_EQ(atomic_remove_stale_beside((dir / "next.vkdemo").c_str()), 2);
    EXPECT_EQ(temporaries_below(dir.path), 1);
}

TEST_F(AtomicFile, DevicesAreWrittenInPlaceAndAFullOneFails)
{
    open();
    atomic_file* null_device = atomic_open("/dev/null");
    ASSERT_NE(null_device, nullptr);
    // A device is flagged direct and written in place rather than through a temporary and a
    // rename.
    EXPECT_TRUE(null_device->direct);
    atomic_note_write(null_device, fputs("gone", null_device->file) >= 0);
    EXPECT_TRUE(atomic_commit(null_device));

    atomic_file* full = atomic_open("/dev/full");
    ASSERT_NE(full, nullptr);
    atomic_note_write(full, fputs("no room", full->file) >= 0);   // buffered: fails on the flush
    // fputs only filled the buffer; the write to /dev/full fails when commit flushes it, so commit
    // returns false.
    EXPECT_FALSE(atomic_commit(full));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));   // still the device, never renamed over
    EXPECT_EQ(temporaries_below("/dev"), 0);
    // The message has the form "Can't write '<path>': " followed by the system's error text.
    EXPECT_NE(text().find("Can't write '/dev/full': No space left on device"), std::string::npos) << text();
}

TEST_F(AtomicFile, AFolderOrAMissingFolderIsRefusedWithTheReason)
{
    scratch_dir dir;
    open();
    // errno is cleared first, so the EISDIR checked below can only come from atomic_open.
    errno = 0;
    EXPECT_EQ(atomic_open(dir.path.c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(atomic_open((dir / "no/such/t").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // A missing parent folder is reported, and none of the folders on its path are created.
    EXPECT_FALSE(file_exists(dir / "no"));
    std::string log = text();
    EXPECT_NE(log.find("': it is a folder"), std::string::npos) << log;
    EXPECT_NE(log.find("there is no folder '" + (dir / "no/such") + "'"), std::string::npos) << log;
}

}  // namespace
