// Reading "Scripts.prg". The file comes from outside, so everything is parsed into a staging
// copy and checked (every count against the bytes left, every index, slot and offset against
// what it names) before the tables are replaced.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ProgramRefusal.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

namespace KEngine::Script {

namespace {

// Limits far above what a compiled game needs, low enough that a hostile header cannot make
// one object or one table huge.
constexpr uint32_t kMaxNatives = 1u << 16;
constexpr uint32_t kMaxSlots = 1u << 16;
constexpr uint32_t kMaxDataSize = 1u << 20;
constexpr uint32_t kMaxFrameSize = VMStack::kMaxReservation;

// The smallest struct or enum record is a name and a member count, two words. The fixed sizes
// below are the sums of what the readers take: a field is a name word, a type byte and four words,
// 4 + 1 + 16 = 21 bytes. They must change together with the readers, since the counts are checked
// against the bytes left by means of them.
constexpr uint32_t kStructRecordMin = 8;
constexpr uint32_t kFieldRecordSize = 21;
constexpr uint32_t kEnumRecordMin = 8;
constexpr uint32_t kClassHeaderSize = 44;
constexpr uint32_t kVariableRecordSize = 26;
constexpr uint32_t kFunctionRecordSize = 20;
constexpr uint32_t kStateRecordSize = 20;

// The seven counts in the order they have in the file; ReadHeader fills them by position, so the
// order of the members matters.
struct Header {
    uint32_t identifiers, strings, structs, enums, classes, instructions, natives;
};

}  // namespace

// Used once per program: Parse fills and checks the staging copy, then Commit moves it out. Commit
// relies on indices and offsets that Parse has checked, so it may only follow a Parse that
// returned true. The classes are raw pointers owned by the staging copy until Commit hands them
// over.
class ProgramLoader {
public:
    ProgramLoader(const uint8_t* bytes, size_t size) : in(bytes, size) {}

    // The parts are read in file order, and later ones lean on earlier ones: class names are
    // copied from the identifiers, extra texts from the string constants, and element sizes from
    // the structs. A failed check marks the reader as failed, which is what ends the loops and
    // gives the result.
    bool Parse(const Header& header)
    {
        // ReadHeader has already decoded these bytes, so the reader only steps over them.
        in.Bytes(kProgramHeaderSize);
        h = header;
        // Natives have no records in the file, so their count cannot be weighed against the bytes
        // left and gets a fixed limit.
        if (Check(h.natives < kMaxNatives, "native count too large")) {
            ReadTexts(h.identifiers, staging.identifiers, ProgramPart::Identifier);
            ReadTexts(h.strings, staging.stringConstants, ProgramPart::String);
            ReadStructs();
            ReadEnums();
            ReadClasses();
            ReadInstructions();
            // Both passes index the finished tables without asking whether they are complete, so
            // they run only when each part was read in full. CheckLinks comes first because
            // CheckOperands uses class 0, whose existence it proves.
            if (!in.Failed()) CheckLinks();
            if (!in.Failed()) CheckOperands();
        }
        // A short read fails the reader without a check of ours: the record being read is cut.
        if (in.Failed() && !refusal.reason) Refuse("record cut short by the end of the file");
        // The text is built once, after parsing, from the numbers kept at the first failure.
        if (refusal.reason) refusal.where = Describe(refusal);
        return !in.Failed();
    }

    const ProgramRefusal& Refusal() const { return refusal; }

