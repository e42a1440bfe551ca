// demo_file_test.cpp -- the demo file and the recording: headers that are
// read or refused (with the reason), demo names kept inside the demo
// folder, which riders are recorded (and a rider gone keeping its place),
// the numbered backups, renaming on stop, a recording cut short leaving the
// previous demo whole, the console's "namedemo" refusals, header figures
// held to their ranges and a compressed demo's true length.
#include "demo_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "data/paths.h"
#include "data/stream.h"
#include "demo/demo.h"
#include "demo/snapshot.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "terrain/track.h"

namespace {

struct header_result {
    bool ok;
    std::string why;
    demo_header h;
};

// Opens the file for binary reading and lets demo_read_header fill both the header and a 160-byte
// reason buffer, closing the stream afterwards. If the file cannot be opened, it records a failed
// expectation and returns the zeroed result, whose ok is false.
header_result read_header(const std::string& path)
{
    header_result r = {};
    file_stream* s = stream_open(path.c_str(), "rb");
    EXPECT_NE(s, nullptr) << path;
    if (!s)
        return r;
    // The buffer starts empty, so r.why is an empty string whenever the reader writes no reason.
    char why[160] = "";
    r.ok = demo_read_header(s, &r.h, why, sizeof why);
    r.why = why;
    stream_close(s);
    return r;
}

// Builds count times size copies of one byte, the frame area a header is checked against. The
// count is widened to size_t before multiplying; records(2 * 3, 39) is 234 bytes.
std::string records(int count, int size) { return std::string(size_t(count) * size, '\x40'); }

// Each test gets its own scratch_dir, so the fixed file names written below never collide between
// tests.
struct DemoHeader : ::testing::Test {
    scratch_dir dir;
};

TEST_F(DemoHeader, AVersionFiveHeaderIsReadWhole)
{
    // The first line holds the tag, bike count, time limit, laps and start tick. Next comes the
    // track, then for each bike a line of model and four skins split by '|' and a line holding its
    // number.
    std::string text = "VK05 2 7680 3 1700\ntracks/dunes\ncrf450(2013)||||\n999\n"
                       "yz125|@rider_body-alt1.png|@yz125-alt1.png|@wheels-alt1.png|@rider_head-alt2.png\n1234\n";
    write_file(dir / "a.vkdemo", text + records(2 * 3, 39));
    header_result r = read_header(dir / "a.vkdemo");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.h.version, 5);
    EXPECT_EQ(r.h.bike_count, 2);
    EXPECT_EQ(r.h.duration_ticks, 7680);
    EXPECT_EQ(r.h.laps, 3);
    EXPECT_EQ(r.h.start_tick, 1700);
    EXPECT_STREQ(r.h.track, "tracks/dunes");
    EXPECT_STREQ(r.h.bikes[0].model, "crf450(2013)");
    EXPECT_STREQ(r.h.bikes[0].gear_skin, "");
    EXPECT_STREQ(r.h.bikes[1].gear_skin, "@rider_body-alt1.png");
    EXPECT_STREQ(r.h.bikes[1].paint_skin, "@yz125-alt1.png");
    EXPECT_STREQ(r.h.bikes[1].wheel_skin, "@wheels-alt1.png");
    EXPECT_STREQ(r.h.bikes[1].helmet_skin, "@rider_head-alt2.png");
    EXPECT_STREQ(r.h.bikes[1].number, "123");   // the first three characters
    EXPECT_EQ(r.h.frames_start, int64_t(text.size()));
    // Two bikes of 39 bytes make a 78-byte frame. 234 + 20 bytes after the header hold three whole
    // frames, and the last 20 bytes are dropped.
    EXPECT_EQ(demo_frame_count(r.h, int64_t(text.size()) + 6 * 39 + 20), 3);   // a partial frame is not counted
    // 100000000 frames x 78 bytes is 7800000000, past 32 bits, so the offset must be computed in
    // 64 bits.
    EXPECT_EQ(demo_frame_offset(r.h, 100000000), int64_t(text.size()) + 7800000000LL);   // 64-bit offsets
}

