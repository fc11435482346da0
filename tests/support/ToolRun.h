// A tool of the build run as a user runs it, from the build's bin folder.
#pragma once

#include <string>

namespace KTest {

struct ToolRun {
    int exitCode;     // -1 when the tool did not exit by itself (a signal)
    std::string out;  // standard output and standard error together
};

// command: the tool's name and its arguments, as a shell reads them.
ToolRun RunTool(const std::string& command);
// The same from the working folder, with standard error kept apart in errors.
ToolRun RunToolIn(const std::string& folder, const std::string& command, std::string& errors);

}  // namespace KTest
