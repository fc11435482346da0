/*
 * Formats printf-style messages into static buffers and appends them to the file whose path
 * SetLogFile stored. Log and LogStatus each have a buffer of their own and meet in WriteLogText.
 * The buffers are shared by all callers, so calls must not overlap.
 */
#include "engine/foundation/Log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/foundation/KString.h"
#include "engine/foundation/Status.h"

namespace KEngine {

namespace {

KString g_logPath;
char g_logBuffer[kLogBufferSize];
char g_statusBuffer[kLogBufferSize];

void WriteLogText(const char* text)
{
    if (g_logPath.IsEmpty()) {
        SetStatus(kStatusFailure);
        return;
    }
    // Binary mode leaves line ends alone, so the loop below is the one place that turns "\n" into
    // CR LF.
    FILE* file = fopen(g_logPath.CStr(), "ab");
    if (!file) return;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') fputc('\r', file);
        fputc(*p, file);
    }
    fclose(file);
}

}  // namespace

void SetLogFile(const char* path)
{
    g_logPath = path;
    if (!g_logPath.IsEmpty()) remove(g_logPath.CStr());
}

const KString& GetLogFile() { return g_logPath; }

void Log(const char* format, ...)
{
    if (!format || !*format) return;
    va_list args;
    va_start(args, format);
    vsnprintf(g_logBuffer, sizeof g_logBuffer, format, args);
    va_end(args);
    WriteLogText(g_logBuffer);
}

bool LogStatus(int code, const char* format, ...)
{
    SetStatus(code);
    if (format && *format) {
        va_list args;
        va_start(args, format);
        vsnprintf(g_statusBuffer, sizeof g_statusBuffer, format, args);
        va_end(args);
        WriteLogText(g_statusBuffer);
    }
    // Follows code, not the stored status, which WriteLogText may have replaced.
    return code == kStatusSuccess;
}

}  // namespace KEngine