    // Replaces the tables of program by the staging copy.
    void Commit(KProgram& program)
    {
        program.identifiers = std::move(staging.identifiers);
        program.stringConstants = std::move(staging.stringConstants);
        program.structs = std::move(staging.structs);
        program.enums = std::move(staging.enums);
        program.classes = std::move(staging.classes);
        // The pointers now belong to program. Emptying the staging array keeps the destructor from
        // deleting the same classes, whatever the move left in it.
        staging.classes = KArray<KClass*>();
        program.rawInstructions = std::move(staging.rawInstructions);
        program.code = std::move(staging.code);
        program.codeGroups = std::move(staging.codeGroups);
        program.instructionCount = h.instructions;
        // Reset drops the earlier slots, so natives have to be installed after the program is
        // loaded.
        program.natives.Reset(h.natives);
        // Set before the allocations below: if one of them throws, the flag is already up when
        // LoadFromBytes unloads the half-built program.
        program.loaded = true;
        // Each constant gets a handle and a word naming it: an immediate operand of the string
        // assignment addresses the word, the shape of a string variable.
        program.constantWords.Resize(program.stringConstants.Count());
        for (int32_t i = 0; i < program.stringConstants.Count(); ++i) {
            ScriptAddress cell = NewScriptString();
            ScriptStringAt(cell) = program.stringConstants[i];
            ScriptAddress word;
            try {
                word = ScriptArena::Alloc(4, BlockKind::Constant);
            } catch (...) {
                // The word does not exist yet and nothing else refers to the new string, so it has
                // to be released here before the exception goes on.
                DeleteScriptString(cell);
                throw;
            }
            ScriptArena::WriteWord(word, cell);
            program.constantWords[i] = word;
        }
        // Up to here such an operand holds the index of its string constant; constant 3 becomes
        // the address in constantWords[3]. This has to come before the loop that turns distant
        // immediates into absolute operands, because an address must not be taken for an index.
        for (Instruction& instruction : program.code)
            if (instruction.op == kOpStringAssign && instruction.mode[1] == kModeAbsolute)
                instruction.value[1] = program.constantWords[int32_t(instruction.value[1])];
        // Immediates move into the constant pool; the operand keeps the offset there.
        std::vector<uint32_t> pool;
        // Immediates are appended in code order and equal values are not shared. The third one
        // found is stored at pool[2], and its operand becomes the byte offset 8. After this loop a
        // jump distance or a return's byte count can no longer be read from the operand itself,
        // which is why CheckOperands has to run before Commit.
        for (Instruction& instruction : program.code) {
            const OpcodeInfo* info = GetOpcodeInfo(instruction.op);
            for (int k = 0; info && k < 3; ++k)
                if (info->operands[k] != kUnused && instruction.mode[k] == kModeImmediate) {
                    pool.push_back(instruction.value[k]);
                    instruction.value[k] = uint32_t(pool.size() - 1) * 4;
                }
        }
        // A program without immediates gets no pool block.
        if (!pool.empty()) {
            program.constantPoolSize = uint32_t(pool.size()) * 4;
            program.constantPool = ScriptArena::Alloc(program.constantPoolSize, BlockKind::Constant);
            ScriptArena::WriteBytes(program.constantPool, pool.data(), program.constantPoolSize);
            // Beyond near reach an immediate is addressed like any distant value.
            for (Instruction& instruction : program.code)
                for (int k = 0; k < 3; ++k)
                    if (instruction.mode[k] == kModeImmediate && instruction.value[k] >= ScriptArena::kNearReach) {
                        // The operand changes from an offset in the pool to a full address: offset
                        // plus the start of the pool block. Both lines are needed, since the mode
                        // decides how the value is understood.
                        instruction.mode[k] = kModeAbsolute;
                        instruction.value[k] += program.constantPool;
                    }
        }
        // These passes see the final modes and pool offsets, so they follow all the rewriting
        // above. They get the local pool to look immediates up by offset, and a count that leaves
        // out the guard instruction at the end.
        FuseInstructions(program.code.Data(), program.instructionCount);
        SpecialiseInstructions(program.code.Data(), program.instructionCount, pool.data(), uint32_t(pool.size()));
        FuseCallInstructions(program.code.Data(), program.instructionCount, pool.data(), uint32_t(pool.size()));
    }

    // After a Commit the array is empty and nothing is deleted; after a refusal this releases the
    // classes read so far, including one whose record was cut.
    ~ProgramLoader()
    {
        for (KClass* c : staging.classes) delete c;
    }

private:
    // [SECTION] Refusals

    // The first failed check is the one reported; the reader stops at it.
    bool Check(bool condition, const char* reason)
    {
        // Nothing is thrown, so the caller decides whether to go on. Where a false result would
        // lead to a bad index or a huge allocation the callers return at once; elsewhere they
        // ignore it and let the failed reader end the loop.
        if (!condition) Refuse(reason);
        return condition;
    }
    void Refuse(const char* reason)
    {
        if (!refusal.reason) {
            // The copy overwrites the whole record, so the reason has to be stored after it.
            refusal = at;
            refusal.reason = reason;
        }
        in.Fail();
    }
    bool IsIdentifier(uint32_t index) { return Check(index < h.identifiers, "identifier index out of range"); }
    // Sets the place a later refusal will name, so it is called before the checks of a record.
    // Numbers that are not given fall back to 0 and do not linger from the previous record.
    void At(ProgramPart part, uint32_t record, uint32_t member = 0, uint32_t stateFunction = 0)
    {
        at.part = part;
        at.record = record;
        at.member = member;
        at.stateFunction = stateFunction;
    }

    KString ClassName(uint32_t c) const
    {
        // A refusal can come before the class is appended or before its name is read; then only
        // the number is shown.
        if (c < uint32_t(staging.classes.Count()) && !staging.classes[int32_t(c)]->name.IsEmpty())
            return KString::Formatted("class %u '%s'", c, staging.classes[int32_t(c)]->name.CStr());
        return KString::Formatted("class %u", c);
    }

    KString Describe(const ProgramRefusal& r) const
    {
        switch (r.part) {
        case ProgramPart::Header: return "the header";
        case ProgramPart::Identifier: return KString::Formatted("identifier %u", r.record);
        case ProgramPart::String: return KString::Formatted("string constant %u", r.record);
        case ProgramPart::Struct: return KString::Formatted("struct %u", r.record);
        case ProgramPart::Field: return KString::Formatted("struct %u field %u", r.record, r.member);
        case ProgramPart::Enum: return KString::Formatted("enum %u", r.record);
        case ProgramPart::Class: return ClassName(r.record);
        case ProgramPart::Variable: return ClassName(r.record) + KString::Formatted(" variable %u", r.member);
        case ProgramPart::Function: return ClassName(r.record) + KString::Formatted(" function %u", r.member);
        case ProgramPart::State: return ClassName(r.record) + KString::Formatted(" state %u", r.member);
        case ProgramPart::StateFunction:
            return ClassName(r.record) + KString::Formatted(" state %u function %u", r.member, r.stateFunction);
        case ProgramPart::Instruction: return staging.DescribeCode(r.record);
        }
        return "";
    }

    // [SECTION] Tables

