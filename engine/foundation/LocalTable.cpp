/*
 * Loads tab-separated UTF-16 text files into one table shared by the whole program and answers
 * lookups of a text by id. InitManager walks the files, LoadLocalFile checks and decodes each, and
 * ParseLocalText splits the units into lines and columns that AddEntry stores. The list owns the
 * entries and the index only points at them. Loading adds to what is already there and the first
 * text of an id wins, so replacing texts requires FreeAllLocals before InitManager.
 */
#include "engine/foundation/LocalTable.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/KUString.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"

namespace KEngine {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kTab = u'\t';

struct LocalEntry {
    IntrusiveLink<LocalEntry> links;
    KString id;
    KUString text;
};

// Ids with equal hashes are told apart by KString's operator==, which the map uses by default.
struct IdHash {
    size_t operator()(const KString& id) const { return id.Hash(); }
};

// Every entry in load order; the index names the first entry of each id, which is the one in
// force, so a lookup costs one hash probe instead of a walk of the table.
struct LocalTable {
    IntrusiveList<LocalEntry, &LocalEntry::links> entries;
    std::unordered_map<KString, LocalEntry*, IdHash> index;

    ~LocalTable() { Clear(); }
    void Clear()
    {
        // The index holds bare pointers to the entries, so it is emptied before they are deleted.
        index.clear();
        while (LocalEntry* entry = entries.Head()) {
            entries.Unlink(entry);
            delete entry;
        }
    }
};

LocalTable& Table()
{
    static LocalTable table;
    return table;
}

bool IsLineEnd(char16_t unit) { return unit == u'\r' || unit == u'\n'; }
bool IsAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }
bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Reads line by line, in place of a fixed line buffer that long lines would overrun.
class LineReader {
public:
    LineReader(const char16_t* units, uint32_t count) : cursor(units), end(units + count) {}

    // The next line that is neither empty nor a comment; false at the end of the units.
    bool Next(std::u16string& line)
    {
        for (;;) {
            while (cursor < end && *cursor <= u' ') ++cursor;
            if (cursor >= end) return false;
            if (*cursor == u'/') {
                while (cursor < end && !IsLineEnd(*cursor)) ++cursor;
                // The cursor now stands on the line end, which the skip at the top of the loop
                // passes over.
                continue;
            }
            line.clear();
            while (cursor < end && !IsLineEnd(*cursor)) {
                char16_t unit = *cursor++;
                // A quote is dropped and the unit after it taken literally, so ""Hi"" reads as
                // "Hi" with single quotes and "Hi" as plain Hi. A quote just before a line end
                // closes the line, as the literal read would swallow the line end.
                if (unit == u'"') {
                    if (cursor >= end || IsLineEnd(*cursor)) break;
                    unit = *cursor++;
                }
                line += unit;
            }
            return true;
        }
    }

private:
    const char16_t* cursor;
    const char16_t* end;
};

// The id before the first TAB, trimmed and cut; false when it holds a unit that ids may not.
bool MakeId(std::u16string_view field, KString& id)
{
    while (!field.empty() && field.back() <= u' ') field.remove_suffix(1);
    if (field.size() > kMaxLocalIdLength) field = field.substr(0, kMaxLocalIdLength);
    if (field.empty() || IsAsciiDigit(field[0])) return false;
    char bytes[kMaxLocalIdLength];
    for (size_t i = 0; i < field.size(); ++i) {
        char16_t unit = field[i];
        if (!IsAsciiLetter(unit) && !IsAsciiDigit(unit) && unit != u'_') return false;
        bytes[i] = static_cast<char>(unit & 0xFF);
    }
    // The bytes have no terminator, hence the explicit length. The caller reuses id for each line:
    // a stored entry still shares its block, so Assign takes a new one and the stored id stays
    // unchanged.
    id.Assign(bytes, uint32_t(field.size()));
    return true;
}

void AddEntry(const KString& id, std::u16string_view text)
{
    LocalTable& table = Table();
    auto* entry = new LocalEntry;
    entry->id = id;
    entry->text = KUString(text.data(), uint32_t(text.size()));
    table.entries.MoveToTail(entry);
    table.index.emplace(entry->id, entry);  // an id already present keeps its first text
}

// The pointer is good only until the table is cleared, so the public lookups return copies.
const KUString* Lookup(const KString& id)
{
    const LocalTable& table = Table();
    auto found = table.index.find(id);
    return found == table.index.end() ? nullptr : &found->second->text;
}

void LoadLocalFile(KFile& file)
{
    const char* path = file.GetPath().CStr();
    if (file.GetPath().IsEmpty() || !file.OpenRead()) {
        LogStatus(kStatusFailure, "KUString::InitManager(): can't open local text file '%s'.", path);
        return;
    }
    unsigned char mark[2];
    if (file.Read(mark, 2) != 2 || (mark[0] | mark[1] << 8) != kByteOrderMark) {
        LogStatus(kStatusFailure, "KUString::InitManager(): local text file '%s' is not wchar_t format.", path);
        file.Close();
        return;
    }
    int size = file.GetSize() - 2;
    std::vector<unsigned char> bytes(size > 0 ? size_t(size) : 0);
    int got = bytes.empty() ? 0 : file.Read(bytes.data(), int(bytes.size()));
    file.Close();
    std::vector<char16_t> units(size_t(got) / 2);
    // Joined low byte first whatever the machine's own order: bytes 0x41 0x04 give 0x0441.
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    ParseLocalText(units.data(), uint32_t(units.size()));
}

}  // namespace

// A line holds the id, a column that is skipped, and the text, parted by TABs; anything after a
// third TAB is ignored. Lines with fewer than two TABs are passed over without a log entry, while
// a bad id is logged.
void ParseLocalText(const char16_t* units, uint32_t count)
{
    LineReader reader(units, count);
    std::u16string line;
    KString id;
    while (reader.Next(line)) {
        std::u16string_view rest = line;
        size_t tab = rest.find(kTab);
        if (tab == std::u16string_view::npos) continue;
        if (!MakeId(rest.substr(0, tab), id)) {
            LogStatus(kStatusFailure, "KUString::ParseLocalTextFile(): invalid string id found.");
            continue;
        }
        rest.remove_prefix(tab + 1);
        tab = rest.find(kTab);
        if (tab == std::u16string_view::npos) continue;
        rest.remove_prefix(tab + 1);
        // Without a third TAB, find returns npos and substr takes the rest of the line.
        AddEntry(id, rest.substr(0, rest.find(kTab)));
    }
}

void FreeAllLocals() { Table().Clear(); }

// Repeated ids are counted too, so this can exceed the number of ids a lookup can find.
int32_t LocalCount() { return Table().entries.Count(); }

bool KUString::InitManager()
{
    KFile file;
    if (file.FindFirst(kLocalsFolder, kLocalsExtension)) {
        do LoadLocalFile(file);
        while (file.FindNext());
    }
    return true;
}

KUString KUString::GetLocal(const KString& id)
{
    if (id.IsEmpty()) {
        LogStatus(kStatusBadArgument, "KUString::GetLocal(): empty local string id.");
        return KUString();
    }
    if (const KUString* text = Lookup(id)) return *text;
    LogStatus(kStatusNotFound, "KUString::GetLocal(): local string with id = '%s' isn't found.", id.CStr());
    return KUString();
}

KUString KUString::FindLocal(const KString& id)
{
    if (id.IsEmpty()) {
        LogStatus(kStatusBadArgument, "KUString::FindLocal(): empty local string id.");
        return KUString();
    }
    const KUString* text = Lookup(id);
    return text ? *text : KUString();
}

}  // namespace KEngine
