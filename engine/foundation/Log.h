// The log: one text file, opened, appended to and closed for every message, so it is complete up
// to the last message even when the process dies. "\n" is written as CR LF.
#pragma once

namespace KEngine {

class KString;

constexpr int kLogBufferSize = 4096;

// Stores the path and deletes the old file.
void SetLogFile(const char* path);
const KString& GetLogFile();

// Formatted into a 4096-byte buffer; longer messages are cut. Without a log file the status
// becomes 1 and the message is lost.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the status code, logs, and returns true exactly when code is 0.
bool LogStatus(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace KEngine