    void ReadTexts(uint32_t count, KArray<KString>& out, ProgramPart part)
    {
        // A text is a length byte followed by that many bytes, so even an empty one takes a byte
        // and a count above the bytes left cannot be right. Testing this before the Resize keeps a
        // false count from asking for a huge array.
        At(ProgramPart::Header, 0);
        if (!Check(count <= in.Left(), "text count larger than the file")) return;
        out.Resize(int32_t(count));
        for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
            At(part, i);
            uint8_t length = in.U8();
            const uint8_t* text = in.Bytes(length);
            if (!text) return;
            const void* nul = memchr(text, 0, length);
            // The text ends at its first zero byte even if the stored length goes on: a length of
            // 6 over "abc", a zero and two more bytes gives the 3 characters "abc". The reader has
            // still moved past all 6.
            uint32_t used = nul ? uint32_t(static_cast<const uint8_t*>(nul) - text) : length;
            out[int32_t(i)] = KString(reinterpret_cast<const char*>(text), used);
        }
    }

    // Element size of a type; false for a type code without a descriptor or a parameter out of
    // range.
    bool ElementSize(uint8_t type, uint32_t parameter, uint32_t structLimit, uint32_t& size)
    {
        switch (type) {
        case kTypeBool:
        case kTypeInt:
        case kTypeFloat:
        case kTypeString:
        case kTypeEnum:  // the enum index is checked once the enums are read
        case kTypeObject:
            size = 4;
            return true;
        case kTypeStruct:
            if (parameter >= structLimit) return false;
            // Reads the size worked out by ReadStructs, so the struct must be complete;
            // structLimit is how the caller says which ones are.
            size = staging.structs[int32_t(parameter)].size;
            return true;
        case kTypeVec2:
        case kTypeVec3:
        case kTypeVec4:
            // Relies on the three vector codes being consecutive: kTypeVec2 gives 4 * 2 = 8 bytes,
            // kTypeVec3 12 and kTypeVec4 16.
            size = 4u * (type - kTypeVec2 + 2);
            return true;
        default:
            return false;
        }
    }

    // The common tail of field and variable records, from the type code on.
    void ReadTypedTail(KVariableRecord& v, uint32_t structLimit, uint32_t blockSize, bool sizeKnown)
    {
        v.typeCode = in.U8();
        v.typeParameter = in.U32();
        v.count = in.U32();
        v.resizeFunction = int32_t(in.U32());
        v.offset = in.U32();
        // Values from a failed read are not judged, so a cut record is reported as cut and not as
        // an unknown type.
        if (in.Failed()) return;
        if (!Check(ElementSize(v.typeCode, v.typeParameter, structLimit, v.elementSize),
                   "unknown type code or struct index"))
            return;
        // A count of 0 takes a single word whatever the element type. The product is made in 64
        // bits: 16 bytes times 0x10000001 elements is 4294967312, which would wrap to 16 in 32
        // bits and pass the limit.
        uint64_t storage = v.count == 0 ? 4 : uint64_t(v.elementSize) * v.count;
        if (!Check(storage <= kMaxDataSize, "variable too large")) return;
        // The current place is stored with the index, so a refusal found later by CheckLinks still
        // names this field or variable.
        if (v.typeCode == kTypeEnum) enumChecks.push_back({v.typeParameter, at});
        // A class states its data size up front, so a variable of 24 bytes at offset 12 needs a
        // size of at least 36. A struct's size is not known before its last field; ReadStructs
        // passes false and checks the offsets itself.
        if (sizeKnown) Check(uint64_t(v.offset) + storage <= blockSize, "variable beyond the data size");
    }

    void ReadStructs()
    {
        At(ProgramPart::Header, 0);
        // The product is 64 bits wide so that a large count cannot wrap around and look small.
        if (!Check(uint64_t(h.structs) * kStructRecordMin <= in.Left(), "struct count larger than the file")) return;
        staging.structs.Resize(int32_t(h.structs));
        for (uint32_t s = 0; s < h.structs && !in.Failed(); ++s) {
            At(ProgramPart::Struct, s);
            KStruct& st = staging.structs[int32_t(s)];
            st.name = in.U32();
            IsIdentifier(st.name);
            uint32_t n = in.Count(kFieldRecordSize);
            st.fields.Resize(int32_t(n));
            uint64_t size = 0;
            for (uint32_t f = 0; f < n && !in.Failed(); ++f) {
                At(ProgramPart::Field, s, f);
                KVariableRecord& field = st.fields[int32_t(f)];
                field.name = in.U32();
                IsIdentifier(field.name);
                // Only earlier structs: a struct cannot contain itself.
                ReadTypedTail(field, s, 0, false);
                // The size of a struct is not in the file; it is the sum of the storage of its
                // fields.
                size += field.StorageSize();
            }
            // The loop left the position at the last field, but the total size concerns the struct
            // as a whole.
            At(ProgramPart::Struct, s);
            if (!Check(size <= kMaxDataSize, "struct too large")) return;
            // Later structs and the class variables take their element size from here. The limit
            // just checked makes the narrowing lossless.
            st.size = uint32_t(size);
            // Offsets need a second pass because the size they must fit is known only now. With
            // fields of 4 and 12 bytes the size is 16, so the larger one may start at offset 4 at
            // the latest.
            for (uint32_t f = 0; f < n && !in.Failed(); ++f) {
                At(ProgramPart::Field, s, f);
                const KVariableRecord& field = st.fields[int32_t(f)];
                Check(uint64_t(field.offset) + field.StorageSize() <= st.size, "field beyond the struct's size");
            }
        }
    }

