// The engine's log for a command-line tool. The engine reopens its log file by path for every
// message, so the log goes to a temporary file without a name in any folder (nothing is left
// behind when the tool is killed), reached through /proc/self/fd, and is copied to a stream
// when the tool ends.
#pragma once

#include <cstdio>

namespace KTools {

class ToolLog {
public:
    // plainLineEnds: the "\r" the log writes before each "\n" is dropped from the copy.
    ToolLog(FILE* destination, bool plainLineEnds);
    ~ToolLog();
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

private:
    FILE* destination;
    bool plainLineEnds;
    int descriptor = -1;
};

}  // namespace KTools
