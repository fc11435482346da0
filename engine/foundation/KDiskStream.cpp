/*
 * Opens files as streams that are read through one buffer and written straight to the descriptor.
 * position is where the caller stands and systemPosition where the descriptor stands, with -1 for
 * unknown. A seek while reading changes only position; the next read from the file calls lseek if
 * the two differ.
 */
#include "engine/foundation/KDiskStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/foundation/SystemPath.h"

namespace KEngine {

// Returns null for an unknown mode, an empty path or a file that cannot be opened. Otherwise the
// new stream owns the descriptor and closes it when destroyed.
KDiskStream* OpenDiskStream(int mode, const char* path)
{
    int flags = O_RDONLY;
    if (mode == KDiskStream::kWrite) flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode == KDiskStream::kAppendWrite) flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (mode != KDiskStream::kRead) return nullptr;
    if (!path || !*path) return nullptr;

    std::string systemPath = ResolveSystemPath(path);
    struct stat info;
    int descriptor = OpenRegularFile(systemPath, flags, info);
    if (descriptor < 0) return nullptr;
    // Sizes and positions are ints, so a larger file is refused. No stream owns the descriptor
    // yet, so it is closed here.
    if (info.st_size > INT_MAX) {
        close(descriptor);
        return nullptr;
    }
    return new KDiskStream(descriptor, static_cast<int>(info.st_size), mode);
}

KDiskStream::KDiskStream(int descriptor, int size, int mode)
    : descriptor(descriptor), size(size), mode(mode)
{
    if (mode == kAppendWrite) position = systemPosition = size;
}

KDiskStream::~KDiskStream() { close(descriptor); }

// Loads the buffer from position on. At the end of the file it still returns true, with bufferFill
// 0, and Read stops on that. A failure sets systemPosition to -1, which no position equals, so the
// next try seeks again.
bool KDiskStream::Fill()
{
    if (!buffer) buffer.reset(new char[kBufferSize]);
    if (systemPosition != position && lseek(descriptor, position, SEEK_SET) != position) {
        systemPosition = -1;
        return false;
    }
    ssize_t got;
    do got = ::read(descriptor, buffer.get(), kBufferSize);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        systemPosition = -1;
        return false;
    }
    bufferStart = position;
    bufferFill = static_cast<int>(got);
    systemPosition = position + bufferFill;
    return true;
}

int KDiskStream::Read(void* target, int count)
{
    if (mode != kRead || !target || count < 0) return -1;
    char* out = static_cast<char*>(target);
    int done = 0;
    while (done < count) {
        // After a seek the position may lie outside the buffer, on either side. With bufferStart
        // 4096, bufferFill 4096 and position 5000 the offset is 904, and up to 3192 bytes come
        // from memory.
        int offset = position - bufferStart;
        if (offset >= 0 && offset < bufferFill) {
            int take = bufferFill - offset;
            if (take > count - done) take = count - done;
            memcpy(out + done, buffer.get() + offset, take);
            done += take;
            position += take;
            continue;
        }
        if (count - done >= kBufferSize) {
            // Large reads skip the buffer.
            if (systemPosition != position && lseek(descriptor, position, SEEK_SET) != position) {
                systemPosition = -1;
                return done ? done : -1;
            }
            ssize_t got = ::read(descriptor, out + done, count - done);
            if (got < 0 && errno == EINTR) continue;
            // Bytes already delivered win over an error: -1 is returned only when nothing was
            // read. End of file returns what there is, possibly 0.
            if (got <= 0) {
                systemPosition = got < 0 ? -1 : position;
                return got < 0 && !done ? -1 : done;
            }
            done += static_cast<int>(got);
            position += static_cast<int>(got);
            systemPosition = position;
            continue;
        }
        if (!Fill()) return done ? done : -1;
        if (bufferFill == 0) break;
    }
    return done;
}

int KDiskStream::Write(const void* source, int count)
{
    if (mode == kRead || !source || count < 0) return -1;
    const char* in = static_cast<const char*>(source);
    // Append mode needs no seek, since O_APPEND puts each write at the end of the file.
    if (mode == kWrite && systemPosition != position) {
        if (lseek(descriptor, position, SEEK_SET) != position) return -1;
        systemPosition = position;
    }
    int done = 0;
    // One write call may take only part of the data, so the rest is offered again. A failure
    // midway returns the bytes that got through, and position moves by just those.
    while (done < count) {
        ssize_t put = ::write(descriptor, in + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<int>(put);
    }
    position += done;
    systemPosition = position;
    return done || count == 0 ? done : -1;
}

int KDiskStream::Seek(int target)
{
    if (target < 0) return -1;
    // Reads move lazily: the descriptor follows at the next refill.
    if (mode == kRead) {
        position = target;
        return position;
    }
    if (lseek(descriptor, target, SEEK_SET) != target) return -1;
    position = systemPosition = target;
    return position;
}

}  // namespace KEngine
