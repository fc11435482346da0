/*
 * Reads and writes a block of memory through one shared position, which stays between 0 and size.
 * Only a growable buffer gets larger, and only in Write, which WriteText also ends in. Opening
 * does not rewind or empty the stream, so reading back what was written takes a Seek first.
 */
#include "engine/foundation/KMemoryStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/Status.h"

namespace KEngine {

KMemoryStream::KMemoryStream(void* bytes, int length)
    : fixed(true), capacity(length > 0 ? length : 0), size(capacity), buffer(static_cast<char*>(bytes))
{
    // Without bytes the stream is empty, whatever length was given.
    if (!buffer) capacity = size = 0;
}

KMemoryStream::~KMemoryStream()
{
    if (!fixed) free(buffer);
}

bool KMemoryStream::OpenWrite(int mode)
{
    if (growStep == 0) growStep = kDefaultGrowStep;
    // Without kAppend the position stays where it is and the existing bytes remain.
    if (mode & kAppend) position = size;
    textIndenter.Start((mode & kIndentText) != 0);
    SetStatus(kStatusSuccess);
    return true;
}

bool KMemoryStream::OpenRead()
{
    if (growStep == 0) growStep = kDefaultGrowStep;
    SetStatus(kStatusSuccess);
    return true;
}

int KMemoryStream::Read(void* target, int count)
{
    if (!target || count <= 0 || position >= size) return 0;
    // Comparing the bytes left with count avoids adding count to the position, which could
    // overflow.
    int take = size - position < count ? size - position : count;
    memcpy(target, buffer + position, take);
    position += take;
    return take;
}

int KMemoryStream::ReadText(char* target, int count)
{
    if (!target) return 0;
    int stored = 0;
    while (stored < count && position < size) {
        char c = buffer[position++];
        // Only a CR LF pair is folded; a lone CR is passed on unchanged.
        if (c == '\r' && position < size && buffer[position] == '\n') {
            c = '\n';
            ++position;
        }
        target[stored++] = c;
    }
    target[count > 0 ? stored : 0] = 0;
    return stored;
}

void KMemoryStream::Write(const void* data, int count)
{
    if (!data || count <= 0) return;
    int64_t end = int64_t(position) + count;
    if (end > INT_MAX) return;
    if (fixed) {
        // A write that does not fit a fixed buffer is dropped whole, not cut.
        if (end > size) return;
    } else if (end > capacity) {
        // A write before any open still grows: the step falls back to its default. Growing by at
        // least half the capacity keeps a long run of small writes linear (one step at a time
        // copied the whole buffer every kilobyte).
        int64_t step = growStep > 0 ? growStep : kDefaultGrowStep;
        int64_t wanted = std::max<int64_t>(end, int64_t(capacity) + capacity / 2);
        // The increase is rounded up to whole steps: capacity 4096 and end 4100 want 6144, which
        // is two steps of 1024 more.
        int64_t grown = capacity + (wanted - capacity + step - 1) / step * step;
        if (grown > INT_MAX) grown = end;
        char* bigger = static_cast<char*>(realloc(buffer, size_t(grown)));
        // A failed realloc leaves the old block valid, so contents, size and position are
        // unchanged.
        if (!bigger) {
            SetStatus(kStatusNoObject);
            return;
        }
        buffer = bigger;
        capacity = static_cast<int>(grown);
    }
    memcpy(buffer + position, data, count);
    position = static_cast<int>(end);
    if (position > size) size = position;
}

void KMemoryStream::WriteText(const char* text, int count)
{
    if (!text) return;
    if (count == 0) count = static_cast<int>(strlen(text));
    std::string converted;
    textIndenter.Convert(text, count, converted);
    Write(converted.data(), static_cast<int>(converted.size()));
}

bool KMemoryStream::Seek(int target)
{
    // The position just behind the last byte is allowed, so writing can continue there without
    // leaving a gap.
    if (target < 0 || target > size) {
        SetStatus(kStatusFailure);
        return false;
    }
    position = target;
    SetStatus(kStatusSuccess);
    return true;
}

}  // namespace KEngine
