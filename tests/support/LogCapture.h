// Points the engine's log at a file of a temporary folder for one test and reads it back.
#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace KTest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The log's bytes, line ends as written (CR LF).
    std::string Raw() const;
    // The same with CR LF read back as "\n", to compare with the messages as the code logs them.
    std::string Text() const;

private:
    TempDir folder;
};

}  // namespace KTest