    void ReadEnums()
    {
        At(ProgramPart::Header, 0);
        if (!Check(uint64_t(h.enums) * kEnumRecordMin <= in.Left(), "enum count larger than the file")) return;
        staging.enums.Resize(int32_t(h.enums));
        for (uint32_t e = 0; e < h.enums && !in.Failed(); ++e) {
            At(ProgramPart::Enum, e);
            KEnum& en = staging.enums[int32_t(e)];
            en.name = in.U32();
            IsIdentifier(en.name);
            uint32_t n = in.Count(4);
            en.enumerators.Resize(int32_t(n));
            // Enumerators have no position of their own; a bad identifier in one is reported for
            // the enum.
            for (uint32_t i = 0; i < n && !in.Failed(); ++i) {
                en.enumerators[int32_t(i)] = in.U32();
                IsIdentifier(en.enumerators[int32_t(i)]);
            }
        }
    }

    // Shared by the functions of a class and those of its states. The owner's slot count must have
    // been read, as both kinds take their slots from the same range.
    void ReadFunction(KFunction& f, const KClass& owner)
    {
        f.name = in.U32();
        f.slot = in.U32();
        f.unused = in.U32();
        f.entry = in.U32();
        f.frameSize = in.U32();
        // The checks below judge only a record that was read whole. Their results are ignored
        // because the caller's loop ends once the reader has failed.
        if (in.Failed()) return;
        IsIdentifier(f.name);
        Check(f.slot < owner.functionSlotCount, "function slot beyond the class's slot count");
        // CheckOperands uses entries as indices into an array with one element per instruction, so
        // this must hold before it runs. Without instructions no entry passes.
        Check(f.entry < h.instructions, "entry beyond the code");
        // The frame size includes the frame header, so a frame smaller than that is refused too.
        Check(f.frameSize >= kFrameHeaderSize && f.frameSize <= kMaxFrameSize, "frame size out of range");
    }

    void ReadClasses()
    {
        At(ProgramPart::Header, 0);
        if (!Check(uint64_t(h.classes) * kClassHeaderSize <= in.Left(), "class count larger than the file")) return;
        for (uint32_t c = 0; c < h.classes && !in.Failed(); ++c) {
            At(ProgramPart::Class, c);
            auto* cls = new KClass;
            // Appended before anything is read into it, so each early return below leaves the
            // class to the destructor.
            staging.classes.Append(cls);
            cls->index = c;
            uint32_t name = in.U32();
            // A base may be a class that comes later in the file, so only its index is kept, at
            // the same position as the class, and CheckLinks turns it into a pointer.
            baseIndices.push_back(in.U32());
            cls->dataSize = in.U32();
            uint32_t v = in.U32(), f = in.U32(), s = in.U32();
            cls->functionSlotCount = in.U32();
            cls->stateSlotCount = in.U32();
            cls->initialState = in.U32();
            // Read as signed: 0xFFFFFFFF becomes -1. Zero and negative values skip the range check
            // below.
            cls->constructorSlot = int32_t(in.U32());
            cls->destructorSlot = int32_t(in.U32());
            // The name is used as an index on the next line, so a bad one has to stop here.
            if (in.Failed() || !IsIdentifier(name)) return;
            // From here on refusals show the name along with the class number.
            cls->name = staging.identifiers[int32_t(name)];
            if (!Check(cls->dataSize <= kMaxDataSize, "data size too large") ||
                !Check(cls->functionSlotCount <= kMaxSlots && cls->stateSlotCount <= kMaxSlots, "too many slots"))
                return;
            // State 0 is accepted even in a class that has no state slots at all.
            Check(cls->initialState == 0 || cls->initialState < cls->stateSlotCount,
                  "initial state beyond the state slot count");
            Check(cls->constructorSlot <= 0 || uint32_t(cls->constructorSlot) < cls->functionSlotCount,
                  "constructor beyond the function slot count");
            Check(cls->destructorSlot <= 0 || uint32_t(cls->destructorSlot) < cls->functionSlotCount,
                  "destructor beyond the function slot count");
            // One test covers all three counts before any array is sized. Two variables, three
            // functions and one state need 52 + 60 + 20 = 132 bytes. Functions inside the states
            // are not included; their counts come with each state and are checked there.
            if (!Check(uint64_t(v) * kVariableRecordSize + uint64_t(f) * kFunctionRecordSize +
                           uint64_t(s) * kStateRecordSize <= in.Left(),
                       "class records larger than the file"))
                return;

            cls->variables.Resize(int32_t(v));
            for (uint32_t i = 0; i < v && !in.Failed(); ++i) {
                At(ProgramPart::Variable, c, i);
                KVariableRecord& var = cls->variables[int32_t(i)];
                var.name = in.U32();
                var.serialised = in.U8() != 0;
                uint32_t extra = in.U32();
                if (in.Failed() || !IsIdentifier(var.name)) return;
                // Index 0 stands for no extra text, so string constant 0 cannot be used as one.
                // The index is looked at only for a serialised variable; otherwise it is read and
                // dropped.
                if (var.serialised && extra > 0 && Check(extra < h.strings, "extra text index out of range"))
                    var.extraText = staging.stringConstants[int32_t(extra)];
                // All structs are complete by now, so any of them may be the type.
                ReadTypedTail(var, h.structs, cls->dataSize, true);
            }
            cls->functions.Resize(int32_t(f));
            for (uint32_t i = 0; i < f && !in.Failed(); ++i) {
                At(ProgramPart::Function, c, i);
                ReadFunction(cls->functions[int32_t(i)], *cls);
            }
            cls->states.Resize(int32_t(s));
            for (uint32_t i = 0; i < s && !in.Failed(); ++i) {
                At(ProgramPart::State, c, i);
                KState& st = cls->states[int32_t(i)];
                st.name = in.U32();
                st.slot = in.U32();
                uint32_t g = in.U32();
                st.entry = in.U32();
                st.localsSize = in.U32();
                // Checked before g is used, since the count would otherwise come from a cut
                // record.
                if (in.Failed()) return;
                IsIdentifier(st.name);
                Check(st.slot < cls->stateSlotCount, "state slot beyond the class's slot count");
                Check(st.entry < h.instructions, "entry beyond the code");
                Check(st.localsSize <= kMaxFrameSize, "locals size out of range");
                // Unlike the checks above, this one returns at once, because g sizes the array on
                // the next line.
                if (!Check(uint64_t(g) * kFunctionRecordSize <= in.Left(), "function count larger than the file"))
                    return;
                st.functions.Resize(int32_t(g));
                for (uint32_t j = 0; j < g && !in.Failed(); ++j) {
                    At(ProgramPart::StateFunction, c, i, j);
                    ReadFunction(st.functions[int32_t(j)], *cls);
                }
            }
        }
    }

