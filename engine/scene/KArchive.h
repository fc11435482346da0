// KArchive: reader and writer of the object text format shared by prefabs, levels, materials and
// "Config.cfg".
//
//     file   = object*
//     object = header name "{" member* "}"
//     header = ClassName | "prefab" "(" "PrefabName" ")"
//     member = object | variable assignment ("name = value;", "name[n] = { ... }")
//
// A member name is tried as the word "prefab", then as a class name that creates an object, then
// as a variable of the object being read. A member that fails is skipped by its shape (an
// assignment, or a reference with its name and block), so no part of it lands on another object.
// Nesting, prefab base chains included, is capped at KObject::kMaxDepth levels by one counter
// shared by every reader; deeper text is skipped.
#pragma once

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/KObject.h"

namespace KEngine {

class KStream;

class KArchive {
public:
    KArchive() = default;
    virtual ~KArchive();
    KArchive(const KArchive&) = delete;
    KArchive& operator=(const KArchive&) = delete;

    // Reads from the stream's position on; false when the lexer cannot take the text (status 2).
    bool OpenRead(KStream* stream);
    // Writes through the stream's text writer; the stream must be open for writing.
    bool OpenWrite(KStream* stream);
    // Frees the lexer's text, status 0; the stream stays open for its owner.
    void Close();
    bool IsReading() const { return reading; }
    bool IsWriting() const { return writing; }
    // Reading creates objects of this script class only (the class itself, not one derived from
    // it): any other object header, prefab reference or nested object is skipped by its shape,
    // unread and logged. Null, the default, creates whatever the text names.
    void SetClassFilter(const char* className) { classFilter = className; }

    // [SECTION] Reading

    // The next object of the text with its body and children. Null at the end of the text, when
    // the archive is not reading, or when the header names nothing that can be created (logged,
    // and the object's text is skipped): the caller goes on with the next object.
    KUnknownPtr<KObject> ReadObject();
    // After the word "prefab": "(", the prefab's name, ")"; an unnamed clone of that prefab.
    // Null when a parenthesis is missing or the prefab is not found.
    KUnknownPtr<KObject> ReadPrefabReference();
    // The name and body into an existing object. False when the archive is not reading or the
    // name is not followed by "{" (nothing more is read); true otherwise.
    bool ReadBody(KObject* object);

    // [SECTION] Writing

    // The header ('ClassName "name"' or 'prefab("Prefab") "name"'), then unless headerOnly the
    // variables (only those that differ from the source prefab's) and the children not in that
    // prefab, each as a header with an empty body. Nothing for a null or destroyed object or one
    // without a script class.
    void WriteObject(KObject* object, bool headerOnly);

    KCommentLexer& Lexer() { return lexer; }
    KStream* Stream() const { return stream; }

private:
    // One member after its first token; false when it fails (the caller skips it).
    bool ReadMember(KObject* object, const KString& token, KLexer::TokenKind kind);
    // Skips one member by its shape, from after its first token; never past the body's "}".
    void SkipMember(KLexer::TokenKind firstKind, const KString& firstToken);
    void SkipBracketed(const char* close);
    void SkipBlock();
    void SkipAssignedValue();
    // The next token without taking it.
    KLexer::TokenKind Peek(KString& token);
    bool PeekIs(const char* punctuation);
    void WriteText(const char* text);
    // True, logged, when the filter keeps the object that token starts from being read; a nested
    // object always.
    bool Filtered(KLexer::TokenKind kind, const KString& token, bool nested);

    bool reading = false;
    bool writing = false;
    KStream* stream = nullptr;
    KCommentLexer lexer;
    const char* classFilter = nullptr;  // not owned: constant text
};

}  // namespace KEngine
