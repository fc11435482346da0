/*
 * Turns object text into live objects and back. ReadObject creates an object from its header, and
 * ReadBody takes the name and loops over the members, where ReadMember recurses for nested objects
 * and leaves variables to the object's own Read. A step may fail after taking several tokens, so
 * the callers mark the lexer just past the first token, rewind there and let SkipMember pass over
 * the text by its punctuation. An archive must be opened first and either reads or writes, not
 * both.
 */
#include "engine/scene/KArchive.h"

#include "engine/foundation/KStream.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KClass.h"

namespace KEngine {

namespace {

// Objects being read right now, across every archive: prefabs parsed on demand read from their
// own archives inside another read.
int g_readDepth = 0;
bool g_tooDeepLogged = false;

// Holds one nesting level for a scope, so each early return gives it back. A copy would release
// the same level twice, hence no copying.
class ReadLevel {
public:
    ReadLevel() { ++g_readDepth; }
    ~ReadLevel()
    {
        if (--g_readDepth == 0) g_tooDeepLogged = false;
    }
    ReadLevel(const ReadLevel&) = delete;
    ReadLevel& operator=(const ReadLevel&) = delete;
};

// True, logged once per outermost read, when one more level would pass the cap.
bool TooDeep()
{
    // Callers test this before they open a ReadLevel, so the counter stops at the cap.
    if (g_readDepth < KObject::kMaxDepth) return false;
    if (!g_tooDeepLogged) {
        g_tooDeepLogged = true;
        Log("KArchive::ReadObject(): objects nested deeper than %i levels skipped.\n", KObject::kMaxDepth);
    }
    return true;
}

bool IsPunctuation(KLexer::TokenKind kind, const KString& token, const char* text)
{
    return kind == KLexer::kTokenOperator && token.Equals(text);
}

bool IsPrefabWord(KLexer::TokenKind kind, const KString& token)
{
    return kind == KLexer::kTokenIdentifier && token.Equals("prefab");
}

bool IsName(KLexer::TokenKind kind) { return kind == KLexer::kTokenString || kind == KLexer::kTokenIdentifier; }

}  // namespace

KArchive::~KArchive() { Close(); }

bool KArchive::OpenRead(KStream* source)
{
    // Reopening drops the earlier stream first; if the attach then fails, the archive is left
    // closed.
    Close();
    if (!source || !lexer.Attach(source)) return false;
    stream = source;
    reading = true;
    return true;
}

bool KArchive::OpenWrite(KStream* target)
{
    Close();
    if (!target) return false;
    stream = target;
    writing = true;
    return true;
}

void KArchive::Close()
{
    // Closing an archive that is not open leaves the status alone, so the destructor does not
    // overwrite the one set by a failed open.
    if (!reading && !writing) return;
    lexer.Detach();
    SetStatus(kStatusSuccess);
    reading = writing = false;
    stream = nullptr;
}

// [SECTION] Reading

KUnknownPtr<KObject> KArchive::ReadObject()
{
    if (!reading) return {};
    KString token;
    KLexer::TokenKind kind = lexer.ReadToken(token);
    if (kind == KLexer::kTokenEnd) return {};
    KLexer::Mark afterHeaderWord = lexer.GetMark();
    KUnknownPtr<KObject> object;
    if (!Filtered(kind, token, false) && !TooDeep()) {
        ReadLevel level;
        if (IsPrefabWord(kind, token)) {
            object = ReadPrefabReference();
        } else {
            object = KObject::FromManaged(Script::CreateNativeObjectByName(token.CStr()));
            if (!object) Log("KArchive::ReadObject(): can not create object of class '%s'.\n", token.CStr());
        }
        if (object) {
            ReadBody(object.Get());
            return object;
        }
    }
    // A broken prefab reference may have used up some tokens. Going back to just after the header
    // word lets SkipMember see the whole shape.
    lexer.Rewind(afterHeaderWord);
    SkipMember(kind, token);
    return {};
}

KUnknownPtr<KObject> KArchive::ReadPrefabReference()
{
    if (!reading) return {};
    KString token;
    if (lexer.ReadToken(token) != KLexer::kTokenOperator || !token.Equals("(")) return {};
    KString prefabName;
    lexer.ReadToken(prefabName);
    if (lexer.ReadToken(token) != KLexer::kTokenOperator || !token.Equals(")")) return {};
    KUnknownPtr<KObject> prefab = KObject::FindPrefab(prefabName);
    return prefab ? prefab->Clone(KString()) : prefab;
}

bool KArchive::ReadBody(KObject* object)
{
    if (!reading || !object) return false;
    KString token;
    lexer.ReadToken(token);
    // The name is set before the brace is checked, so an object without a body still gets it, and
    // ReadObject returns that object.
    object->SetName(token);
    if (!IsPunctuation(lexer.ReadToken(token), token, "{")) return false;
    for (;;) {
        KLexer::TokenKind kind = lexer.ReadToken(token);
        // Text that ends inside a body closes it, and the members read so far are kept.
        if (kind == KLexer::kTokenEnd || IsPunctuation(kind, token, "}")) return true;
        KLexer::Mark afterFirstToken = lexer.GetMark();
        if (!ReadMember(object, token, kind)) {
            lexer.Rewind(afterFirstToken);
            SkipMember(kind, token);
        }
    }
}

bool KArchive::ReadMember(KObject* object, const KString& token, KLexer::TokenKind kind)
{
    bool isPrefab = IsPrefabWord(kind, token);
    Script::KClass* childClass = isPrefab ? nullptr : Script::KClass::LookupClass(token);
    // A known class without a factory cannot be created, so its name is tried as a variable too.
    if (!isPrefab && !Script::FindClassFactory(childClass)) return object->Read(token, *this);
    // Variables were handled above, so a class filter blocks nested objects but not the
    // assignments of the object being read.
    if (Filtered(kind, token, true) || TooDeep()) return false;
    ReadLevel level;
    KUnknownPtr<KObject> child =
        isPrefab ? ReadPrefabReference() : KObject::FromManaged(Script::CreateNativeObject(childClass));
    // A failed reference can only be skipped, while a class name whose object was not created may
    // still be a variable of the parent.
    if (!child) return isPrefab ? false : object->Read(token, *this);
    // The body is read before attaching, so the parent's Attach sees a child that already has its
    // name and variables.
    ReadBody(child.Get());
    object->Attach(child.Get());  // a refused child goes with the reference
    return true;
}

bool KArchive::Filtered(KLexer::TokenKind kind, const KString& token, bool nested)
{
    if (!classFilter) return false;
    // Only a bare word can pass: the same class name in quotes is a string token and is filtered.
    if (!nested && kind == KLexer::kTokenIdentifier && token.Equals(classFilter)) return false;
    Log("KArchive::ReadObject(): object '%s' skipped, only '%s' objects are read here.\n", token.CStr(), classFilter);
    return true;
}

// [SECTION] Skipping a member by its shape

KLexer::TokenKind KArchive::Peek(KString& token)
{
    KLexer::Mark mark = lexer.GetMark();
    KLexer::TokenKind kind = lexer.ReadToken(token);
    lexer.Rewind(mark);
    return kind;
}

bool KArchive::PeekIs(const char* punctuation)
{
    KString token;
    // The token is passed by reference, so Peek has filled it by the time IsPunctuation looks,
    // whatever the order of the arguments.
    return IsPunctuation(Peek(token), token, punctuation);
}

// Tries the shapes in turn: subscript, assignment, reference, then name and block. In
// 'prefab("Spark") "left" { ... }' the first token is already taken, so the parentheses, the name
// and the block go in that order.
void KArchive::SkipMember(KLexer::TokenKind firstKind, const KString& firstToken)
{
    // A stray block is one member.
    if (IsPunctuation(firstKind, firstToken, "{")) {
        SkipBlock();
        return;
    }
    KString token;
    if (PeekIs("[")) {
        lexer.ReadToken(token);
        SkipBracketed("]");
    }
    if (PeekIs("=")) {
        lexer.ReadToken(token);
        if (PeekIs("{")) {
            lexer.ReadToken(token);
            SkipBlock();
        } else {
            SkipAssignedValue();
        }
        return;
    }
    bool reference = PeekIs("(");
    if (reference) {
        lexer.ReadToken(token);
        SkipBracketed(")");
    }
    // A name and its block; a name alone belongs to the next member unless a reference came first.
    KLexer::Mark beforeName = lexer.GetMark();
    if (IsName(lexer.ReadToken(token))) {
        if (PeekIs("{")) {
            lexer.ReadToken(token);
            SkipBlock();
            return;
        }
        if (reference) return;
    }
    // In 'Foo bar = 3;' with Foo unknown, bar is followed by "=" and not by a block, so it is put
    // back and read as the next member.
    lexer.Rewind(beforeName);
    if (reference && PeekIs("{")) {
        lexer.ReadToken(token);
        SkipBlock();
    }
}

void KArchive::SkipBracketed(const char* close)
{
    // Subscripts and references hold no braces or ";": at one of those the member is over.
    KString token;
    for (;;) {
        KLexer::Mark mark = lexer.GetMark();
        KLexer::TokenKind kind = lexer.ReadToken(token);
        if (kind == KLexer::kTokenEnd || IsPunctuation(kind, token, close)) return;
        if (IsPunctuation(kind, token, "{") || IsPunctuation(kind, token, "}") || IsPunctuation(kind, token, ";")) {
            // The token is put back so that a "}" still closes the enclosing body in ReadBody.
            lexer.Rewind(mark);
            return;
        }
    }
}

void KArchive::SkipBlock()
{
    KString token;
    // The caller has taken the opening brace, so the count starts at 1: "a { b } c }" runs 1, 2,
    // 1, 0.
    for (int depth = 1; depth > 0;) {
        KLexer::TokenKind kind = lexer.ReadToken(token);
        if (kind == KLexer::kTokenEnd) return;
        if (IsPunctuation(kind, token, "{")) ++depth;
        else if (IsPunctuation(kind, token, "}")) --depth;
    }
}

void KArchive::SkipAssignedValue()
{
    KString token;
    int parentheses = 0, braces = 0;
    for (;;) {
        KLexer::Mark mark = lexer.GetMark();
        KLexer::TokenKind kind = lexer.ReadToken(token);
        if (kind == KLexer::kTokenEnd) return;
        // Quoted text arrives as a string token, so a ";" or brace inside quotes does not count.
        if (kind != KLexer::kTokenOperator) continue;
        if (token.Equals("(")) {
            ++parentheses;
        } else if (token.Equals(")")) {
            // Stopping at zero keeps a stray ")" from hiding the closing ";" behind a negative
            // count.
            if (parentheses > 0) --parentheses;
        } else if (token.Equals("{")) {
            ++braces;
        } else if (token.Equals("}")) {
            if (braces == 0) {
                // With the ";" missing, the value ends here, and the brace goes back so that the
                // object's body still closes.
                lexer.Rewind(mark);  // the body's own "}"
                return;
            }
            --braces;
        } else if (token.Equals(";") && parentheses == 0 && braces == 0) {
            return;
        }
    }
}

// [SECTION] Writing

void KArchive::WriteText(const char* text) { stream->WriteText(text, 0); }

void KArchive::WriteObject(KObject* object, bool headerOnly)
{
    if (!writing || !object || !object->IsAlive() || !object->GetClass()) return;
    KUnknownPtr<KObject> prefab;
    // If the source prefab can no longer be found, the object is written under its class name,
    // with all its children.
    if (!object->GetSourcePrefab().IsEmpty()) prefab = KObject::FindPrefab(object->GetSourcePrefab());
    if (prefab) {
        WriteText("prefab(");
        WriteQuotedString(*stream, prefab->GetName());
        WriteText(") ");
    } else {
        WriteText(object->GetClass()->name.CStr());
        WriteText(" ");
    }
    WriteQuotedString(*stream, object->GetName());
    WriteText("\n{\n");
    if (!headerOnly) {
        object->Write(*this);
        // Children go out as headers only, so grandchildren are not written. A child is matched to
        // the prefab's by name: one renamed since cloning counts as new.
        for (KObject* child = object->Children().Head(); child; child = KObjectList::Next(child))
            if (!prefab || !prefab->FindChild(child->GetName())) WriteObject(child, true);
    }
    WriteText("}\n\n");
}

}  // namespace KEngine