    void ReadInstructions()
    {
        At(ProgramPart::Header, 0);
        // Parse calls this even after an earlier part failed, so the reader's state is tested
        // before the count.
        if (in.Failed() || !Check(uint64_t(h.instructions) * kInstructionSize <= in.Left(),
                                  "instruction count larger than the file"))
            return;
        const uint8_t* records = in.Bytes(size_t(h.instructions) * kInstructionSize);
        if (!records) return;
        staging.rawInstructions.Resize(int32_t(h.instructions * kInstructionSize));
        // The untranslated bytes are kept next to the translated code. With no instructions there
        // is nothing to copy, and memcpy is not given a pointer from an empty array.
        if (h.instructions) memcpy(staging.rawInstructions.Data(), records, size_t(h.instructions) * kInstructionSize);
        // One element more than the file has, for the guard set at the end.
        staging.code.Resize(int32_t(h.instructions + 1));
        for (uint32_t i = 0; i < h.instructions; ++i) {
            At(ProgramPart::Instruction, i);
            // The index and both counts go along so that the translation can judge what depends on
            // the position in the code or names a string constant.
            if (!Check(TranslateInstruction(records + size_t(i) * kInstructionSize, i, h.instructions, h.strings,
                                            staging.code[int32_t(i)]),
                       "instruction the machine does not run"))
                return;
        }
        // Code that runs past its last instruction meets this opcode and not the memory behind the
        // array.
        staging.code[int32_t(h.instructions)].op = kOpEndOfCode;
    }

    // What needs the whole file: enum indices, the base chains, class 0.
    void CheckLinks()
    {
        for (const EnumCheck& e : enumChecks) {
            // Goes back to the record that named the enum, so the refusal points there.
            at = e.where;
            if (!Check(e.index < h.enums, "enum index out of range")) return;
        }
        At(ProgramPart::Header, 0);
        if (!Check(h.classes > 0, "no global class")) return;
        At(ProgramPart::Class, 0);
        if (!Check(staging.classes[0]->dataSize >= 4, "global class smaller than 4 bytes")) return;
        for (uint32_t c = 0; c < h.classes; ++c) {
            At(ProgramPart::Class, c);
            uint32_t b = baseIndices[c];
            // A base index of 0 means no base, so class 0 cannot be named as one.
            if (b == 0) continue;
            if (!Check(b < h.classes && b != c, "base class index out of range")) return;
            KClass* cls = staging.classes[int32_t(c)];
            KClass* base = staging.classes[int32_t(b)];
            // Inherited variables, slots and states must fit the derived object.
            if (!Check(base->dataSize <= cls->dataSize, "data size smaller than the base's") ||
                !Check(base->functionSlotCount <= cls->functionSlotCount &&
                           base->stateSlotCount <= cls->stateSlotCount,
                       "fewer slots than the base"))
                return;
            // Linked only after the sizes were compared. Each link is compared on its own, which
            // is enough for a whole chain, as the sizes can only grow from base to derived.
            cls->base = base;
        }
        // Loops can be sought only once all the links are set. A proper chain visits each class at
        // most once, so it has no more steps than there are classes. With three classes where 1
        // derives from 2 and 2 from 1, the walk from 1 reaches step 4, and 4 > 3 is refused.
        // Without this, later walks along the bases would not end.
        for (uint32_t c = 0; c < h.classes; ++c) {
            At(ProgramPart::Class, c);
            uint32_t steps = 0;
            for (KClass* k = staging.classes[int32_t(c)]; k; k = k->base)
                if (!Check(++steps <= h.classes, "base chain loops")) return;
        }
    }

