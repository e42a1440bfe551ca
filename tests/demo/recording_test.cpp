// recording_test.cpp -- recordings that fail say so and stop, and playbacks
// that can't be honest are refused: the first failed write ends the
// recording with one log line and one message and leaves the old demo whole;
// a path into a missing folder makes no folder; a device is written in
// place; a killed recording's temporaries go when the next one starts in
// its folder; a demo with no riders, or a ghost lap of another track, is
// refused with the reason; names from files are logged escaped.
#include "demo_fixture.h"

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/atomic_file.h"
#include "demo/demo.h"
#include "platform/log.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "terrain/track.h"

namespace {

std::vector<std::string> messages;

int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

struct RecordingFailure : DemoFixture {
    std::string log_path;

    void SetUp() override
    {
        DemoFixture::SetUp();
        log_path = roots / "log.txt";
        set_env("KOBU_LOGFILE", log_path.c_str());
        log_reset_for_tests();
        messages.clear();
        message_ops m = {[](const char* text) { messages.push_back(text); }};
        message_ops_install(&m);
        race_clear_slots();
        race.tick = 0;
        race.time_trial = false;
        track.ground = ground.hf;
        race_set_track("flat");
        race_place_slot(0, driver_local, make_bike());
        demo_ops_install(&demo_service_table());
        demo_set_backups(0);
    }
    void TearDown() override
    {
        stop_recording();
        close_playback();
        demo_record_to(nullptr);
        demo_choose_playback(nullptr);
        atomic_fail_write_at(0);
        race.time_trial = false;
        race_place_slot(0, driver_replayed, nullptr);
        race_clear_slots();
        race_set_track(nullptr);
        track.ground = {};
        demo_ops_install(nullptr);
        message_ops_install(nullptr);
        log_printf(nullptr);
        log_reset_for_tests();
        set_env("KOBU_LOGFILE", nullptr);
        DemoFixture::TearDown();
    }
    std::string log_text()
    {
        log_printf(nullptr);
        return read_file(log_path);
    }
    std::string demos() const { return roots.home + "/demos/"; }
    void record_race(int frames)
    {
        start_recording();
        ASSERT_TRUE(recording_now()) << (recording_failure() ? recording_failure() : "");
        for (int f = 0; f < frames; f++)
            record_frame();
        stop_recording();
    }
};

TEST_F(RecordingFailure, TheFirstFailedWriteStopsTheRecordingOnceAndKeepsTheOldDemo)
{
    record_race(3);
    std::string before = read_file(demos() + "default.vkdemo");
    start_recording();
    ASSERT_TRUE(recording_now());
    atomic_fail_write_at(3);   // the third frame's write finds the disk full
    for (int f = 0; f < 50; f++)
        record_frame();
    EXPECT_FALSE(recording_now());
    stop_recording();
    ASSERT_NE(recording_failure(), nullptr);
    EXPECT_NE(std::string(recording_failure()).find("No space left on device"), std::string::npos)
        << recording_failure();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Recording stopped: can't write '@demos/default.vkdemo'", 0), 0u) << messages[0];
    EXPECT_EQ(read_file(demos() + "default.vkdemo"), before);
    EXPECT_EQ(temporaries_below(roots.home), 0);
    EXPECT_EQ(count_of(log_text(), "Demo recording stopped"), 1);
    // The next race records again.
    record_race(2);
    EXPECT_EQ(recording_failure(), nullptr);
}

TEST_F(RecordingFailure, TargetsThatCannotTakeARecordingAreRefusedAtTheStart)
{
    const struct {
        const char* what;
        std::string target;
        const char* reason;
    } cases[] = {
        {"missing folder", roots / "no/such/run.vkdemo", "there is no folder"},
        {"a folder as the name", roots.dir.path, "Is a directory"},
        {"a full device", "/dev/full", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        demo_record_to(c.target.c_str());
        start_recording();
        EXPECT_FALSE(recording_now());
        ASSERT_NE(recording_failure(), nullptr);
        EXPECT_NE(std::string(recording_failure()).find(c.reason), std::string::npos) << recording_failure();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Recording stopped: ", 0), 0u) << messages[0];
    }
    EXPECT_FALSE(file_exists(roots / "no"));
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(RecordingFailure, AKilledRecordingsTemporariesGoWhenTheNextStartsInItsFolder)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    std::string gone = std::to_string(child), live = std::to_string(getppid());
    std::string folder = roots / "runs/";
    write_file(folder + "old.vkdemo." + gone + ".0.vktmp", "killed mid-race");
    write_file(folder + "old.vkinputs." + gone + ".1.vktmp", "killed mid-race");
    write_file(folder + "other.vkdemo." + live + ".0.vktmp", "still recording");
    write_file(folder + "notes.vktmp", "the player's");
    demo_record_to((folder + "new.vkdemo").c_str());
    record_race(2);
    EXPECT_TRUE(file_exists(folder + "new.vkdemo"));
    EXPECT_FALSE(file_exists(folder + "old.vkdemo." + gone + ".0.vktmp"));
    EXPECT_FALSE(file_exists(folder + "old.vkinputs." + gone + ".1.vktmp"));
    EXPECT_TRUE(file_exists(folder + "other.vkdemo." + live + ".0.vktmp"));
    EXPECT_TRUE(file_exists(folder + "notes.vktmp"));
}

// A demo on the recording's track, rewritten with its header changed.
std::string demo_with(const std::string& bytes, const std::string& header_line, const std::string& track)
{
    size_t first = bytes.find('\n'), second = bytes.find('\n', first + 1);
    return header_line + "\n" + track + "\n" + bytes.substr(second + 1);
}

TEST_F(RecordingFailure, ADemoWithNoRidersOrAGhostOfAnotherTrackIsRefusedWithTheReason)
{
    demo_record_to((roots / "lap.vkdemo").c_str());
    record_race(3);
    demo_record_to(nullptr);
    std::string bytes = read_file(roots / "lap.vkdemo");
    std::string header = bytes.substr(0, bytes.find('\n'));   // "VK05 1 ..."
    std::string no_riders = "VK05 0" + header.substr(6);
    write_file(roots / "empty.vkdemo", no_riders + "\nflat\n");
    demo_choose_playback((roots / "empty.vkdemo").c_str());
    EXPECT_FALSE(open_playback());
    ASSERT_NE(playback_failure(), nullptr);
    EXPECT_NE(std::string(playback_failure()).find("it holds no riders"), std::string::npos) << playback_failure();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Demo not played: it holds no riders");

    // The time trial's ghost: the fastest lap of another track (its name
    // carrying a terminal escape) is not ridden here.
    race.time_trial = true;
    write_file(roots.home + "/flat/fastlap.vkdemo", demo_with(bytes, header, "dunes\x1b[2J"));
    messages.clear();
    ghost_start();
    EXPECT_FALSE(playback_open_now());
    EXPECT_EQ(race.bikes[1], nullptr);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Demo not played: it was ridden on track 'dunes\\x1b[2J', not 'flat'");
    stop_recording();
    // The lap of this track is the ghost.
    write_file(roots.home + "/flat/fastlap.vkdemo", bytes);
    messages.clear();
    ghost_start();
    EXPECT_TRUE(playback_open_now());
    ASSERT_NE(race.bikes[1], nullptr);
    made.push_back(race.bikes[1]);   // freed with the fixture's bikes
    EXPECT_TRUE(messages.empty()) << messages[0];
    std::string log = log_text();
    EXPECT_NE(log.find("not 'flat'"), std::string::npos) << log;
    EXPECT_EQ(log.find("\x1b"), std::string::npos) << log;
}

}  // namespace
