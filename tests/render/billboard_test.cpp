// billboard_test.cpp -- billboard depth keys, the radix sort against a
// stable sort, and texture batching that keeps overlapping sprites in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "render/billboards.h"

// The radix sort must leave exactly what a stable sort by key leaves.
TEST(billboard_sort, radix_sort_equals_a_stable_sort)
{
    std::mt19937 gen(1234);
    const uint32_t extremes[] = {0u, 1u, 255u, 256u, 0xffu << 24, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    for (int n : {0, 1, 2, 3, 255, 256, 257, 5000}) {
        for (int kind = 0; kind < 4; kind++) {
            std::vector<uint32_t> keys(static_cast<size_t>(n));
            for (auto& k : keys) {
                switch (kind) {
                case 0: k = gen(); break;                              // spread
                case 1: k = gen() % 7; break;                          // many duplicates, one byte
                case 2: k = extremes[gen() % std::size(extremes)]; break;
                default: k = 0x01020300u | (gen() % 4); break;         // shared high bytes
                }
            }
            std::vector<int> items(static_cast<size_t>(n));
            std::iota(items.begin(), items.end(), 0);
            std::vector<std::pair<uint32_t, int>> want;
            for (int i = 0; i < n; i++)
                want.push_back({keys[size_t(i)], i});
            std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });

            std::vector<uint32_t> key_tmp(static_cast<size_t>(n));
            std::vector<int> item_tmp(static_cast<size_t>(n));
            radix_sort_keys(keys.data(), items.data(), key_tmp.data(), item_tmp.data(), n);
            for (int i = 0; i < n; i++) {
                ASSERT_EQ(keys[size_t(i)], want[size_t(i)].first) << "n " << n << " kind " << kind << " at " << i;
                ASSERT_EQ(items[size_t(i)], want[size_t(i)].second) << "n " << n << " kind " << kind << " at " << i;
            }
        }
    }
}

// Keys keep depth order on a track far wider than 16384 ft, where
// floor(depth * 1024 + 2^24) leaves 32 bits; the 1/1024 ft resolution
// holds and nothing wraps.
TEST(billboard_sort, keys_order_depths_on_huge_tracks)
{
    struct row {
        double camera_depth;
        std::vector<double> depths;   // ascending: far to near, all in front
    };
    const row rows[] = {
        {100.0, {-500.0, -1.0, 0.0, 50.0, 99.0}},
        {-20000.0, {-40000.0, -30000.0, -20000.5, -20000.0009765625 - 0.001}},
        {5e6, {-1e6, 0.0, 4.99e6}},
        {0.0, {-1e7, -4.2e6, -1.0}},   // beyond 4 million ft: clamped to the farthest key
    };
    for (const row& r : rows) {
        double camera_key = billboard_depth_key(r.camera_depth);
        uint32_t last = 0;
        for (size_t i = 0; i < r.depths.size(); i++) {
            double key = billboard_depth_key(r.depths[i]);
            ASSERT_LT(key, camera_key) << r.camera_depth << " " << r.depths[i];
            uint32_t k = billboard_sort_key(key, camera_key);
            if (i > 0) {
                EXPECT_GE(k, last) << r.camera_depth << " " << r.depths[i];
            }
            last = k;
        }
    }
    EXPECT_EQ(billboard_sort_key(billboard_depth_key(-1e7), 0.0), 0u);
    EXPECT_EQ(billboard_sort_key(billboard_depth_key(-1.0), billboard_depth_key(0.0)), 0xfffffc00u);
    EXPECT_EQ(billboard_sort_key(NAN, 0.0), 0u);
}

// Billboards 1 ft wide seen by a camera at the origin looking down -z.
static billboard_entry at(int index, uint32_t texture, float x, float z)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return billboard_entry_make(index, texture, {x, 0, z}, {0.5f, 0, 0}, {0, 0, 0}, identity);
}

static std::vector<int> order_of(std::vector<billboard_entry> list, int lookahead)
{
    billboard_batch(list.data(), int(list.size()), lookahead);
    std::vector<int> out;
    for (const auto& e : list)
        out.push_back(e.index);
    return out;
}

TEST(billboard_batching, same_texture_moves_up_only_past_what_it_does_not_overlap)
{
    // Far to near: A (texture 1), B (texture 2), C (texture 1).
    billboard_entry a = at(0, 1, 0, -30), c = at(2, 1, 0, -10);
    billboard_entry b_apart = at(1, 2, 8, -20), b_over = at(1, 2, 0.2f, -20);
    EXPECT_EQ(order_of({a, b_apart, c}, 8), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(order_of({a, b_over, c}, 8), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(order_of({a, b_apart, c}, 2), (std::vector<int>{0, 1, 2}));   // C beyond the lookahead
    EXPECT_EQ(order_of({a, b_apart, c}, 1), (std::vector<int>{0, 1, 2}));
    // Only the first match is tried: D (texture 1) overlaps B, so nothing
    // moves even though C after it would not.
    billboard_entry d = at(3, 1, 8, -19);
    EXPECT_EQ(order_of({a, b_apart, d, c}, 8), (std::vector<int>{0, 1, 3, 2}));
    // An entry reaching behind the eye is never jumped over.
    billboard_entry behind = at(4, 2, 3, 0.2f);
    EXPECT_FALSE(behind.in_front);
    EXPECT_EQ(order_of({a, behind, c}, 8), (std::vector<int>{0, 4, 2}));
}

TEST(billboard_batching, overlap_follows_what_the_eye_sees)
{
    // Side by side at different depths: apart on screen; one behind the
    // other: overlapping, whichever way the entries are given.
    EXPECT_FALSE(billboard_extents_overlap(at(0, 1, -2, -10), at(1, 1, 2, -20)));
    EXPECT_TRUE(billboard_extents_overlap(at(0, 1, 0, -10), at(1, 1, 1, -20)));
    EXPECT_TRUE(billboard_extents_overlap(at(1, 1, 1, -20), at(0, 1, 0, -10)));
    // Far off to the side in world terms but lined up from the eye.
    EXPECT_TRUE(billboard_extents_overlap(at(0, 1, 1, -10), at(1, 1, 10, -100)));
    // A camera rolled upside down swaps left and right; overlap stays.
    const float rolled[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    billboard_entry p = billboard_entry_make(0, 1, {0, 0, -10}, {0.5f, 0, 0}, {0, 0, 0}, rolled);
    billboard_entry q = billboard_entry_make(1, 1, {0.5f, 0, -20}, {0.5f, 0, 0}, {0, 0, 0}, rolled);
    billboard_entry r = billboard_entry_make(2, 1, {5, 0, -20}, {0.5f, 0, 0}, {0, 0, 0}, rolled);
    EXPECT_TRUE(billboard_extents_overlap(p, q));
    EXPECT_FALSE(billboard_extents_overlap(p, r));
}