TEST_F(DemoHeader, AVersionFourHeaderWithoutStartTickTakesTheDefaults)
{
    // The version 4 first line has only four figures, and each record is 26 bytes, so eight
    // 26-byte records make four frames of two bikes.
    write_file(dir / "v4.vkdemo", "VK04 2 0 5\ntracks/dunes\nrm125||||\n20\nkx125||||\n21\n" + records(2 * 4, 26));
    header_result r = read_header(dir / "v4.vkdemo");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.h.version, 4);
    EXPECT_EQ(r.h.record_size, 26);
    EXPECT_EQ(r.h.bike_count, 2);
    EXPECT_EQ(r.h.duration_ticks, 0);
    EXPECT_EQ(r.h.laps, 5);
    EXPECT_EQ(r.h.start_tick, 1792);
}

TEST_F(DemoHeader, BadHeadersAreRefusedWithTheReason)
{
    const std::string bike = "rm125||||\n20\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"garbage", std::string("\x89PNG\r\n\x1a\n", 8) + records(50, 1), "not a demo file"},
        {"161 bikes", "VK05 161 0 3 1700\nt\n" + records(161 * 10, 39), "more than 160"},
        {"negative bikes", "VK05 -1 0 3 1700\nt\n", "more than 160"},
        {"2000-byte header line", "VK05 1 0 3 1700 " + std::string(2000, '7') + "\nt\n" + bike + records(2, 39),
         "no line feed within 1024"},
        {"truncated frames", "VK05 2 0 3 1700\nt\n" + bike + bike + records(1, 39), "too short to hold one frame"},
        {"ends in the header", "VK05 2 0 3 1700\nt\n" + bike + "rm125|", "ends inside"},
        {"version 6", "VK06 1 0 3 1700\nt\n" + bike + records(1, 39), "unknown version"},
        {"track outside", "VK05 1 0 3 1700\n../../etc\n" + bike + records(1, 39), "track name"},
        {"four fields", "VK05 1 0 3 1700\nt\nrm125|||\n20\n" + records(1, 39), "five names"},
        {"empty", "", "ends inside"},
        {"start tick near 2^31", "VK05 1 0 3 2147483600\nt\n" + bike + records(1, 39), "start tick"},
        {"start tick past 64 bits", "VK05 1 0 3 99999999999999999999999\nt\n" + bike + records(1, 39), "start tick"},
        {"negative start tick", "VK05 1 0 3 -1\nt\n" + bike + records(1, 39), "start tick"},
        {"time limit over a day", "VK05 1 11059201 3 1700\nt\n" + bike + records(1, 39), "time limit"},
        {"1001 laps", "VK05 1 0 1001 1700\nt\n" + bike + records(1, 39), "lap count"},
        {"bikes past 32 bits", "VK05 4294967297 0 3 1700\nt\n" + bike + records(1, 39), "more than 160"},
    };
    // Every case overwrites the same file. Only a fragment of the reason is matched, so the
    // wording around it can change without breaking the test.
    for (const auto& c : cases) {
        write_file(dir / "bad", c.bytes);
        header_result r = read_header(dir / "bad");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.why.find(c.why), std::string::npos) << c.name << ": " << r.why;
    }
}

TEST_F(DemoHeader, FiguresAtTheirLimitsAreRead)
{
    // 11059200 ticks and 1000 laps are accepted. The cases above refuse 11059201 and 1001, so
    // these are the inclusive upper bounds.
    write_file(dir / "edge", "VK05 1 11059200 1000 11059200\nt\nrm125||||\n20\n" + records(1, 39));
    header_result r = read_header(dir / "edge");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.h.duration_ticks, demo_max_ticks);
    EXPECT_EQ(r.h.laps, 1000);
    EXPECT_EQ(r.h.start_tick, demo_max_ticks);
}