    // [SECTION] Operand bounds
    //
    // Direct operands are checked here once, so the machine adds them to their base without a
    // check: frame offsets against the frame of the code they are in, arguments (below the frame
    // base) against the bytes its returns pop, self offsets against its class's data, global ones
    // against class 0's. The code is cut at every function and state entry; stretches that jump
    // or fall into one another form one group and take the tightest bounds of its entries.

    struct Bounds {
        // The largest value means no limit yet, so the first entry of a group always lowers it.
        uint64_t frame = UINT64_MAX;
        uint64_t self = UINT64_MAX;
        bool known = false;
        bool hasState = false;  // a state's locals start at the frame base: nothing lies below
    };

    // An object's block has at least one word, so a class with a data size of 0 still allows
    // operands in its first 4 bytes.
    static uint32_t BlockBytes(uint32_t dataSize) { return dataSize < 4 ? 4 : dataSize; }

    // Finds the number that stands for the whole group of x: the one that is its own parent. On
    // the way each visited element is hung on its grandparent, which shortens later searches. With
    // the chain 3, 2, 1, 0, a search from 3 sets the parent of 3 to 1, moves to 1 and ends at 0.
    uint32_t Find(std::vector<uint32_t>& parent, uint32_t x)
    {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }

    // Besides checking, this rewrites some operand modes and fills codeGroups and each function's
    // argBytes. It reads jump distances and return sizes straight from the immediates, so it needs
    // the code as translated, before Commit moves them to the pool.
    void CheckOperands()
    {
        const uint32_t n = h.instructions;
        Instruction* code = staging.code.Data();
        // Global functions run on whatever object calls them: the smallest block of all.
        uint32_t anyBlock = UINT32_MAX;
        // With data sizes 64, 20 and 0 the blocks are 64, 20 and 4 bytes, so a global function may
        // reach only the first 4 bytes of self.
        for (KClass* c : staging.classes) anyBlock = std::min(anyBlock, BlockBytes(c->dataSize));
        struct Entry {
            uint32_t at;
            uint64_t frame, self;
            bool state;
        };
        std::vector<Entry> entries;
        for (KClass* c : staging.classes) {
            uint32_t self = c->index == 0 ? anyBlock : BlockBytes(c->dataSize);
            for (const KFunction& f : c->functions) entries.push_back({f.entry, f.frameSize, self, false});
            for (const KState& st : c->states) {
                // A state has no frame size of its own; the size of its locals is the bound for
                // its frame operands. Its self bound is its own class's block even for class 0,
                // unlike that of the functions.
                entries.push_back({st.entry, st.localsSize, BlockBytes(c->dataSize), true});
                for (const KFunction& f : st.functions) entries.push_back({f.entry, f.frameSize, self, false});
            }
        }
        // Stretch 0 is the code before the first entry; stretch k + 1 starts at the k-th entry.
        std::vector<uint32_t> stretch(n, 0), starts;
        for (const Entry& e : entries) starts.push_back(e.at);
        std::sort(starts.begin(), starts.end());
        // Several functions may share an entry. Removing duplicates gives them one stretch, and
        // each of their bounds still counts because the entries themselves are kept.
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        // With starts 0 and 10 and 15 instructions, 0 to 9 become stretch 1 and 10 to 14 stretch
        // 2, while stretch 0 stays empty.
        for (size_t k = 0; k < starts.size(); ++k)
            for (uint32_t i = starts[k]; i < (k + 1 < starts.size() ? starts[k + 1] : n); ++i) stretch[i] = uint32_t(k + 1);
        std::vector<uint32_t> parent(starts.size() + 1);
        for (uint32_t k = 0; k < parent.size(); ++k) parent[k] = k;
        // Takes two instruction indices, not stretches, and joins the groups they lie in.
        auto unite = [&](uint32_t a, uint32_t b) { parent[Find(parent, stretch[a])] = Find(parent, stretch[b]); };
        for (uint32_t i = 0; i < n; ++i) {
            const Instruction& ins = code[i];
            int jumpOperand = ins.op == kOpJump ? 0 : ins.op == kOpJumpIf || ins.op == kOpJumpIfNot ? 1 : -1;
            // The distance counts from the jump itself: -8 at instruction 20 leads to 12. The
            // target is used as an index without a test here, so translated jumps must already
            // stay within the code.
            if (jumpOperand >= 0 && ins.mode[jumpOperand] == kModeImmediate)
                unite(i, uint32_t(int64_t(i) + int32_t(ins.value[jumpOperand])));
            bool ends = ins.op == kOpReturn || ins.op == kOpJump;
            // Return and an unconditional jump never go on to the next instruction. Anything else
            // does, including a conditional jump, so at the end of a stretch it ties that stretch
            // to the next one.
            if (!ends && i + 1 < n && stretch[i + 1] != stretch[i]) unite(i, i + 1);
        }
        // What each group's entries allow, and the fewest argument bytes its returns pop.
        std::vector<Bounds> bounds(parent.size());
        // These arrays have an element for each stretch, but only the one at a group's
        // representative is filled and read; each access goes through Find, after all the joins
        // are done.
        std::vector<uint64_t> argBytes(parent.size(), UINT64_MAX);
        std::vector<bool> argsUnknown(parent.size(), false);
        for (const Entry& e : entries) {
            Bounds& b = bounds[Find(parent, stretch[e.at])];
            // Any entry of the group may lead to any of its instructions, so the smallest frame
            // counts: entries with 40 and 24 bytes leave 24.
            b.frame = std::min(b.frame, e.frame);
            b.self = std::min(b.self, e.self);
            b.known = true;
            b.hasState = b.hasState || e.state;
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (code[i].op != kOpReturn) continue;
            uint32_t g = Find(parent, stretch[i]);
            // The first operand of a return is the number of argument bytes it pops. Returns
            // popping 12 and 8 leave 8, as only those bytes are sure to be arguments. A size that
            // is not an immediate is unknown here and marks the group.
            if (code[i].mode[0] == kModeImmediate) argBytes[g] = std::min<uint64_t>(argBytes[g], code[i].value[0]);
            else argsUnknown[g] = true;
        }
        for (uint32_t g = 0; g < parent.size(); ++g) {
            // Nothing below the frame base may be used when a state is among the entries, or when
            // no return gives a fixed size.
            if (bounds[g].hasState || argBytes[g] == UINT64_MAX) argBytes[g] = 0;
            if (argBytes[g] > kMaxFrameSize) argBytes[g] = kMaxFrameSize;
        }
        // Global operands always refer to class 0's block, whatever group the code is in.
        const uint64_t global = BlockBytes(staging.classes[0]->dataSize);
        staging.codeGroups.Resize(int32_t(n + 1));
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t g = Find(parent, stretch[i]);
            // Recorded for code that no entry reaches as well, before such code is skipped.
            staging.codeGroups[int32_t(i)] = g;
            const Bounds& b = bounds[g];
            if (!b.known) continue;  // no entry reaches it
            At(ProgramPart::Instruction, i);
            Instruction& ins = code[i];
            const OpcodeInfo* info = GetOpcodeInfo(ins.op);
            for (int k = 0; k < 3; ++k) {
                uint8_t use = info->operands[k], mode = ins.mode[k];
                // Immediate and absolute operands are not offsets from a base, so there is no
                // block to hold them against.
                if (use == kUnused || mode == kModeImmediate || mode == kModeAbsolute) continue;
                bool indirect = mode >= kModeGlobalIndirect;
                // Brings the near, far and indirect forms back to the plain mode, so one switch
                // serves all three. This rests on the numbering: far modes follow the plain ones,
                // indirect modes follow the far ones, and each row has the same order. The
                // indirect test has to come first, because those modes also lie above
                // kModeGlobalFar.
                uint8_t direct = indirect ? uint8_t(mode - kIndirectModes) : mode >= kModeGlobalFar ? uint8_t(mode - kFarModes) : mode;
                // An indirect operand reads its word here; the address it finds is checked when used.
                uint64_t size = indirect ? 4 : OperandSize(use);
                uint64_t value = ins.value[k];
                switch (direct) {
                case kModeGlobal:
                    // The sum is 64 bits wide: offset 0xFFFFFFFC plus 4 gives 4294967296 and is
                    // refused, where 32 bits would wrap to 0 and pass.
                    if (!Check(value + size <= global, "global operand outside the global data")) return;
                    break;
                case kModeSelf:
                    if (!Check(value + size <= b.self, "self operand outside the object's data")) return;
                    break;
                case kModeFrame: {
                    // Frame offsets are signed: locals lie at zero and above, arguments below.
                    int64_t offset = int32_t(ins.value[k]);
                    if (offset >= 0) {
                        if (!Check(uint64_t(offset) + size <= b.frame, "frame operand outside the frame")) return;
                        break;
                    }
                    // Through a computed return the arguments keep their check when run, and
                    // a word read through one takes the stack's look-up: the near read below
                    // the frame base assumes the arguments moved with the frame.
                    if (argsUnknown[g] && !b.hasState) {
                        // Only the near indirect form is switched; the other forms keep their
                        // mode. A group with a state does not come here and is refused below,
                        // because its argBytes is 0.
                        if (mode == kModeFrameIndirect) ins.mode[k] = kModeFrameIndirectBelow;
                        break;
                    }
                    // The operand must end at or before the frame base and start within the popped
                    // bytes. With 8 argument bytes, 4 bytes at -8 pass, 4 bytes at -12 start too
                    // low, and 12 bytes at -4 would run 8 bytes into the frame.
                    if (!Check(offset + int64_t(size) <= 0 && uint64_t(-offset) <= argBytes[g],
                               "argument operand below what the returns pop"))
                        return;
                    // Now that the bounds are proven, a direct argument close enough to the base
                    // takes the near mode, even if it was translated as far.
                    if (!indirect && -offset <= int64_t(ScriptArena::kBelowReach)) ins.mode[k] = kModeFrame;
                    break;
                }
                default:
                    break;  // the top moves as the code runs: checked against its chunk
                }
            }
        }
        staging.codeGroups[int32_t(n)] = UINT32_MAX;  // the guard after the last instruction
        // Each function knows the arguments below its frame, so a frame pushed in a new chunk
        // takes them along.
        auto setArgs = [&](KFunction& f) { f.argBytes = uint32_t(argBytes[Find(parent, stretch[f.entry])]); };
        for (KClass* c : staging.classes) {
            for (KFunction& f : c->functions) setArgs(f);
            for (KState& st : c->states)
                for (KFunction& f : st.functions) setArgs(f);
        }
    }

    struct EnumCheck {
        uint32_t index;
        ProgramRefusal where;
    };

    // Failing this reader is also how a refused check stops the parse, so its state speaks for
    // both short reads and bad values.
    ByteReader in;
    Header h{};
    // A private program that takes the tables while they are unproven; the shared one is not
    // touched before Commit.
    KProgram staging;
    std::vector<uint32_t> baseIndices;
    std::vector<EnumCheck> enumChecks;
    ProgramRefusal at;  // the record being read
    // A null reason means that no check has failed; where is filled only at the end of Parse.
    ProgramRefusal refusal;
};

