// Tests of the shared helpers: heap sort order, the generator, SHA-1,
// interning.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/heap_sort.h"
#include "base/intern.h"
#include "base/rng.h"
#include "base/sha1.h"
#include "base/text.h"

// The id letter records where each input went, so equal keys show their output order.
struct record {
    int key;
    char id;
};

// The vector is taken by value and sorted with the key difference as comparator (negative, zero,
// positive); the ids are then read out in sorted order.
static std::string sorted_ids(std::vector<record> v)
{
    heap_sort_array(v.data(), v.size(),
                    [](const record& a, const record& b) { return a.key - b.key; });
    std::string out;
    for (const record& r : v)
        out += r.id;
    return out;
}

TEST(HeapSort, SortsAscendingForManyInputs)
{
    std::mt19937 gen(7);
    // Sizes 0 through 59 cover empty and one-element inputs; values 0..9 force many duplicates,
    // and seed 7 repeats the same inputs on every run.
    for (int n = 0; n < 60; n++) {
        std::vector<int> v(n);
        for (int& x : v)
            x = static_cast<int>(gen() % 10);
        std::vector<int> expect = v;
        std::sort(expect.begin(), expect.end());
        // (a > b) - (a < b) yields -1, 0 or 1, with no subtraction to overflow.
        heap_sort_array(v.data(), v.size(), [](int a, int b) { return (a > b) - (a < b); });
        EXPECT_EQ(v, expect) << "n=" << n;
    }
}