// A demo stored gzip-compressed counts the frames it holds, not what its
// compressed size could hold.
TEST_F(DemoHeader, AGzipDemoCountsItsTrueFrames)
{
    // 600 records of 39 bytes are 300 two-bike frames, followed by the 7 bytes of "partial", which
    // do not make a frame.
    std::string text = "VK05 2 0 3 1700\nt\nrm125||||\n20\nkx125||||\n21\n";
    std::string plain = text + records(2 * 300, 39) + "partial";
    write_file(dir / "g.vkdemo.gz", gzip_text(plain));
    // Only g.vkdemo.gz exists, so this open succeeds only if the stream reads the compressed file
    // under the plain name.
    file_stream* s = stream_open((dir / "g.vkdemo").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    demo_header h;
    char why[160] = "";
    ASSERT_TRUE(demo_read_header(s, &h, why, sizeof why)) << why;
    // stream_bytes_left is expected to give the uncompressed bytes after the header: 300 * 78 + 7,
    // which is 300 frames.
    EXPECT_EQ(demo_frame_count(h, h.frames_start + stream_bytes_left(s)), 300);
    stream_close(s);
}

TEST_F(DemoHeader, SkinsThatLeaveTheDataFoldersReadAsTheDefault)
{
    // The gear skin climbs out with "..", and the paint skin is an absolute path. Both are
    // blanked, while the plain name and the '@' name inside a folder are kept.
    write_file(dir / "s", "VK05 1 0 3 1700\nt\nrm125|@../../secret.png|/etc/x.png|ok.png|@a/b.png\n20\n" + records(1, 39));
    header_result r = read_header(dir / "s");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_STREQ(r.h.bikes[0].gear_skin, "");
    EXPECT_STREQ(r.h.bikes[0].paint_skin, "");
    EXPECT_STREQ(r.h.bikes[0].wheel_skin, "ok.png");
    EXPECT_STREQ(r.h.bikes[0].helmet_skin, "@a/b.png");
}

TEST(DemoNames, NamesStayInsideTheDemoFolder)
{
    const struct {
        const char* name;
        const char* want;   // null: refused
    } cases[] = {
        {"race1", "@demos/race1.vkdemo"},
        {"race1.vkdemo", "@demos/race1.vkdemo"},
        {"../x", nullptr},
        {"a/b", nullptr},
        {"a\\b", nullptr},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        char out[path_max];
        // Accepted names gain the "@demos/" prefix and the ".vkdemo" extension only when it is
        // missing. Either slash, "..", and the empty name are refused.
        bool ok = demo_data_name(c.name, out, sizeof out);
        EXPECT_EQ(ok, c.want != nullptr) << c.name;
        if (ok && c.want) {
            EXPECT_STREQ(out, c.want);
        }
    }
}

// ---- recording ---------------------------------------------------------------------------

std::vector<std::string> messages;

// Records from a flat track with the fixture's rider in slot 0 as the local driver. Messages shown
// to the player are gathered into the global vector.
struct Recording : DemoFixture {
    bike* rider = nullptr;

    void SetUp() override
    {
        DemoFixture::SetUp();
        messages.clear();
        // The hook is a lambda without captures, which is why the messages go to a global rather
        // than to the fixture.
        message_ops m = {[](const char* text) { messages.push_back(text); }};
        message_ops_install(&m);
        race_clear_slots();
        race.tick = 0;
        race.time_trial = false;
        track.ground = ground.hf;   // the record range of the race
        race_set_track("flat");
        rider = make_bike();
        race_place_slot(0, driver_local, rider);
        demo_ops_install(&demo_service_table());
        // Every test starts with no backups, and the tests that need them set their own count.
        demo_set_backups(0);
    }
    // Any recording still open is stopped before the slots and track it reads are cleared. The
    // base TearDown runs last, freeing the bikes only after no slot points at them.
    void TearDown() override
    {
        stop_recording();
        close_playback();
        race_place_slot(0, driver_replayed, nullptr);
        race_clear_slots();
        race_set_track(nullptr);
        track.ground = {};
        demo_ops_install(nullptr);
        message_ops_install(nullptr);
        DemoFixture::TearDown();
    }
    // The "@demos/" names resolve under the scratch home root.
    std::string demos() const { return roots.home + "/demos/"; }
    // One recorded race of `frames` frames.
    void record_race(int frames)
    {
        start_recording();
        ASSERT_TRUE(recording_now());
        for (int f = 0; f < frames; f++)
            record_frame();
        stop_recording();
    }
    int64_t frames_in(const std::string& path)
    {
        header_result r = read_header(path);
        return r.ok ? demo_frame_count(r.h, int64_t(read_file(path).size())) : -1;
    }
};

TEST_F(Recording, ThreeBackupsKeepTheThreeRacesBeforeTheNewest)
{
    // With three backups, each new demo shifts the older ones: 00 holds the race just before the
    // newest and 02 the oldest kept, while a fourth older one is discarded.
    demo_set_backups(3);
    for (int race_number = 1; race_number <= 4; race_number++)
        record_race(race_number);   // race n has n frames
    EXPECT_EQ(frames_in(demos() + "default.vkdemo"), 4);
    EXPECT_EQ(frames_in(demos() + "default00.vkdemo"), 3);
    EXPECT_EQ(frames_in(demos() + "default01.vkdemo"), 2);
    EXPECT_EQ(frames_in(demos() + "default02.vkdemo"), 1);
    EXPECT_FALSE(file_exists(demos() + "default03.vkdemo"));
    // The file is the header plus ticks x bikes x 39 bytes.
    header_result r = read_header(demos() + "default.vkdemo");
    // One bike and four frames: the header plus 4 * 39 bytes.
    EXPECT_EQ(read_file(demos() + "default.vkdemo").size(), size_t(r.h.frames_start) + 4 * 1 * 39);
}

TEST_F(Recording, NoBackupsOverwriteTheDemo)
{
    // With backups at 0, the second race replaces the first and no numbered file appears.
    record_race(2);
    record_race(5);
    EXPECT_EQ(frames_in(demos() + "default.vkdemo"), 5);
    EXPECT_FALSE(file_exists(demos() + "default00.vkdemo"));
}

TEST_F(Recording, OnlyLocalAndRobotRidersAreRecordedInSlotOrder)
{
    // The ghost in slot 1 is a replayed driver and is left out, while the robot in slot 4 is
    // recorded. The header lists the recorded riders in slot order, so the robot's model is
    // bikes[1].
    bike* ghost = make_bike();
    bike* robot = make_bike("yz125");
    race_place_slot(1, driver_replayed, ghost);
    race_place_slot(4, driver_robot, robot);
    start_recording();
    EXPECT_EQ(recording_bike_count(), 2);
    uint8_t out[max_slots * snapshot_v5_size];
    int slots[max_slots];
    ASSERT_EQ(recorded_frame(out, slots, max_slots), 2);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 4);
    record_frame();
    // The robot leaves: its place in the frame stays, as zeros.
    race_place_slot(4, driver_replayed, nullptr);
    record_frame();
    stop_recording();
    header_result r = read_header(demos() + "default.vkdemo");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_STREQ(r.h.track, "flat");
    EXPECT_EQ(r.h.bike_count, 2);
    EXPECT_STREQ(r.h.bikes[1].model, "yz125");
    std::string bytes = read_file(demos() + "default.vkdemo");
    // Two frames of two bikes: 4 * 39 bytes after the header.
    ASSERT_EQ(bytes.size(), size_t(r.h.frames_start) + 2 * 2 * 39);
    // In the first frame the robot's record has content, while the last record of the file, the
    // robot's slot after it left, is all zeros.
    EXPECT_NE(bytes.substr(size_t(r.h.frames_start) + 39, 39), std::string(39, '\0'));
    EXPECT_EQ(bytes.substr(bytes.size() - 39), std::string(39, '\0'));
    race_place_slot(1, driver_replayed, nullptr);
}

