/*
 * Runs a shell line through a pipe, gathers what it prints and turns its wait status into an exit
 * code.
 */
#include "tests/support/ToolRun.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/support/TempDir.h"

namespace KTest {

namespace {

ToolRun Run(const std::string& shellLine)
{
    ToolRun run{-1, ""};
    FILE* pipe = popen(shellLine.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Read to the end before pclose, or a tool with much output could block on a full pipe.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

ToolRun RunTool(const std::string& command) { return Run(std::string(KARVEX_BIN_DIR) + "/" + command + " 2>&1"); }

ToolRun RunToolIn(const std::string& folder, const std::string& command, std::string& errors)
{
    const std::string errorFile = folder + "/tool-errors.txt";
    // The error path is resolved after the cd, so folder must be absolute.
    ToolRun run = Run("cd '" + folder + "' && " + KARVEX_BIN_DIR + "/" + command + " 2> '" + errorFile + "'");
    errors = TempDir::Read(errorFile);
    return run;
}

}  // namespace KTest