namespace {


// False only if the file cannot be opened. An empty file or a failed read gives true with an empty
// vector, which the loader then refuses as shorter than the header.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out)
{
    KFile file{KString(path)};
    if (!file.OpenRead()) return false;
    int size = file.GetSize();
    out.resize(size > 0 ? size_t(size) : 0);
    int read = out.empty() ? 0 : file.Read(out.data(), int(out.size()));
    // Cuts the vector to what was really read, so no unread tail is parsed as zeros.
    out.resize(read > 0 ? size_t(read) : 0);
    file.Close();
    return true;
}

// Reads up to byte 31 without a length, so callers test the size against kProgramHeaderSize first.
// The first four bytes hold the identifier and the version, which the callers check.
Header ReadHeader(const uint8_t* bytes)
{
    return Header{ReadLE32(bytes + 4),  ReadLE32(bytes + 8),  ReadLE32(bytes + 12), ReadLE32(bytes + 16),
                  ReadLE32(bytes + 20), ReadLE32(bytes + 24), ReadLE32(bytes + 28)};
}

// The loader's line, then which check failed and where.
bool Refused(const char* name, const ProgramRefusal& refusal)
{
    Log("Error: Corrupt program '%s'.\n", name);
    return LogStatus(kStatusFailure, "Failed check: %s in %s.\n", refusal.reason, refusal.where.CStr());
}

bool LoadFromBytes(const uint8_t* bytes, size_t size, const char* name, bool createGlobal)
{
    KProgram& program = KProgram::Get();
    if (program.IsLoaded()) return LogStatus(kStatusFailure, "Error: Program already loaded.\n");
    // Each test runs only if the file is long enough for it, so a foreign file gets the most
    // telling message even when it is short. A 3-byte file that starts with "KS" passes both tests
    // and is refused for its length below.
    if (size >= 2 && (bytes[0] != 'K' || bytes[1] != 'S'))
        return LogStatus(kStatusFailure, "Error: Illegal program identifier.\n");
    if (size >= 4 && ReadLE16(bytes + 2) != kProgramVersion)
        return LogStatus(kStatusFailure, "Error: Illegal program version.\n");
    ProgramRefusal shortFile;
    shortFile.reason = "file shorter than the header";
    shortFile.where = "the header";
    if (size < kProgramHeaderSize) return Refused(name, shortFile);

    ProgramLoader loader(bytes, size);
    // Parse works on its own copy, so a refusal leaves program as it was and nothing has to be
    // undone.
    if (!loader.Parse(ReadHeader(bytes))) return Refused(name, loader.Refusal());
    try {
        loader.Commit(program);
        // The global object is made from the tables, so they have to be in place first.
        if (createGlobal) CreateGlobalScriptObject();
    } catch (const Exception& e) {
        // The script arena is full: nothing of the program stays.
        LogException(e);
        // Commit may have moved the tables and made some of the strings before it threw, so the
        // whole program is unloaded.
        UnloadScriptProgram();
        // Set after the logging and unloading, so this is the status the caller finds.
        SetStatus(kStatusNoObject);
        return false;
    }
    SetStatus(kStatusSuccess);
    return true;
}

}  // namespace