// The order in which equal records come out is part of the game's
// behaviour (standings ties, collision order): pin it.
TEST(HeapSort, PinsTheOrderOfEqualRecords)
{
    // Three equal keys: the heap is already valid; the root goes to the end
    // first, then the two left are swapped.
    EXPECT_EQ(sorted_ids({{1, 'a'}, {1, 'b'}, {1, 'c'}}), "bca");
    // With two equal keys the root is swapped to the end, so the input order comes out reversed.
    EXPECT_EQ(sorted_ids({{5, 'a'}, {5, 'b'}}), "ba");
    EXPECT_EQ(sorted_ids({{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {2, 'e'}, {1, 'f'}, {3, 'g'}}),
              "fbdaecg");
}

TEST(Rng, IsTheStandardMersenneTwister)
{
    rng_seed(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++)
        v = rng_next();
    EXPECT_EQ(v, 4123659995u);   // the published check value of MT19937

    rng_seed(1234);
    uint32_t first = rng_next();
    rng_seed(1234);
    double f = rng_fraction();
    // Reseeding with the same seed repeats the stream, and rng_fraction keeps the low 31 bits of
    // that first output and divides by 2^31, so its result always lies in [0, 1).
    EXPECT_DOUBLE_EQ(f, (first & 0x7fffffffu) / 2147483648.0);
    for (int i = 0; i < 1000; i++) {
        double x = rng_fraction();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
}

TEST(Sha1, KnownDigestsAndHex)
{
    struct { const char* text; const char* hex; } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (auto& c : cases) {
        uint8_t d[sha1_digest_size];
        char hex[sha1_hex_size];
        // Each case is hashed, printed as hex and parsed back, so both directions must agree with
        // the known digest.
        sha1_of(c.text, strlen(c.text), d);
        sha1_to_hex(d, hex);
        EXPECT_STREQ(hex, c.hex);
        uint8_t back[sha1_digest_size];
        ASSERT_TRUE(sha1_from_hex(c.hex, back));
        EXPECT_EQ(memcmp(back, d, sizeof d), 0);
    }
    uint8_t d[sha1_digest_size];
    // Eight hex digits are too short for a digest, and the next string has the full length but a
    // non-hex first character.
    EXPECT_FALSE(sha1_from_hex("a9993e36", d));
    EXPECT_FALSE(sha1_from_hex("g9993e364706816aba3e25717850c26c9cd0d89d", d));
}

TEST(Intern, EqualTextsShareOneCopy)
{
    std::string a = "rider_body-alt1";
    // Interning the same text again returns the same pointer, case counts, and the stored copy is
    // not the caller's own buffer.
    const char* p = intern_string(a.c_str());
    EXPECT_EQ(intern_string("rider_body-alt1"), p);
    EXPECT_NE(intern_string("Rider_body-alt1"), p);
    EXPECT_NE(p, a.c_str());
    // Growth keeps earlier strings where they were.
    for (int i = 0; i < 5000; i++)
        intern_string(("name" + std::to_string(i)).c_str());
    // After 5000 more names the first pointer is unchanged, so growth never moves stored strings.
    EXPECT_EQ(intern_string("rider_body-alt1"), p);
    EXPECT_STREQ(intern_string("name4999"), "name4999");
}

TEST(Text, BoundedCopiesReportTruncation)
{
    char buf[8];
    // An 8-byte buffer holds 7 characters and the terminator; one more character fails, and the
    // buffer keeps the part that fit.
    EXPECT_TRUE(text_copy(buf, sizeof buf, "1234567"));
    EXPECT_FALSE(text_copy(buf, sizeof buf, "12345678"));
    EXPECT_STREQ(buf, "1234567");
    ASSERT_TRUE(text_copy(buf, sizeof buf, "abc"));
    // "abc" plus "defg" is exactly 7 characters; appending "h" would need 8.
    EXPECT_TRUE(text_append(buf, sizeof buf, "defg"));
    EXPECT_FALSE(text_append(buf, sizeof buf, "h"));
    EXPECT_EQ(text_compare_folded("Tracks/A.PNG", "tracks/a.png"), 0);
    // 'B' sorts before 'a' in plain ASCII, so this result shows that letters are compared after
    // folding.
    EXPECT_LT(text_compare_folded("alpha", "Beta"), 0);
}

TEST(Text, ControlCharactersAreEscapedForTheTerminal)
{
    const struct {
        const char* in;
        const char* shown;
    } cases[] = {
        {"Rabbit Hill", "Rabbit Hill"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},   // clear screen, set the title
        {"name\rfake", "name\\x0dfake"},
        {"two\nlines\tand tab", "two\\x0alines\\x09and tab"},
        {"del\x7f", "del\\x7f"},
        {"h\xc3\xa9llo \xe2\x9c\x93", "h\xc3\xa9llo \xe2\x9c\x93"},   // UTF-8 passes unchanged
    };
    for (const auto& c : cases) {
        char out[64];
        // Each control byte becomes "\x" and two lowercase hex digits, bytes 0x80 and up pass
        // through, and text_shown gives the same result as text_escape_controls.
        EXPECT_TRUE(text_escape_controls(c.in, out, sizeof out));
        EXPECT_STREQ(out, c.shown);
        EXPECT_STREQ(text_shown(c.in), c.shown);
    }
    EXPECT_STREQ(text_shown(nullptr), "(none)");
}

TEST(Text, EscapedTextThatDoesNotFitIsMarkedAndNeverCutInsideAnEscape)
{
    char out[10];
    // The literal is split after "\x1b" because C would otherwise read the following hex letters c
    // and d as part of the escape.
    EXPECT_TRUE(text_escape_controls("ab\x1b" "cd", out, sizeof out));   // 9 bytes: fits exactly
    EXPECT_STREQ(out, "ab\\x1bcd");
    EXPECT_FALSE(text_escape_controls("abcd\x1b" "efgh", out, sizeof out));
    // "abcd" plus the four-character escape is 8 characters, and adding "..." would exceed the 9
    // available, so the escape is dropped whole before the mark.
    EXPECT_STREQ(out, "abcd...");   // the escape would not fit whole before the mark
    EXPECT_FALSE(text_escape_controls("abcdefghijk", out, sizeof out));
    // Six characters plus "..." fill the 9 usable bytes exactly.
    EXPECT_STREQ(out, "abcdef...");
    char tiny[3];
    EXPECT_FALSE(text_escape_controls("abc", tiny, sizeof tiny));
    // A 3-byte buffer leaves room for only ".." and the terminator.
    EXPECT_STREQ(tiny, "..");
    // A long name is cut, not overrun; results stay valid for a whole printf.
    std::string long_name(5000, '\x01');
    std::string shown = text_shown(long_name.c_str());
    ASSERT_LT(shown.size(), text_shown_size);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // Each \x01 expands to four characters, so a kept part that is a multiple of 4 shows no escape
    // was cut in half.
    EXPECT_EQ((shown.size() - 3) % 4, 0u) << shown.substr(shown.size() - 12);
    // text_shown rotates through text_shown_slots buffers, so a result survives the next slots - 1
    // calls.
    const char* first = text_shown("first");
    for (int i = 1; i < text_shown_slots; i++)
        text_shown("other");
    EXPECT_STREQ(first, "first");
}
