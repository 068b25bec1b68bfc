// SPDX-FileCopyrightText: Kolkomet developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The floor of the tool's job on a post in the program's format: no more than the work that no
// way of doing the job can leave out. It reads the post file once, into memory that nothing
// fills first; decodes it (UTF-16 little-endian after FF FE is the code units as they lie);
// encodes a reply of the given size out of the post's code units into one buffer, as quoting
// puts them there; and writes FF FE and the reply with one write to a new file. Big buffers
// come from the kernel on huge pages, as the tool's do. It links nothing of the program's.
//
// Usage: kolkomet-job-floor POST REPLY BYTES

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A buffer of size bytes that the kernel gives, on huge pages where it has them.
char* Buffer(std::size_t size)
{
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    const std::size_t length = (size + 2 * HugePage) / HugePage * HugePage;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        std::exit(1);
    }
    auto* aligned = reinterpret_cast<char*>(
        (reinterpret_cast<std::uintptr_t>(base) + HugePage - 1) / HugePage * HugePage);
    ::madvise(aligned, (size + HugePage - 1) / HugePage * HugePage, MADV_HUGEPAGE);
    return aligned;
}

bool ReadAll(int fd, char* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info
    {};
    if (in < 0 || ::fstat(in, &info) != 0 || info.st_size < 4) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    char* post = Buffer(size);
    if (!ReadAll(in, post, size) || ::close(in) != 0 || std::memcmp(post, "\xFF\xFE", 2) != 0) {
        return 1;
    }
    // The code units after FF FE, where they were read.
    const char* units = post + 2;
    const std::size_t unitBytes = (size - 2) / 2 * 2;
    // FF FE, then the reply's units taken from the post's, a post's length at a time.
    const std::size_t replyBytes = std::stoull(argv[3]);
    char* reply = Buffer(replyBytes);
    std::memcpy(reply, "\xFF\xFE", 2);
    for (std::size_t at = 2; at < replyBytes;) {
        const std::size_t part = std::min(unitBytes, replyBytes - at);
        std::memcpy(reply + at, units, part);
        at += part;
    }
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return out >= 0 && WriteAll(out, reply, replyBytes) && ::close(out) == 0 ? 0 : 1;
}
