/*
 * Keeps the text of script strings on the host side, in table slots indexed by the word in each
 * arena cell. Creation fills slot and cell together, lookups go through SlotOf, and deletion
 * clears both and queues the index for reuse. A KString reference or pointer handed out points
 * into the table's vector, so don't hold it across NewScriptString, which may grow it.
 */
#include "engine/script/ScriptString.h"

#include <vector>

namespace KEngine::Script {

namespace {

struct Slot {
    KString text;
    ScriptAddress cell = 0;  // 0 = free
};

struct StringTable {
    std::vector<Slot> slots{1};  // slot 0 is never used, so a zeroed cell names nothing
    std::vector<uint32_t> freeSlots;
    uint32_t live = 0;
};

StringTable& Table()
{
    static StringTable* table = new StringTable;
    return *table;
}

// The slot a cell names, when the two agree.
Slot* SlotOf(ScriptAddress cell)
{
    if (!ScriptArena::IsValid(cell, 4)) return nullptr;
    uint32_t index = ScriptArena::ReadWord(cell);
    StringTable& table = Table();
    // A copied word fails the last test: if cell 64 holds index 3, address 80 holding 3 is
    // refused, because slot 3 records 64.
    if (index == 0 || index >= table.slots.size() || table.slots[index].cell != cell) return nullptr;
    return &table.slots[index];
}

}  // namespace

ScriptAddress NewScriptString()
{
    StringTable& table = Table();
    // Allocated first, so an allocation that throws leaves the table unchanged.
    ScriptAddress cell = ScriptArena::Alloc(4, BlockKind::StringCell);
    uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        index = uint32_t(table.slots.size());
        table.slots.emplace_back();
    }
    table.slots[index].cell = cell;
    ScriptArena::WriteWord(cell, index);
    ++table.live;
    return cell;
}

void DeleteScriptString(ScriptAddress cell)
{
    Slot* slot = SlotOf(cell);
    if (!slot) throw ScriptException("Invalid string handle");
    StringTable& table = Table();
    slot->text.Release();
    slot->cell = 0;
    table.freeSlots.push_back(uint32_t(slot - table.slots.data()));
    --table.live;
    ScriptArena::WriteWord(cell, 0);
    ScriptArena::Free(cell, BlockKind::StringCell);
}

KString& ScriptStringAt(ScriptAddress cell)
{
    Slot* slot = SlotOf(cell);
    if (!slot) throw ScriptException("Invalid string handle");
    return slot->text;
}

KString* FindScriptString(ScriptAddress cell)
{
    Slot* slot = SlotOf(cell);
    return slot ? &slot->text : nullptr;
}

uint32_t LiveScriptStrings() { return Table().live; }

#ifdef KARVEX_SCRIPT_RESET
// The new table starts with slot 0 alone, so an old cell's index is out of range at first.
void ForgetScriptStrings() { Table() = StringTable{}; }
#endif

}  // namespace KEngine::Script
