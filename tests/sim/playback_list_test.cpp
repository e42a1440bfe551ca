// playback_list_test.cpp -- the playback page's recordings: what each
// header says (track by its display name, riders, length, the file's date),
// the order (the last race, its backups as they are on disk now, the other
// demos), and what is said when a recording can't be read.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <utime.h>
#include <vector>
#include <zlib.h>

#include "core/discovery.h"
#include "data/file_index.h"
#include "data_roots.h"
#include "test_support.h"

namespace {

// A version 5 demo of `riders` bikes on `track`, `seconds` long.
std::string demo_bytes(const char* track, int riders, int seconds)
{
    std::string text = "VK05 " + std::to_string(riders) + " 0 3 1792\n" + track + "\n";
    for (int i = 0; i < riders; i++)
        text += "crf450(2013)||||\n" + std::to_string(i + 1) + "\n";
    return text + std::string(size_t(seconds) * 128 * riders * 39, '\x40');
}

struct PlaybackList : ::testing::Test {
    scratch_data_roots roots;
    const char* dirs[2] = {"rabbithill", "stadium"};
    const char* names[2] = {"Rabbit Hill", "Steel City Stadium"};
    track_list tracks = {dirs, names, 2};
    demo_list found = {};
    demo_menu_list list = {};

    std::string demo(const std::string& name) { return roots.home + "/demos/" + name; }
    void build()
    {
        roots.reset();
        discover_demos(file_name_list(), &found, 0);
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> v;
        for (int i = 0; i < list.count; i++)
            v.push_back(list.labels[i]);
        return v;
    }
    void TearDown() override
    {
        demo_menu_list_free(&list);
        demo_list_free(&found);
    }
};

TEST_F(PlaybackList, EachRecordingShowsItsTrackRidersLengthAndDate)
{
    write_file(demo("default.vkdemo"), demo_bytes("rabbithill", 1, 65));
    write_file(demo("default00.vkdemo"), demo_bytes("claycreek", 3, 2));
    write_file(demo("mx-final.vkdemo"), demo_bytes("stadium", 8, 1));
    write_file(demo("notes.vkdemo"), "hello\n");
    const time_t when = 1700000000;
    utimbuf times = {when, when};
    ASSERT_EQ(utime(demo("default.vkdemo").c_str(), &times), 0);
    build();
    // A backup the recording made after start-up is listed all the same.
    write_file(demo("default01.vkdemo"), demo_bytes("stadium", 2, 3));
    demo_menu_list_build(found, tracks, &list);

    ASSERT_EQ(labels(), (std::vector<std::string>{"default", "default00", "default01", "mx-final", "notes"}));
    EXPECT_STREQ(list.names[0], "@demos/default.vkdemo");
    EXPECT_STREQ(list.names[2], "@demos/default01.vkdemo");

    const menu_demo_info& first = list.info[0];
    ASSERT_TRUE(first.read) << first.why;
    EXPECT_STREQ(first.track, "Rabbit Hill");
    EXPECT_EQ(first.riders, 1);
    EXPECT_EQ(first.seconds, 65);
    char date[24];
    tm local;
    strftime(date, sizeof date, "%Y-%m-%d %H:%M", localtime_r(&when, &local));
    EXPECT_STREQ(first.date, date);

    EXPECT_STREQ(list.info[1].track, "claycreek");   // not among the tracks: its folder
    EXPECT_EQ(list.info[1].riders, 3);
    EXPECT_EQ(list.info[1].seconds, 2);
    EXPECT_STREQ(list.info[3].track, "Steel City Stadium");
    EXPECT_EQ(list.info[3].riders, 8);

    EXPECT_FALSE(list.info[4].read);
    EXPECT_STRNE(list.info[4].why, "");   // the reader's reason
}

TEST_F(PlaybackList, WhatCannotBeKnownIsSaidNotGuessed)
{
    build();
    demo_menu_list_build(found, tracks, &list);
    ASSERT_EQ(labels(), (std::vector<std::string>{"default"}));   // the place of the next recording
    EXPECT_FALSE(list.info[0].read);
    EXPECT_STREQ(list.info[0].why, "not recorded yet");

    // A compressed demo: the header is read, its length is not known.
    std::string bytes = demo_bytes("stadium", 2, 4);
    std::string packed = demo("packed.vkdemo.gz");
    write_file(packed, "");
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), unsigned(bytes.size()));
    gzclose(gz);
    demo_menu_list_free(&list);
    demo_list_free(&found);
    build();
    demo_menu_list_build(found, tracks, &list);
    ASSERT_EQ(labels(), (std::vector<std::string>{"default", "packed"}));
    EXPECT_STREQ(list.names[1], "@demos/packed.vkdemo");
    const menu_demo_info& info = list.info[1];
    ASSERT_TRUE(info.read) << info.why;
    EXPECT_EQ(info.riders, 2);
    EXPECT_EQ(info.seconds, -1);
    EXPECT_STRNE(info.date, "");

    menu_demo_info missing;
    EXPECT_FALSE(demo_info_read("@demos/nothing.vkdemo", tracks, &missing));
    EXPECT_STREQ(missing.why, "can't be opened");
}

}   // namespace
