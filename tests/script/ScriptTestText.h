// Object text in and out of memory streams for the tests of variables and classes.
#pragma once

#include <string>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/script/KClass.h"

namespace KEngine::Script::Testing {

inline std::string WithoutCarriageReturns(const char* bytes, int size)
{
    std::string text;
    for (int i = 0; i < size; ++i)
        if (bytes[i] != '\r') text += bytes[i];
    return text;
}

// A lexer over its own copy of a text.
class TextReader {
public:
    explicit TextReader(const std::string& text)
    {
        stream.OpenWrite(0);
        stream.Write(text.data(), int(text.size()));
        stream.Seek(0);
        lexer.Attach(&stream);
    }
    KLexer& Lexer() { return lexer; }

    // Reads "name ..." as the object text reader does: the name, then the variable's assignment.
    bool ReadAssignment(const KClass* scriptClass, ScriptAddress data)
    {
        KString name;
        lexer.ReadToken(name);
        return KClass::ReadVariable(scriptClass, name.CStr(), data, lexer);
    }

private:
    KMemoryStream stream;
    KLexer lexer;
};

class TextWriter {
public:
    TextWriter() { stream.OpenWrite(0); }
    KStream& Stream() { return stream; }
    std::string Text() const { return WithoutCarriageReturns(stream.Data(), stream.GetSize()); }

private:
    KMemoryStream stream;
};

}  // namespace KEngine::Script::Testing
