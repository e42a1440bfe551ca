// fuzz_support.cpp -- target registry, scratch data root, bundles.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "data/file_index.h"
#include "data/image.h"
#include "data/paths.h"
#include "platform/headless.h"
#include "platform/log.h"

static constexpr const char* fuzz_marker = "%%% ";   // starts a bundle part line

// The vector is a function-local static so that FUZZ_TARGET registrations, which are static
// objects in other files constructed before main in no fixed order, always find it already built.
static std::vector<fuzz_target>& registry()
{
    static std::vector<fuzz_target> targets;
    return targets;
}

fuzz_registration::fuzz_registration(const char* name, fuzz_function run) { registry().push_back({name, run}); }

const std::vector<fuzz_target>& fuzz_targets() { return registry(); }

// This is a linear search by name: if two targets share a name, the one registered first is
// returned, and nullptr means no match.
const fuzz_target* fuzz_find(const char* name)
{
    for (const fuzz_target& t : registry())
        if (strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

void fuzz_fail(const char* what)
{
    fprintf(stderr, "fuzz: broken promise: %s\n", what);
    abort();
}

// ---------------------------------------------------------------- scratch root

static std::string scratch;        // "/tmp/vk-fuzz.XXXXXX"
static std::string root;           // scratch + "/root/"
static std::set<std::string> made_dirs;

// A failed removal is only reported, not fatal, because this runs from atexit when the run's
// result is already decided.
static void remove_tree(const std::string& path)
{
    // The tree is ours and holds plain files and folders only.
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "fuzz: could not remove %s\n", path.c_str());
}

static void remove_scratch() { remove_tree(scratch); }

// Every prefix ending at a slash is created, starting the search at 1 to skip the leading one, so
// the path must end with '/' for its last folder to be made: "/tmp/a/root/" makes "/tmp", "/tmp/a"
// and "/tmp/a/root". Errors such as an existing folder are ignored, and made_dirs lets later calls
// for the same folder skip every mkdir.
static void make_dir(const std::string& path)
{
    if (made_dirs.count(path))
        return;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    made_dirs.insert(path);
}

const std::string& fuzz_root_setup()
{
    // A non-empty root means setup already ran, so later calls just return it.
    if (!root.empty())
        return root;
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk-fuzz.XXXXXX";
    // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern holds the created name
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        perror("fuzz: mkdtemp");
        abort();
    }
    scratch = pattern;
    root = scratch + "/root/";
    make_dir(root);
    make_dir(scratch + "/xdg/Vortrak/");
    // Cleanup is registered only once the folder exists.
    atexit(remove_scratch);
    setenv("VK_HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch + "/xdg").c_str(), 1);
    setenv("KOBU_LOGFILE", "/dev/null", 1);
    unsetenv("KOBU_LOGFILE_FLAGS");
    unsetenv("KOBU_OPTIONS");
    log_reset_for_tests();
    headless_configure({});
    platform_install(&headless_window_ops);
    data_roots_reset();
    file_index_reset();
    return root;
}

void fuzz_put(const std::string& name, const void* data, size_t size)
{
    std::string path = fuzz_root_setup() + name;
    // The root ends in '/', so a slash is always found: name "h/terrain.hf" gives folder root +
    // "h/", with the trailing slash make_dir needs.
    size_t slash = path.rfind('/');
    make_dir(path.substr(0, slash + 1));
    FILE* f = fopen(path.c_str(), "wb");
    // An empty input skips fwrite and leaves an empty file; fclose is checked because buffered
    // write errors can surface there.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}

void fuzz_put(const std::string& name, std::string_view bytes) { fuzz_put(name, bytes.data(), bytes.size()); }

// A missing file is fine; unlink's result is ignored.
void fuzz_remove(const std::string& name) { unlink((fuzz_root_setup() + name).c_str()); }

// ---------------------------------------------------------------- bundles

std::vector<fuzz_part> fuzz_split(const uint8_t* data, size_t size, const std::vector<std::string>& allowed)
{
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // Each part views the caller's data, so parts are valid only while that input lives.
    std::vector<fuzz_part> parts;
    const size_t marker_length = strlen(fuzz_marker);
    // Finds the next marker at pos or later that starts a line.
    auto next_marker = [&](size_t pos) {
        for (size_t at = in.find(fuzz_marker, pos); at != std::string_view::npos; at = in.find(fuzz_marker, at + 1))
            if (at == 0 || in[at - 1] == '\n')
                return at;
        return std::string_view::npos;
    };
    size_t at = next_marker(0);
    // The first part ends before the line feed that precedes the first marker: "abc\n%%% x\n"
    // gives "abc", and a marker at offset 0 gives an empty first part.
    parts.push_back({"", in.substr(0, at == std::string_view::npos ? in.size() : (at ? at - 1 : 0))});
    while (at != std::string_view::npos) {
        size_t name_start = at + marker_length;
        size_t line_end = in.find('\n', name_start);
        // A marker line with no line feed ends the split, and its text is dropped.
        if (line_end == std::string_view::npos)
            break;
        std::string name(in.substr(name_start, line_end - name_start));
        size_t next = next_marker(line_end + 1);
        size_t end = next == std::string_view::npos ? in.size() : next - 1;   // the marker's line feed is not data
        // For "%%% a\n%%% b\n", line_end is 5 and next is 6, so end is 5 and part "a" is empty.
        std::string_view bytes = end > line_end ? in.substr(line_end + 1, end - line_end - 1) : std::string_view();
        // Names not in allowed are dropped; a repeated allowed name is kept each time.
        for (const std::string& a : allowed)
            if (a == name) {
                parts.push_back({name, bytes});
                break;
            }
        at = next;
    }
    return parts;
}

// ---------------------------------------------------------------- base track

void fuzz_base_track(const std::string& dir)
{
    static std::set<std::string> written;
    if (written.count(dir))
        return;
    constexpr int side = 129;   // samples per side for n = 6
    std::string hf = "6 1.0 0 10 :";
    // Samples are two bytes, low byte first; row 1, col 2 gives 37 + 22 = 59, so bytes 59 and 0,
    // and the largest value, 6144, never reaches the modulo.
    for (int row = 0; row < side; row++)
        for (int col = 0; col < side; col++) {
            unsigned u = unsigned((row * 37 + col * 11) % 65536);
            hf += char(u & 0xff);
            hf += char(u >> 8);
        }
    fuzz_put(dir + "/terrain.hf", hf);
    fuzz_put(dir + "/shading.ppm", "P6\n129 129\n255\n" + std::string(side * side * 3, '\x80'));
    fuzz_put(dir + "/texturelist", "");
    fuzz_put(dir + "/tilemap", std::string(64 * 64, '\0'));
    written.insert(dir);
}

void fuzz_check_image(const image& img)
{
    if (img.width < 1 || img.height < 1 || img.width > image_max_side || img.height > image_max_side ||
        !img.pixels)
        fuzz_fail("decoded image size out of range");
    // The size is computed in size_t so large sides cannot overflow int, and the volatile read
    // forces the load of the last pixel byte.
    size_t bytes = size_t(img.width) * size_t(img.height) * size_t(image_pixel_size(img.format));
    volatile uint8_t last = img.pixels[bytes - 1];
    (void)last;
}
