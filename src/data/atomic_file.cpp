// atomic_file.cpp -- temporary + fsync + rename replacement of files.
//
// Needs POSIX (open, fsync, rename, link, nftw, kill) and the log.
// Promises: the target is replaced by rename only, after the new bytes are
// on disk; a failure at any stage removes the temporary and logs "Can't
// write ..."; a temporary name is unique within the machine (pid + counter)
// and is swept only once its process is gone.
#include "data/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "base/xmalloc.h"
#include "platform/log.h"

static constexpr size_t atomic_copy_block = 65536;   // bytes per read in a backup copy
static constexpr int atomic_walk_fds = 16;           // descriptors nftw may hold

static unsigned atomic_counter;     // temporaries made by this process
static int atomic_failure_due;      // countdown of the injected write failure; 0 = none

void atomic_fail_write_at(int n) { atomic_failure_due = n > 0 ? n : 0; }

// Opens an existing device or pipe itself: nothing can be renamed over it.
static atomic_file* open_direct(atomic_file* f)
{
    f->direct = true;
    f->temp[0] = 0;
    int fd = open(f->target, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);   // non-blocking only for opening a pipe
    f->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f->file) {
        int saved = errno;
        log_printf("Can't write '%.450s': %s\n", f->target, strerror(saved));
        if (fd >= 0)
            close(fd);
        free(f);
        errno = saved;
        return nullptr;
    }
    return f;
}

atomic_file* atomic_open(const char* target)
{
    auto* f = static_cast<atomic_file*>(xcalloc(1, sizeof(atomic_file)));
    int len = snprintf(f->temp, sizeof f->temp, "%s.%ld.%u%s", target, static_cast<long>(getpid()),
                       atomic_counter++, atomic_temp_suffix);
    if (!text_copy(f->target, sizeof f->target, target) || len < 0 || static_cast<size_t>(len) >= sizeof f->temp) {
        log_printf("Can't write '%.450s': the name is too long\n", target);
        free(f);
        errno = ENAMETOOLONG;
        return nullptr;
    }
    struct stat st;
    bool exists = stat(target, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        log_printf("Can't write '%.450s': it is a folder\n", target);
        free(f);
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode))
        return open_direct(f);
    int fd = open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    f->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f->file) {
        int saved = errno;
        char dir[path_max];
        if (saved == ENOENT && !atomic_parent_exists(target, dir, sizeof dir))
            log_printf("Can't write '%.450s': there is no folder '%.450s'\n", target, dir);
        else
            log_printf("Can't write '%.450s': %s\n", target, strerror(saved));
        if (fd >= 0) {
            close(fd);
            unlink(f->temp);
        }
        free(f);
        errno = saved;
        return nullptr;
    }
    return f;
}

bool atomic_note_write(atomic_file* f, bool ok)
{
    int saved = errno;
    if (atomic_failure_due > 0 && --atomic_failure_due == 0) {
        ok = false;
        saved = ENOSPC;   // as a full disk would say
    }
    if (!ok && !f->failed) {
        f->failed = true;
        f->error = saved ? saved : EIO;
    }
    return ok;
}

void atomic_abandon(atomic_file* f)
{
    if (!f)
        return;
    if (f->file)
        fclose(f->file);
    f->file = nullptr;
    if (!f->direct)
        unlink(f->temp);
    free(f);
}

// Syncs the directory holding path, so the rename itself survives a crash.
static bool sync_parent(const char* path)
{
    char dir[path_max];
    if (!text_copy(dir, sizeof dir, path))
        return false;
    char* slash = strrchr(dir, '/');
    if (!slash)
        text_copy(dir, sizeof dir, ".");
    else
        slash[slash == dir ? 1 : 0] = '\0';
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;   // some file systems can't sync a directory
    close(fd);
    return ok;
}

bool atomic_commit(atomic_file* f)
{
    if (!f)
        return false;
    // 1. the bytes, 2. to disk, 3. close, 4. rename, 5. the directory entry.
    // A device or pipe written in place stops after 3.
    const char* stage = f->error ? strerror(f->error) : "write failed";
    bool ok = !f->failed && !ferror(f->file);
    if (ok && !(ok = fflush(f->file) == 0))
        stage = strerror(errno);
    if (ok && !(ok = fsync(fileno(f->file)) == 0 || (f->direct && (errno == EINVAL || errno == EROFS))))
        stage = strerror(errno);
    int closed = fclose(f->file);
    f->file = nullptr;
    if (ok && !(ok = closed == 0))
        stage = strerror(errno);
    if (f->direct) {
        if (!ok)
            log_printf("Can't write '%.450s': %s\n", f->target, stage);
        free(f);
        return ok;
    }
    if (ok && !(ok = rename(f->temp, f->target) == 0))
        stage = strerror(errno);
    if (ok && !sync_parent(f->target))
        log_printf("Can't sync the folder of '%.450s'\n", f->target);
    if (!ok) {
        log_printf("Can't write '%.450s': %s; the old file is kept\n", f->target, stage);
        unlink(f->temp);
    }
    free(f);
    return ok;
}

