/*
 * Redirects the log to a file in the capture's own temporary folder, and reads that file afresh on
 * each request.
 */
#include "tests/support/LogCapture.h"

#include "engine/foundation/Log.h"

namespace KTest {

LogCapture::LogCapture() { KEngine::SetLogFile(folder.File("test.log").c_str()); }

LogCapture::~LogCapture() { KEngine::SetLogFile(""); }

std::string LogCapture::Raw() const { return TempDir::Read(folder.File("test.log")); }

std::string LogCapture::Text() const
{
    std::string raw = Raw();
    std::string text;
    // Only a CR directly before an LF is dropped: "a\rb\r\n" becomes "a\rb\n".
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return text;
}

}  // namespace KTest
