/*
 * Turns prefab text into template objects in two passes that share one process-wide state. The
 * scan copies each definition, reduced to plain tokens, into a pending entry; the parse feeds that
 * text to an archive and moves the result from the pending list to the loaded one. Scanning has to
 * finish before parsing starts, because a base is looked up by name among the entries known at
 * that moment. A lookup made during the parse may itself parse another entry, so reading nests.
 */
#include "engine/scene/Prefabs.h"

#include <memory>

#include "engine/foundation/KFile.h"
#include "engine/foundation/KLexer.h"
#include "engine/foundation/KList.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/KObject.h"

namespace KEngine {

namespace {

struct PendingPrefab {
    bool hasBase = false;
    // The class identifier, or the base prefab's name when hasBase is set.
    KString classOrBase;
    KString name;
    KString fileName;
    uint32_t flags = 0;
    KMemoryStream text;  // the definition in canonical form
    // True while the text is being read; a second request for the entry in that time means a
    // cycle.
    bool loading = false;
};

struct Prefabs {
    KList<std::unique_ptr<PendingPrefab>> pending;
    KList<KUnknownPtr<KObject>> loaded;  // newest first
    // Lets FindPrefab parse pending entries on demand; outside ParsePendingPrefabs it searches
    // only the loaded list.
    bool parsing = false;
    // The definition whose text is being read, innermost first: it holds any reference met now.
    PendingPrefab* reading = nullptr;
};

Prefabs& State()
{
    // Never deleted, so no destructor touches the held objects during static teardown; Clear and
    // ReleaseAllPrefabs empty the lists instead.
    static Prefabs* prefabs = new Prefabs;
    return *prefabs;
}

// With duplicate names the earliest scanned entry is found first, and the next one only after that
// has been removed.
KList<std::unique_ptr<PendingPrefab>>::Node* FindPending(const KString& name)
{
    for (auto* node = State().pending.Head(); node; node = node->next)
        if (node->value->name.Equals(name)) return node;
    return nullptr;
}

// [SECTION] Scanning

// One definition's text in canonical form: header, then every token followed by a blank.
class CanonicalText {
public:
    explicit CanonicalText(KMemoryStream& stream) : stream(stream) { stream.OpenWrite(0); }
    void Word(const KString& word)
    {
        stream.Write(word.CStr(), int(word.Length()));
        stream.Write(" ", 1);
    }
    void Quoted(const KString& text)
    {
        WriteQuotedString(stream, text);
        stream.Write(" ", 1);
    }

private:
    KMemoryStream& stream;
};

class Scanner {
public:
    Scanner(KStream& stream, const KString& fileName) : fileName(fileName) { lexer.Attach(&stream); }

    void Run()
    {
        if (!lexer.IsAttached()) return;
        while (!lexer.IsAtEnd())
            if (!ReadDefinition()) return;
    }

private:
    bool Error(const char* what)
    {
        Log("'%s'(%i): %s\n", fileName.CStr(), lexer.IsAttached() ? lexer.GetLine() : -1, what);
        return false;
    }
    bool Next() { return (kind = lexer.ReadToken(token)) != KLexer::kTokenEnd; }
    // The kind is compared too, so a quoted "{" is not taken for a brace.
    bool At(const char* punctuation) const { return kind == KLexer::kTokenOperator && token.Equals(punctuation); }

    bool ReadDefinition()
    {
        uint32_t flags = 0;
        Next();
        // Each '#' takes exactly one token after it; an unknown word is skipped without an error,
        // and repeated tags combine.
        while (At("#")) {
            Next();
            if (kind == KLexer::kTokenIdentifier && token.Equals("notplaceable")) flags |= KObject::kFlagNotPlaceable;
            Next();
        }
        if (kind != KLexer::kTokenIdentifier) return Error("Prefab class expected.");
        auto entry = std::make_unique<PendingPrefab>();
        PendingPrefab& prefab = *entry;
        prefab.fileName = fileName;
        prefab.flags = flags;
        // The list owns the entry from here on, and the reference stays good because only the
        // pointer moves. An error return below leaves the entry listed with whatever was filled
        // in.
        State().pending.PushBack(std::move(entry));
        if (token.Equals("prefab")) {
            prefab.hasBase = true;
            if (!Next() || !At("(")) return Error("'(' expected.");
            if (!Next() || kind != KLexer::kTokenString) return Error("Base prefab name expected.");
            prefab.classOrBase = token;
            if (!Next() || !At(")")) return Error("')' expected.");
        } else {
            prefab.classOrBase = token;
        }
        if (!Next() || kind != KLexer::kTokenString) return Error("Prefab name expected.");
        prefab.name = token;

        // Constructed before the direct writes below, since its constructor is what opens the
        // stream for writing.
        CanonicalText text(prefab.text);
        if (prefab.hasBase) {
            // Written by hand because Word and Quoted would put blanks inside the parentheses:
            // prefab ( "Coin" ) becomes prefab("Coin") followed by one blank.
            prefab.text.Write("prefab(", 7);
            WriteQuotedString(prefab.text, prefab.classOrBase);
            prefab.text.Write(") ", 2);
        } else {
            text.Word(prefab.classOrBase);
        }
        text.Quoted(prefab.name);
        if (!Next() || !At("{")) return Error("'{' expected.");
        text.Word(token);
        // Starts at 1 for the brace just written. For { a { b } } the depth goes 1, 2, 1, 0, and
        // the last brace is still written before the loop ends.
        for (int depth = 1; depth > 0;) {
            if (!Next()) return Error("Unexpected end of file.");
            if (kind == KLexer::kTokenString) {
                text.Quoted(token);
                continue;
            }
            if (At("{")) ++depth;
            else if (At("}")) --depth;
            text.Word(token);
        }
        return true;
    }