bool LoadScriptProgramFromBytes(const uint8_t* bytes, size_t size, const char* name)
{
    return LoadFromBytes(bytes, size, name, true);
}

// Installs the same tables but does not create the global script object.
bool LoadScriptTablesFromBytes(const uint8_t* bytes, size_t size, const char* name)
{
    return LoadFromBytes(bytes, size, name, false);
}

bool CheckScriptProgram(const uint8_t* bytes, size_t size, ProgramRefusal& refusal)
{
    // Clears what an earlier call may have left, so a null reason reliably means that the program
    // passed.
    refusal = ProgramRefusal{};
    // The size is tested first, which keeps the later conditions from reading beyond a short
    // buffer.
    if (size < kProgramHeaderSize || bytes[0] != 'K' || bytes[1] != 'S' || ReadLE16(bytes + 2) != kProgramVersion) {
        refusal.reason = "not a program file of this version";
        refusal.where = "the header";
        return false;
    }
    // No Commit follows, so this can run while another program is loaded; the staging copy goes
    // away with the loader.
    ProgramLoader loader(bytes, size);
    bool passed = loader.Parse(ReadHeader(bytes));
    refusal = loader.Refusal();
    return passed;
}

bool LoadScriptProgram()
{
    // LoadFromBytes makes the same test, but asking here avoids reading the file for nothing.
    if (KProgram::Get().IsLoaded()) return LogStatus(kStatusFailure, "Error: Program already loaded.\n");
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(kProgramFileName, bytes))
        return LogStatus(kStatusFailure, "Error: Could not load program '%s'.\n", kProgramFileName);
    return LoadScriptProgramFromBytes(bytes.data(), bytes.size(), kProgramFileName);
}

}  // namespace KEngine::Script
