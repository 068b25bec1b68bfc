// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Preloaded into a process to make one of its file system calls fail, or to kill it there.
// The calls are counted from kolkomet_fault_arm() to kolkomet_fault_disarm():
//   KOLKOMET_FAULT_TRACE=FILE  writes the name of every counted call to FILE, a line each;
//   KOLKOMET_FAULT_AT=N        the Nth counted call fails with KOLKOMET_FAULT_ERRNO, or, with
//   KOLKOMET_FAULT_KILL=1,     the process is killed with SIGKILL just before making it.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool g_armed = false;
long g_count = 0;
long g_failAt = 0;
int g_errno = EIO;
bool g_kill = false;
int g_trace = -1;

long Number(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : fallback;
}

// Counts a call and says whether it is the one to fail.
bool Fails(const char* name)
{
    if (!g_armed) {
        return false;
    }
    ++g_count;
    if (g_trace >= 0) {
        ::syscall(SYS_write, g_trace, name, std::strlen(name));
        ::syscall(SYS_write, g_trace, "\n", 1);
    }
    if (g_count != g_failAt) {
        return false;
    }
    if (g_kill) {
        ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
    }
    errno = g_errno;
    return true;
}

template <typename Function>
Function* Real(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

#define FORWARD(name, result, parameters, arguments)                                               \
    extern "C" result name parameters                                                              \
    {                                                                                              \
        if (Fails(#name)) {                                                                        \
            return -1;                                                                             \
        }                                                                                          \
        static auto* real = Real<result parameters>(#name);                                        \
        return real arguments;                                                                     \
    }

extern "C" void kolkomet_fault_arm()
{
    g_failAt = Number("KOLKOMET_FAULT_AT", 0);
    g_errno = static_cast<int>(Number("KOLKOMET_FAULT_ERRNO", EIO));
    g_kill = Number("KOLKOMET_FAULT_KILL", 0) != 0;
    if (const char* trace = std::getenv("KOLKOMET_FAULT_TRACE")) {
        g_trace = static_cast<int>(::syscall(SYS_open, trace, O_WRONLY | O_CREAT | O_APPEND, 0600));
    }
    g_count = 0;
    g_armed = true;
}

extern "C" void kolkomet_fault_disarm()
{
    g_armed = false;
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (Fails("open")) {
        return -1;
    }
    static auto* real = Real<int(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" int close(int fd)
{
    static auto* real = Real<int(int)>("close");
    if (Fails("close")) {
        real(fd); // Linux closes the descriptor even when it reports an error
        errno = g_errno;
        return -1;
    }
    return real(fd);
}

FORWARD(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size))
FORWARD(pwrite, ssize_t, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
FORWARD(pread, ssize_t, (int fd, void* data, size_t size, off_t at), (fd, data, size, at))
FORWARD(fallocate, int, (int fd, int mode, off_t at, off_t size), (fd, mode, at, size))
FORWARD(fsync, int, (int fd), (fd))
FORWARD(fdatasync, int, (int fd), (fd))
FORWARD(ftruncate, int, (int fd, off_t size), (fd, size))
FORWARD(fchown, int, (int fd, uid_t uid, gid_t gid), (fd, uid, gid))
FORWARD(fchmod, int, (int fd, mode_t mode), (fd, mode))
// The function has the C library's name, which struct flock shares.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
FORWARD(flock, int, (int fd, int operation), (fd, operation))
#pragma GCC diagnostic pop
FORWARD(flistxattr, ssize_t, (int fd, char* list, size_t size), (fd, list, size))
FORWARD(fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t size),
        (fd, name, value, size))
FORWARD(fsetxattr, int, (int fd, const char* name, const void* value, size_t size, int flags),
        (fd, name, value, size, flags))
FORWARD(fremovexattr, int, (int fd, const char* name), (fd, name))
FORWARD(linkat, int, (int from, const char* old, int to, const char* name, int flags),
        (from, old, to, name, flags))
FORWARD(rename, int, (const char* from, const char* to), (from, to))
FORWARD(renameat2, int,
        (int fromFolder, const char* from, int toFolder, const char* to, unsigned flags),
        (fromFolder, from, toFolder, to, flags))
FORWARD(unlink, int, (const char* path), (path))
