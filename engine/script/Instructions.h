// Instructions: the 107 operations of the script machine, their operands and the internal form
// the loader translates the file's 19-byte records into.
#pragma once

#include <cstdint>

namespace KEngine::Script {

constexpr uint32_t kInstructionSize = 19;  // bytes of one record in the program file
constexpr uint32_t kOpcodeCount = 107;

// How an operation uses one operand: access in the top three bits, value size in bytes below.
enum OperandUse : uint8_t {
    kUnused = 0,
    kRead = 0x20,     // a value of the given size
    kWrite = 0x40,    // produced into the operand
    kModify = 0x60,   // read and written
    kAddress = 0x80,  // only its address is taken
    kString = 0xA0,   // a string variable, or with an immediate the string constant of that index
    kJump = 0xC0,     // a jump offset in whole instructions
};
constexpr uint8_t R4 = kRead | 4, R8 = kRead | 8, R12 = kRead | 12, R16 = kRead | 16;
constexpr uint8_t W4 = kWrite | 4, W8 = kWrite | 8, W12 = kWrite | 12, W16 = kWrite | 16;
constexpr uint8_t M4 = kModify | 4, A0 = kAddress, S4 = kString | 4, J4 = kJump | 4, N0 = kUnused;
constexpr uint8_t OperandAccess(uint8_t use) { return use & 0xE0; }
constexpr uint8_t OperandSize(uint8_t use) { return use & 0x1F; }

// The vector family: V(prefix, first code, component count, operand sizes of n floats).
#define KS_VECTOR_OPS(X, P, B, RN, WN)                                      \
    X(B + 0, P##Move, #P "mov", WN, RN, N0)                                 \
    X(B + 1, P##Add, #P "add", WN, RN, RN)                                  \
    X(B + 2, P##Sub, #P "sub", WN, RN, RN)                                  \
    X(B + 3, P##Mul, #P "mul", WN, RN, RN)                                  \
    X(B + 4, P##Div, #P "div", WN, RN, RN)                                  \
    X(B + 5, P##Neg, #P "neg", WN, RN, N0)                                  \
    X(B + 6, P##AddScalar, #P "adds", WN, RN, R4)                           \
    X(B + 7, P##MulScalar, #P "muls", WN, RN, R4)                           \
    X(B + 8, P##SubScalar, #P "subs", WN, RN, R4)                           \
    X(B + 9, P##ScalarSub, #P "rsubs", WN, R4, RN)                          \
    X(B + 10, P##DivScalar, #P "divs", WN, RN, R4)                          \
    X(B + 11, P##ScalarDiv, #P "rdivs", WN, R4, RN)                         \
    X(B + 12, P##Dot, #P "dot", W4, RN, RN)

// X(code, name, mnemonic, operand 0, operand 1, operand 2); operand 0 is the destination.
#define KS_OPCODES(X)                                     \
    X(0, Nop0, "nop0", N0, N0, N0)                        \
    X(1, Move, "mov", W4, R4, N0)                         \
    X(2, Add, "add", W4, R4, R4)                          \
    X(3, Sub, "sub", W4, R4, R4)                          \
    X(4, Mul, "mul", W4, R4, R4)                          \
    X(5, Div, "div", W4, R4, R4)                          \
    X(6, Mod, "mod", W4, R4, R4)                          \
    X(7, Neg, "neg", W4, R4, N0)                          \
    X(8, Eq, "eq", W4, R4, R4)                            \
    X(9, Ne, "ne", W4, R4, R4)                            \
    X(10, Gt, "gt", W4, R4, R4)                           \
    X(11, Lt, "lt", W4, R4, R4)                           \
    X(12, Ge, "ge", W4, R4, R4)                           \
    X(13, Le, "le", W4, R4, R4)                           \
    X(14, LogicAnd, "land", W4, R4, R4)                   \
    X(15, LogicXor, "lxor", W4, R4, R4)                   \
    X(16, LogicOr, "lor", W4, R4, R4)                     \
    X(17, LogicNot, "lnot", W4, R4, N0)                   \
    X(18, BitAnd, "and", W4, R4, R4)                      \
    X(19, BitXor, "xor", W4, R4, R4)                      \
    X(20, BitOr, "or", W4, R4, R4)                        \
    X(21, BitNot, "not", W4, R4, N0)                      \
    X(22, ShiftRight, "shr", W4, R4, R4)                  \
    X(23, ShiftLeft, "shl", W4, R4, R4)                   \
    X(24, FAdd, "fadd", W4, R4, R4)                       \
    X(25, FSub, "fsub", W4, R4, R4)                       \
    X(26, FMul, "fmul", W4, R4, R4)                       \
    X(27, FDiv, "fdiv", W4, R4, R4)                       \
    X(28, FNeg, "fneg", W4, R4, N0)                       \
    X(29, FEq, "feq", W4, R4, R4)                         \
    X(30, FNe, "fne", W4, R4, R4)                         \
    X(31, FGt, "fgt", W4, R4, R4)                         \
    X(32, FLt, "flt", W4, R4, R4)                         \
    X(33, FGe, "fge", W4, R4, R4)                         \
    X(34, FLe, "fle", W4, R4, R4)                         \
    X(35, FloatToInt, "ftoi", W4, R4, N0)                 \
    X(36, IntToFloat, "itof", W4, R4, N0)                 \
    KS_VECTOR_OPS(X, v2, 37, R8, W8)                      \
    KS_VECTOR_OPS(X, v3, 50, R12, W12)                    \
    X(63, v3Cross, "v3cross", W12, R12, R12)              \
    KS_VECTOR_OPS(X, v4, 64, R16, W16)                    \
    X(77, StringNew, "snew", W4, N0, N0)                  \
    X(78, StringDelete, "sdel", M4, N0, N0)               \
    X(79, StringAssign, "sset", R4, S4, N0)               \
    X(80, StringConcat, "scat", R4, R4, R4)               \
    X(81, StringEq, "seq", W4, R4, R4)                    \
    X(82, StringNe, "sne", W4, R4, R4)                    \
    X(83, ArrayLength, "alen", W4, R4, N0)                \
    X(84, ArrayResize, "aresize", M4, R4, R4)             \
    X(85, Nop, "nop", N0, N0, N0)                         \
    X(86, RefTest, "rtest", W4, R4, N0)                   \
    X(87, RefClear, "rclear", W4, N0, N0)                 \
    X(88, RefRelease, "rrelease", M4, N0, N0)             \
    X(89, RefAssign, "rset", M4, R4, N0)                  \
    X(90, Reserve, "reserve", R4, N0, N0)                 \
    X(91, Commit, "commit", R4, N0, N0)                   \
    X(92, Pop, "pop", R4, N0, N0)                         \
    X(93, AddressOf, "addr", W4, A0, N0)                  \
    X(94, Sleep, "sleep", R4, N0, N0)                     \
    X(95, Wait, "wait", N0, N0, N0)                       \
    X(96, PopWait, "popwait", N0, N0, N0)                 \
    X(97, Yield, "yield", N0, N0, N0)                     \
    X(98, Jump, "jmp", J4, N0, N0)                        \
    X(99, JumpIf, "jnz", R4, J4, N0)                      \
    X(100, JumpIfNot, "jz", R4, J4, N0)                   \
    X(101, CallGlobal, "gcall", R4, N0, N0)               \
    X(102, CallOwn, "call", R4, N0, N0)                   \
    X(103, CallNative, "ncall", R4, N0, N0)               \
    X(104, CallIndirect, "icall", R4, R4, N0)             \
    X(105, Return, "ret", R4, N0, N0)                     \
    X(106, GotoState, "state", R4, N0, N0)

// The operand-mode combinations that get a specialised form of an operation: destination,
// first and second operand. F frame, I immediate, G global, S self (all near), T top (an argument
// being built from the caller's own; checked against the top chunk). Extra arguments pass through to X.
#define KS_MODE_FORMS(X, name, ...)                                      \
    X(name, FFF, kModeFrame, kModeFrame, kModeFrame, __VA_ARGS__)        \
    X(name, FFI, kModeFrame, kModeFrame, kModeImmediate, __VA_ARGS__)    \
    X(name, FFG, kModeFrame, kModeFrame, kModeGlobal, __VA_ARGS__)       \
    X(name, SSS, kModeSelf, kModeSelf, kModeSelf, __VA_ARGS__)           \
    X(name, TFI, kModeTopFar, kModeFrame, kModeImmediate, __VA_ARGS__)

// The operations that have them (the fused comparisons included).
#define KS_SPECIALISED(X)                                                \
    KS_MODE_FORMS(X, Add) KS_MODE_FORMS(X, Sub) KS_MODE_FORMS(X, Mul)    \
    KS_MODE_FORMS(X, Eq) KS_MODE_FORMS(X, Ne) KS_MODE_FORMS(X, Gt)       \
    KS_MODE_FORMS(X, Lt) KS_MODE_FORMS(X, Ge) KS_MODE_FORMS(X, Le)       \
    KS_MODE_FORMS(X, FusedEq) KS_MODE_FORMS(X, FusedNe)                  \
    KS_MODE_FORMS(X, FusedGt) KS_MODE_FORMS(X, FusedLt)                  \
    KS_MODE_FORMS(X, FusedGe) KS_MODE_FORMS(X, FusedLe)                  \
    KS_MODE_FORMS(X, FAdd) KS_MODE_FORMS(X, FSub) KS_MODE_FORMS(X, FMul) \
    KS_MODE_FORMS(X, FDiv) KS_MODE_FORMS(X, FEq) KS_MODE_FORMS(X, FNe)   \
    KS_MODE_FORMS(X, FGt) KS_MODE_FORMS(X, FLt) KS_MODE_FORMS(X, FGe)    \
    KS_MODE_FORMS(X, FLe)

enum Opcode : uint8_t {
#define KS_ENUM(code, name, mnemonic, a, b, c) kOp##name = code,
    KS_OPCODES(KS_ENUM)
#undef KS_ENUM
    // Not in any file: the guard after the last instruction, so running off the end faults.
    kOpEndOfCode = kOpcodeCount,
    // Not in any file either: an integer comparison whose result the next instruction, a
    // conditional jump, tests at once. The loader fuses the pair; the jump stays a plain
    // instruction for anyone who jumps to it.
    kOpFusedEq,
    kOpFusedNe,
    kOpFusedGt,
    kOpFusedLt,
    kOpFusedGe,
    kOpFusedLe,
    // Not in any file either: forms of the hot arithmetic and comparisons for one combination of
    // near operand modes, chosen at load, so the machine adds the value to a fixed base.
#define KS_SPECIAL_ENUM(name, form, m0, m1, m2, ...) kOp##name##form,
    KS_SPECIALISED(KS_SPECIAL_ENUM)
#undef KS_SPECIAL_ENUM
    // Not in any file either: a call's stack work with the counts the loader read from the
    // immediates. Each keeps its plain operand 0 (what its general path reads) and holds the count
    // in operand 1, the slot in operand 2: a reserve (operand 2 is 1 when the code after it writes
    // every reserved byte before the commit); a commit with the own or global call after it
    // in one step, the call staying a plain instruction for anyone who jumps to it; a return.
    kOpReserveCount,
    kOpCommitCallGlobal,
    kOpCommitCallOwn,
    kOpReturnCount,
    // Not in any file either: the address of a near frame operand into a top-of-stack one, the
    // usual way to pass a local by reference; and a move through the address a near frame
    // operand holds, the usual way to return a result.
    kOpAddressOfTF,
    kOpMoveThroughFrame,
    // Not in any file either: a commit with the native call after it, which names its native by
    // an immediate, in one step: the count in operand 1, the native's index in operand 2.
    kOpCommitCallNative,
    // Not in any file either: a move of a near operand (an immediate, from the pool, included)
    // into a top-of-stack one, the usual way to push an argument.
    kOpMoveToTop,
    // Not in any file either: a counted reserve whose code writes every reserved byte, with the
    // address-of into the reserved bytes after it (a result's place) in one step; the address-of
    // stays a plain instruction for anyone who jumps to it.
    kOpReserveAddress,
    kInternalOpcodeCount,
};
static_assert(kInternalOpcodeCount <= 256);


struct OpcodeInfo {
    const char* mnemonic;
    uint8_t operands[3];
};

// Null for codes above 106.
const OpcodeInfo* GetOpcodeInfo(uint8_t code);
// The code of a mnemonic, or -1.
int FindOpcode(const char* mnemonic);

// Where an operand lives, decoded once at load from the file's mode byte (kind = m & 3,
// base = (m >> 2) & 7). A direct global, self or frame operand whose value is below kNearReach
// is near: the loader bounded it by its block, and the machine adds it to its base without a
// check. Larger values, negative stack offsets included, and every top-of-stack operand are far
// and checked against their block or chunk.
enum OperandMode : uint8_t {
    kModeImmediate,  // once loaded, the offset of the immediate in the constant pool (a mode form: the value)
    kModeGlobal,     // global data block + value
    kModeSelf,       // running object's data block + value
    kModeFrame,      // current stack at frame base + value
    kModeTop,        // current stack at top + value
    kModeGlobalFar,  // the same four, for values that need the check (stack offsets are signed)
    kModeSelfFar,
    kModeFrameFar,
    kModeTopFar,
    kModeGlobalIndirect,  // the word there is the address
    kModeSelfIndirect,
    kModeFrameIndirect,
    kModeTopIndirect,
    kModeAbsolute,  // the value is an arena address (string-constant words, distant immediates)
    // An argument's word read through the stack's own look-up: set by the loader where it does
    // not know the arguments, which then stay behind when the frame opens a chunk.
    kModeFrameIndirectBelow,
    kModeCount,
};
constexpr uint8_t kFarModes = kModeGlobalFar - kModeGlobal;
constexpr uint8_t kIndirectModes = kModeGlobalIndirect - kModeGlobal;

// Where the loader keeps an immediate jump's offset itself, in the operand no jump uses.
constexpr int kJumpOffset = 2;

// The machine's form of one instruction: aligned and decoded.
struct alignas(16) Instruction {
    uint8_t op = 0;
    uint8_t mode[3] = {};
    uint32_t value[3] = {};
};
static_assert(sizeof(Instruction) == 16);

// Decodes and checks one file record: a known operation, operand modes the machine can address,
// no immediate where a value is written or larger than its field, immediate jumps that stay
// inside the code, string constants that exist. False for anything else.
bool TranslateInstruction(const uint8_t* record, uint32_t index, uint32_t instructionCount,
                          uint32_t stringCount, Instruction& out);

// Marks comparisons that feed the conditional jump after them (after the constant pool is made).
void FuseInstructions(Instruction* code, uint32_t count);

// Gives the operations of KS_SPECIALISED, address-of and moves their form for the modes they
// have, if there is one (after fusing). A form's immediate operands hold their value itself, which pool holds by its
// offset / 4.
void SpecialiseInstructions(Instruction* code, uint32_t count, const uint32_t* pool, uint32_t poolWords);

// Gives reserve (with the address-of after it, where it can), commit before an own, global or
// native call, and return their counted forms where the count (and the slot or index) are
// immediates, and keeps every immediate jump's offset at kJumpOffset;
// pool holds the immediates' values by their offset / 4.
void FuseCallInstructions(Instruction* code, uint32_t count, const uint32_t* pool, uint32_t poolWords);

}  // namespace KEngine::Script