    KString fileName;
    KCommentLexer lexer;
    KString token;
    KLexer::TokenKind kind = KLexer::kTokenEnd;
};

}  // namespace

// [SECTION] Registry

void PrefabRegistry::Clear() { State().pending.Clear(); }

int PrefabRegistry::PendingCount() { return State().pending.Count(); }

void ScanPrefabStream(KStream& stream, const KString& fileName) { Scanner(stream, fileName).Run(); }

int ParsePendingPrefabs()
{
    Prefabs& prefabs = State();
    prefabs.parsing = true;
    // Takes the head afresh each round, as parsing one entry may also remove others that it refers
    // to. The loop ends because each call removes at least the entry it was given.
    while (auto* first = prefabs.pending.Head()) {
        // A copy, because ParsePrefab takes the name by reference and frees the entry that owns
        // it.
        KString name = first->value->name;
        KObject::ParsePrefab(name);
    }
    // Counts the whole loaded list, including prefabs left from earlier calls.
    int loaded = prefabs.loaded.Count();
    Log("KObject::LoadPrefabs(): %i prefabs parsed succefully.\n", loaded);
    prefabs.parsing = false;
    SetStatus(kStatusSuccess);
    return loaded;
}

void GetLoadedPrefabs(KArray<KUnknownPtr<KObject>>& out)
{
    out.Resize(0);
    for (const KUnknownPtr<KObject>& prefab : State().loaded) out.Append(prefab);
}

void ReleaseAllPrefabs()
{
    KList<KUnknownPtr<KObject>>& loaded = State().loaded;
    // Each prefab leaves the list before it is destroyed, and the head is read again afterwards,
    // so the loop holds no node across the destruction.
    while (auto* first = loaded.Head()) {
        KUnknownPtr<KObject> prefab = std::move(first->value);
        loaded.Remove(first);
        DestroyManaged(prefab.Get());
    }
}

// [SECTION] Lookups

bool KObject::LoadPrefabs()
{
    KArray<KString> files = ListFiles(KString("Data\\Prefabs"), KString("pfb"));
    for (const KString& path : files) {
        KFile file(path);
        if (!file.OpenRead()) {
            LogStatus(kStatusFailure, "KObject::LoadPrefabs(): Could not open file '%s'.\n", path.CStr());
            continue;
        }
        ScanPrefabStream(file, path);
    }
    ParsePendingPrefabs();
    return true;
}

// Gives an empty pointer when the name is not pending, is already being read, or its text yields
// no object.
KUnknownPtr<KObject> KObject::ParsePrefab(const KString& prefabName)
{
    Prefabs& prefabs = State();
    auto* node = FindPending(prefabName);
    if (!node) return {};
    PendingPrefab& entry = *node->value;
    // If A and B derive from each other, reading A reads B, which asks for A again: the message
    // names B, then A. The entry stays listed, since the outer call is still using it.
    if (entry.loading) {
        Log("KObject::LoadPrefabs(): Prefabs '%s' and '%s' include each other.\n",
            prefabs.reading ? prefabs.reading->name.CStr() : "", prefabName.CStr());
        return {};
    }
    entry.loading = true;
    // Saved and restored around the read, so nested parses behave as a stack.
    PendingPrefab* outer = prefabs.reading;
    prefabs.reading = &entry;
    entry.text.Seek(0);
    KUnknownPtr<KObject> object;
    {
        KArchive archive;
        if (archive.OpenRead(&entry.text)) object = archive.ReadObject();
    }
    prefabs.reading = outer;
    if (object) {
        object->SetFileName(entry.fileName);
        object->SetFlags(entry.flags);
        // A base parsed on demand is pushed before the prefab that needed it, so the derived one
        // stands nearer the head and is released first.
        prefabs.loaded.PushFront(object);
    }
    // Done on failure as well, or ParsePendingPrefabs would meet the same entry forever. It frees
    // the entry, so nothing may use it afterwards.
    prefabs.pending.Remove(node);
    return object;
}

KUnknownPtr<KObject> KObject::FindPrefab(const KString& prefabName)
{
    Prefabs& prefabs = State();
    // Pending entries come before loaded ones here, so a name still being read is reported as a
    // cycle.
    if (prefabs.parsing && FindPending(prefabName)) return ParsePrefab(prefabName);
    for (const KUnknownPtr<KObject>& prefab : prefabs.loaded)
        if (prefab && prefab->GetName().Equals(prefabName)) return prefab;
    Log("KObject::FindPrefab(): Could not found '%s' prefab.\n", prefabName.CStr());
    return {};
}

}  // namespace KEngine