TEST_F(Recording, ARaceCutShortLeavesThePreviousDemoWhole)
{
    // The finished three-frame demo is the baseline that must survive the unfinished recording.
    record_race(3);
    std::string before = read_file(demos() + "default.vkdemo");
    start_recording();
    for (int f = 0; f < 10; f++)
        record_frame();
    // The program dies here: the new demo is still beside the old one.
    EXPECT_EQ(read_file(demos() + "default.vkdemo"), before);
    // While recording, the new frames sit in exactly one temporary file below home. Stopping
    // replaces default.vkdemo with it and leaves no temporary behind.
    EXPECT_EQ(temporaries_below(roots.home), 1);
    stop_recording();
    EXPECT_EQ(frames_in(demos() + "default.vkdemo"), 10);
    EXPECT_EQ(temporaries_below(roots.home), 0);
}

TEST_F(Recording, ANamedDemoIsMovedToItsNameWhenRecordingStops)
{
    // A name is refused before any recording has started.
    EXPECT_FALSE(set_demo_name("early"));
    EXPECT_EQ(messages.back(), "Not currently recording a demo");
    start_recording();
    record_frame();
    const struct {
        std::string text;
        const char* message;
    } refusals[] = {
        {"../escape", "A demo name stays in the demo folder"},
        {"sub/dir", "A demo name stays in the demo folder"},
        {std::string(1017, 'n'), "Name too long"},
    };
    for (const auto& c : refusals) {
        // rfind at position 0 checks that the message begins with the expected text, and the
        // printed name is cut to 20 characters.
        EXPECT_FALSE(set_demo_name(c.text.c_str())) << c.text.substr(0, 20);
        EXPECT_EQ(messages.back().rfind(c.message, 0), 0u) << messages.back();
    }
    EXPECT_TRUE(set_demo_name("  best run"));   // leading blanks skipped, ends at a blank
    EXPECT_EQ(messages.back(), "Demo name updated");
    stop_recording();
    EXPECT_EQ(frames_in(demos() + "best.vkdemo"), 1);
    EXPECT_FALSE(file_exists(demos() + "default.vkdemo"));
    // A time-trial recording goes to the track's lastlap file, and renaming it is refused with the
    // same message as when not recording.
    race.time_trial = true;
    start_recording();   // the track's lap file
    EXPECT_FALSE(set_demo_name("lap"));
    EXPECT_EQ(messages.back(), "Not currently recording a demo");
    stop_recording();
    race.time_trial = false;
    EXPECT_TRUE(file_exists(roots.home + "/flat/lastlap.vkdemo"));
}

