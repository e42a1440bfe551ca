// flat_track.cpp -- writes a flat height field track (see flat_track.h).
#include "flat_track.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

static bool write_bytes(const std::string& path, const std::string& head, const std::vector<unsigned char>& body)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "Can't write '%s'\n", path.c_str());
        return false;
    }
    // The head is written even when empty; an empty body is skipped, so texturelist ends up as an
    // empty file.
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (!body.empty())
        ok = ok && std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // fclose runs even after a failed write, so the file is always closed, and its result counts
    // too, since buffered bytes are flushed there.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        std::fprintf(stderr, "Can't write '%s'\n", path.c_str());
    return ok;
}

bool write_flat_track(const char* dir, const char* name, int levels, float spacing)
{
    // Written as a negated test so that NaN is refused along with zero and negative spacing.
    if (!(spacing > 0))
        return false;
    levels = std::clamp(levels, 6, 12);
    // For example levels 6 gives side = 2^7 + 1 = 129 samples and tiles = 2^6 = 64 per side.
    int side = (1 << (levels + 1)) + 1;
    int tiles = 1 << levels;
    std::string root = std::string(dir) + "/" + name + "/";
    // mkdir errors are not checked: an existing folder is fine, and any other failure shows when
    // fopen fails.
    mkdir(dir, 0777);
    mkdir(root.c_str(), 0777);
    char header[64];
    std::snprintf(header, sizeof header, "%d %f 0 1 :", levels, spacing);
    std::vector<unsigned char> samples(size_t(side) * side * 2, 0);
    // Three bytes per sample to match the P6 header written below.
    std::vector<unsigned char> shading(size_t(side) * side * 3, 0x80);
    std::vector<unsigned char> tilemap(size_t(tiles) * tiles, 0);
    char ppm[64];
    std::snprintf(ppm, sizeof ppm, "P6\n%d %d\n255\n", side, side);
    // The && chain stops at the first file that fails, leaving the later files unwritten.
    return write_bytes(root + "terrain.hf", header, samples) && write_bytes(root + "shading.ppm", ppm, shading) &&
           write_bytes(root + "texturelist", "", {}) && write_bytes(root + "tilemap", "", tilemap);
}