// Copies from into a fresh temporary beside name, then links it to name
// (failing with EEXIST when name is taken).  Sets errno on failure.
static bool copy_then_link(int from, const char* name)
{
    if (lseek(from, 0, SEEK_SET) != 0)
        return false;
    atomic_file* f = atomic_open(name);
    if (!f)
        return false;
    char* block = static_cast<char*>(xmalloc(atomic_copy_block));
    bool ok = true;
    ssize_t got;
    while (ok && (got = read(from, block, atomic_copy_block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        ok = got > 0 && atomic_note_write(f, fwrite(block, 1, size_t(got), f->file) == size_t(got));
    }
    free(block);
    ok = ok && fflush(f->file) == 0 && fsync(fileno(f->file)) == 0;
    ok = ok && link(f->temp, name) == 0;
    int saved = errno;
    atomic_abandon(f);   // the temporary name goes; the link stays
    errno = saved;
    return ok;
}

bool atomic_backup(const char* target, int max_number)
{
    int in = open(target, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT;
    struct stat st;
    bool ok = false;
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
        for (int n = 1; n <= max_number; n++) {
            char name[path_max];
            int len = snprintf(name, sizeof name, "%s.~%d~", target, n);
            if (len < 0 || static_cast<size_t>(len) >= sizeof name)
                break;
            // link() takes the first free name atomically, as O_EXCL would.
            bool made = link(target, name) == 0;
            if (!made && errno != EEXIST)
                made = copy_then_link(in, name);
            if (made) {
                sync_parent(name);
                ok = true;
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
    close(in);
    if (!ok)
        log_printf("Can't back up '%.450s'\n", target);
    return ok;
}

bool atomic_backup_replace(const char* target)
{
    int in = open(target, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT;
    struct stat st;
    bool ok = false;
    char name[path_max], temp[path_max];
    int len = snprintf(name, sizeof name, "%s.~1~", target);
    int tlen = snprintf(temp, sizeof temp, "%s.~1~.%ld.%u%s", target, static_cast<long>(getpid()),
                        atomic_counter++, atomic_temp_suffix);
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode) && len > 0 && size_t(len) < sizeof name && tlen > 0 &&
        size_t(tlen) < sizeof temp) {
        // A link (or a synced copy) under a temporary name, renamed over
        // the old backup: the backup is always one whole earlier file.
        bool made = link(target, temp) == 0 || copy_then_link(in, temp);
        ok = made && rename(temp, name) == 0;
        if (ok)
            sync_parent(name);
        else if (made)
            unlink(temp);
    }
    close(in);
    if (!ok)
        log_printf("Can't back up '%.450s'\n", target);
    return ok;
}

static int stale_removed;   // files removed by the walk in progress

// True when name has the form of a temporary, "<stem>.<pid>.<n>.vktmp",
// with a non-empty stem; *pid is then the process that made it.
static bool temporary_name(const char* name, long* pid)
{
    size_t n = strlen(name), suffix = strlen(atomic_temp_suffix);
    if (n <= suffix || strcmp(name + n - suffix, atomic_temp_suffix) != 0)
        return false;
    size_t end = n - suffix;
    long numbers[2] = {0, 0};   // the counter, then the pid
    for (long& number : numbers) {
        size_t digits = 0;
        while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9' && digits < 10) {
            end--;
            digits++;
        }
        if (digits == 0 || end < 2 || name[end - 1] != '.' || name[end - 2] == '/')
            return false;
        number = strtol(name + end, nullptr, 10);
        end--;   // the dot
    }
    *pid = numbers[1];
    return true;
}

// True when the process that made a temporary has ended, so nothing will
// finish it.
static bool maker_gone(long pid)
{
    if (pid <= 0 || pid == static_cast<long>(getpid()))
        return false;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

static void remove_if_stale(const char* path, const char* name)
{
    long pid = 0;
    if (temporary_name(name, &pid) && maker_gone(pid) && unlink(path) == 0) {
        log_printf("Removed the unfinished file '%.450s'\n", path);
        stale_removed++;
    }
}

static int visit(const char* path, const struct stat* st, int kind, struct FTW* at)
{
    if (kind == FTW_F && S_ISREG(st->st_mode))
        remove_if_stale(path, path + at->base);
    return 0;
}

int atomic_remove_stale(const char* dir)
{
    if (!dir)
        return 0;
    stale_removed = 0;
    nftw(dir, visit, atomic_walk_fds, FTW_PHYS);
    return stale_removed;
}

int atomic_remove_stale_beside(const char* path)
{
    char dir[path_max];
    if (!path || !text_copy(dir, sizeof dir, path))
        return 0;
    char* slash = strrchr(dir, '/');
    if (!slash)
        text_copy(dir, sizeof dir, ".");
    else
        slash[slash == dir ? 1 : 0] = '\0';
    DIR* d = opendir(dir);
    if (!d)
        return 0;
    stale_removed = 0;
    while (const dirent* e = readdir(d)) {
        char full[path_max];
        struct stat st;
        if (snprintf(full, sizeof full, "%s/%s", dir, e->d_name) < static_cast<int>(sizeof full) &&
            lstat(full, &st) == 0 && S_ISREG(st.st_mode))
            remove_if_stale(full, e->d_name);
    }
    closedir(d);
    return stale_removed;
}

bool atomic_parent_exists(const char* path, char* dir, size_t size)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return true;   // the current directory
    size_t n = size_t(slash - path);
    if (n == 0)
        n = 1;   // "/name": the root
    snprintf(dir, size, "%.*s", static_cast<int>(n), path);
    struct stat st;
    return n < size && stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}
