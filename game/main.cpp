// The process entry: the arguments are joined with single blanks into the one command-line text
// that the engine splits itself.
#include <string>

#include "engine/platform/EngineMain.h"

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return KEngine::EngineWinMain(nullptr, nullptr, commandLine.data(), 0);
}
