#include "tests/support/ToolRun.h"

#include <sys/wait.h>

#include <cstdio>

namespace KTest {

ToolRun RunTool(const std::string& command)
{
    ToolRun run{-1, ""};
    FILE* pipe = popen((std::string(KARVEX_BIN_DIR) + "/" + command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace KTest