// A connected race: two remote riders besides the local one, the second
// silent for two seconds.
int32_t asked_tick = -1;

TEST_F(Recording, ConnectedTheRecordingLagsAndASilentRiderIsParked)
{
    bike* near_rider = make_bike();
    bike* silent = make_bike();
    race_place_slot(1, driver_replayed, near_rider);
    race_place_slot(2, driver_replayed, silent);
    // Zero-initialised, so any callback not set here stays null.
    demo_net_ops net = {};
    net.connected = [] { return true; };
    net.local_racing = [] { return true; };
    net.local_slot = [] { return 0; };
    // Slot n is filled with 0x11 * (n + 1): 0x11, 0x22 and 0x33 for slots 0 to 2. The tick asked
    // for is kept in asked_tick.
    net.history_record = [](int slot, int32_t tick, uint8_t out[snapshot_v5_size]) {
        asked_tick = tick;
        std::memset(out, 0x11 * (slot + 1), snapshot_v5_size);
    };
    // Slot 2's newest record is 256 ticks behind the race, while the others are 3 behind.
    net.newest_record_tick = [](int slot) { return slot == 2 ? race.tick - 256 : race.tick - 3; };
    demo_net_install(&net);
    start_recording();
    EXPECT_EQ(recording_bike_count(), 3);   // racing: every bike
    race.tick = 100;
    // At tick 100 the 127-tick lag would point before tick 0.
    record_frame();   // before tick 127 nothing is written
    race.tick = 300;
    record_frame();
    stop_recording();
    demo_net_install(nullptr);
    // At tick 300 the recording asks for tick 173. Slot 2's newest record, tick 44, is older than
    // that, so that rider is parked.
    EXPECT_EQ(asked_tick, 300 - 127);
    header_result r = read_header(demos() + "default.vkdemo");
    ASSERT_TRUE(r.ok) << r.why;
    std::string frame = read_file(demos() + "default.vkdemo").substr(size_t(r.h.frames_start));
    ASSERT_EQ(frame.size(), 3u * 39);   // one frame
    EXPECT_EQ(frame.substr(0, 39), std::string(39, '\x11'));   // the local rider's own slot
    EXPECT_EQ(frame.substr(39, 39), std::string(39, '\x22'));  // fresh
    std::string parked = frame.substr(78, 39);
    EXPECT_EQ(parked.substr(0, 9), std::string(9, '\0'));      // at the world corner ...
    EXPECT_EQ(parked.substr(37, 2), std::string(2, '\0'));     // ... and silent
    // Parking zeroes only the first 9 and last 2 bytes, and the 28 bytes between keep the
    // history's 0x33.
    EXPECT_EQ(parked.substr(9, 28), std::string(28, '\x33'));
    // Emptying the slots drops the remote riders before TearDown clears the slots and frees the
    // bikes.
    race_place_slot(1, driver_replayed, nullptr);
    race_place_slot(2, driver_replayed, nullptr);
}

}  // namespace
