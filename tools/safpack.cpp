// safpack.cpp -- pack, list, unpack and digest ".saf" archives.
//
//   safpack create ARCHIVE DIR    pack every file below DIR, named relative to DIR
//   safpack list ARCHIVE          print "size name" for every member
//   safpack extract ARCHIVE DIR   write every member below DIR
//   safpack digest FILE           print the SHA-1 of the whole of FILE
//
// Needs: the archive reader and writer (data/archive.h).  Promises: exit
// status 0 on success and 1 with a message on standard error otherwise;
// extraction refuses member names that would land outside DIR before it
// writes anything, never follows a symbolic link below DIR and never
// writes over an existing file (each file is created new).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/sha1.h"
#include "data/archive.h"

namespace fs = std::filesystem;

constexpr size_t message_size = 1024;    // bytes of an error message
constexpr size_t copy_block = 65536;     // bytes per read while extracting

static const char usage_text[] =
    "usage: safpack create ARCHIVE DIR    pack every file below DIR\n"
    "       safpack list ARCHIVE          list the members as \"size name\"\n"
    "       safpack extract ARCHIVE DIR   write every member below DIR\n"
    "       safpack digest FILE           SHA-1 of the whole of FILE\n";

static int fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
static int fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("safpack: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 1;
}

// Opens an archive and reads its header; null (with a message) on failure.
static FILE* open_archive(const char* path, archive_header* header)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        fail("cannot open %s: %s", path, strerror(errno));
        return nullptr;
    }
    struct stat st;
    char why[message_size] = "cannot read its size";
    if (fstat(fileno(file), &st) != 0 ||
        !archive_read_header(file, static_cast<int64_t>(st.st_size), header, why, sizeof why)) {
        fail("%s is not a valid archive: %s", path, why);
        fclose(file);
        return nullptr;
    }
    return file;
}

static int command_create(const char* archive, const char* dir)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return fail("%s is not a folder", dir);
    char error[message_size] = "";
    if (!archive_pack_dir(archive, dir, error, sizeof error))
        return fail("cannot create %s: %s", archive, error);
    return 0;
}

static int command_list(const char* archive)
{
    archive_header header{};
    FILE* file = open_archive(archive, &header);
    if (!file)
        return 1;
    fclose(file);
    for (int i = 0; i < header.count; i++)
        printf("%d %s\n", static_cast<int>(header.members[i].size), header.members[i].name);
    archive_header_free(&header);
    return fflush(stdout) == 0 ? 0 : 1;
}

// Opens (creating it when absent) the folder for a member below the
// destination, one component at a time with O_NOFOLLOW: a symbolic link
// or a non-folder on the way is refused, never followed.  Returns a
// descriptor or -1 with a message.
static int open_member_folder(int root, const std::string& name, std::string* leaf)
{
    int dir = dup(root);
    size_t start = 0;
    for (size_t slash; dir >= 0 && (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        std::string part = name.substr(start, slash - start);
        if (mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
            fail("cannot create folder %s for %s: %s", part.c_str(), name.c_str(), strerror(errno));
            close(dir);
            return -1;
        }
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        close(dir);
        if (next < 0) {
            fail("refusing to extract %s: %s is a link or not a folder (%s)", name.c_str(), part.c_str(),
                 strerror(err));
            return -1;
        }
        dir = next;
    }
    *leaf = name.substr(start);
    return dir;
}

// Copies one member below the destination folder; false with a message
// on failure.  The file is created new (O_EXCL, O_NOFOLLOW): an existing
// file or link of that name is refused and left alone.
static bool extract_member(FILE* file, const archive_member& m, int root)
{
    std::string leaf;
    int dir = open_member_folder(root, m.name, &leaf);
    if (dir < 0)
        return false;
    int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int err = errno;
    close(dir);
    if (fd < 0) {
        fail("cannot create %s: %s", m.name, strerror(err));
        return false;
    }
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        fail("cannot create %s: %s", m.name, strerror(errno));
        return false;
    }
    bool ok = fseek(file, m.offset, SEEK_SET) == 0;
    std::vector<char> block(copy_block);
    for (int32_t left = m.size; ok && left > 0;) {
        size_t want = left < static_cast<int32_t>(copy_block) ? static_cast<size_t>(left) : copy_block;
        size_t got = fread(block.data(), 1, want, file);
        ok = got == want && fwrite(block.data(), 1, got, out) == got;
        left -= static_cast<int32_t>(got);
    }
    if (fclose(out) != 0)
        ok = false;
    if (!ok)
        fail("cannot extract %s: read or write failed", m.name);
    return ok;
}

static int command_extract(const char* archive, const char* dir)
{
    archive_header header{};
    FILE* file = open_archive(archive, &header);
    if (!file)
        return 1;
    int status = 0;
    for (int i = 0; i < header.count && status == 0; i++)
        if (!archive_name_is_valid(header.members[i].name))
            status = fail("%s: refusing member name \"%s\" (not a plain relative name)",
                          archive, header.members[i].name);
    std::error_code ec;
    if (status == 0)
        fs::create_directories(dir, ec);
    int root = status == 0 ? open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (status == 0 && root < 0)
        status = fail("cannot open folder %s: %s", dir, strerror(errno));
    for (int i = 0; i < header.count && status == 0; i++)
        if (!extract_member(file, header.members[i], root))
            status = 1;
    if (root >= 0)
        close(root);
    fclose(file);
    archive_header_free(&header);
    return status;
}

static int command_digest(const char* path)
{
    uint8_t digest[sha1_digest_size];
    if (!archive_digest(path, digest))
        return fail("cannot read %s: %s", path, strerror(errno));
    char hex[sha1_hex_size];
    sha1_to_hex(digest, hex);
    printf("%s\n", hex);
    return fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(usage_text, stdout);
        return 0;
    }
    const char* command = argc > 1 ? argv[1] : "";
    if (strcmp(command, "create") == 0 && argc == 4)
        return command_create(argv[2], argv[3]);
    if (strcmp(command, "list") == 0 && argc == 3)
        return command_list(argv[2]);
    if (strcmp(command, "extract") == 0 && argc == 4)
        return command_extract(argv[2], argv[3]);
    if (strcmp(command, "digest") == 0 && argc == 3)
        return command_digest(argv[2]);
    if (argc > 1 && strcmp(command, "create") && strcmp(command, "list") && strcmp(command, "extract") &&
        strcmp(command, "digest"))
        fprintf(stderr, "safpack: unknown command \"%s\"\n", command);
    else if (argc > 1)
        fprintf(stderr, "safpack: wrong number of arguments for \"%s\"\n", command);
    fputs(usage_text, stderr);
    return 1;
}
