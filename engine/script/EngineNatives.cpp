/*
 * Gives scripts their logging, maths and random functions. Each native reads its arguments from
 * the thread by byte offset, and each returns or hands to StoreResult the byte size of its
 * argument shape. InstallEngineNatives enters them in the table under fixed indices. They keep no
 * state of their own; the random ones share the engine's generator.
 */
#include "engine/script/EngineNatives.h"

#include <cmath>

#include "engine/foundation/Log.h"
#include "engine/foundation/Random.h"
#include "engine/script/KThread.h"
#include "engine/script/NativeMath.h"
#include "engine/script/ScriptString.h"

namespace KEngine::Script {

namespace {

// Argument bytes of the natives' shapes: (x), (result, x), (result, a, b), (result, a, b, c).
constexpr int kOneArg = 4;
// The result takes a 4-byte slot too and is counted. Offsets run backwards from the last argument:
// in (result, a, b, c), c is at 4, b at 8 and a at 12, 16 bytes in all. A wrong size here would
// misstate what the call occupies.
constexpr int kResultAndOne = 8;
constexpr int kResultAndTwo = 12;
constexpr int kResultAndThree = 16;

// The last argument is at offset 4 in every shape, so this serves natives with and without a
// result.
float LastFloat(KThread* thread) { return thread->ArgFloat(4); }

float DrawUnit() { return NativeMath::UnitFromRand(Rand()); }

}  // namespace

// [SECTION] Logging

int Native_Nothing(KThread*, Managed*) { return 0; }

int Native_LogString(KThread* thread, Managed*)
{
    ScriptAddress handle = thread->ArgAddress(4);
    // A zero handle is logged as an empty line and never looked up. The text goes through %s, so
    // percent signs in it are printed, not taken as formats.
    Log("%s\n", handle ? ScriptStringAt(handle).CStr() : "");
    return kOneArg;
}

int Native_LogInt(KThread* thread, Managed*)
{
    Log("%i\n", thread->ArgInt(4));
    return kOneArg;
}

int Native_LogFloat(KThread* thread, Managed*)
{
    Log("%f\n", double(LastFloat(thread)));
    return kOneArg;
}

// [SECTION] Maths

int Native_DegToRad(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, LastFloat(t) * NativeMath::kDegToRad); }
int Native_RadToDeg(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, LastFloat(t) * NativeMath::kRadToDeg); }
// The angle is in radians, as for the other trigonometric natives; scripts holding degrees convert
// first with Native_DegToRad.
int Native_Sin(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::sin(LastFloat(t))); }
int Native_Cos(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::cos(LastFloat(t))); }
int Native_Tan(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::tan(LastFloat(t))); }
int Native_Asin(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::asin(LastFloat(t))); }
// Outside -1 to 1 the result is not a number, as it is for Native_Asin and for Native_Sqrt below
// zero.
int Native_Acos(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::acos(LastFloat(t))); }
int Native_Sqrt(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::sqrt(LastFloat(t))); }
int Native_InvSqrt(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, NativeMath::InvSqrt(LastFloat(t))); }
int Native_AbsFloat(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::fabs(LastFloat(t))); }
// The result stays a float and rounds downwards, not towards zero: -1.5 gives -2.0.
int Native_Floor(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::floor(LastFloat(t))); }
int Native_Ceil(KThread* t, Managed*) { return t->StoreResultFloat(kResultAndOne, std::ceil(LastFloat(t))); }
int Native_AbsInt(KThread* t, Managed*) { return t->StoreResultInt(kResultAndOne, NativeMath::AbsInt(t->ArgInt(4))); }

int Native_Atan2(KThread* t, Managed*)
{
    // The script's first argument, at offset 8, is passed first. Swapping the two offsets would
    // change the angle.
    return t->StoreResultFloat(kResultAndTwo, NativeMath::Atan2(t->ArgFloat(8), t->ArgFloat(4)));
}

int Native_MinInt(KThread* t, Managed*)
{
    int32_t a = t->ArgInt(8), b = t->ArgInt(4);
    return t->StoreResultInt(kResultAndTwo, b < a ? b : a);
}

int Native_MinFloat(KThread* t, Managed*)
{
    float a = t->ArgFloat(8), b = t->ArgFloat(4);
    // A comparison with a value that is not a number is false, so a is returned: (NaN, 1) gives
    // NaN but (1, NaN) gives 1. Native_MaxFloat behaves the same way.
    return t->StoreResultFloat(kResultAndTwo, b < a ? b : a);
}

int Native_MaxInt(KThread* t, Managed*)
{
    int32_t a = t->ArgInt(8), b = t->ArgInt(4);
    return t->StoreResultInt(kResultAndTwo, a < b ? b : a);
}

int Native_MaxFloat(KThread* t, Managed*)
{
    float a = t->ArgFloat(8), b = t->ArgFloat(4);
    return t->StoreResultFloat(kResultAndTwo, a < b ? b : a);
}

int Native_ClampInt(KThread* t, Managed*)
{
    // The clamp is taken as the median of the three arguments: 7 with bounds 0 and 5 gives 5.
    return t->StoreResultInt(kResultAndThree, NativeMath::MedianInt(t->ArgInt(12), t->ArgInt(8), t->ArgInt(4)));
}

int Native_ClampFloat(KThread* t, Managed*)
{
    return t->StoreResultFloat(kResultAndThree,
                      NativeMath::MedianFloat(t->ArgFloat(12), t->ArgFloat(8), t->ArgFloat(4)));
}

int Native_Lerp(KThread* t, Managed*)
{
    // Offsets 12, 8 and 4 hand the arguments over in the order the script wrote them.
    return t->StoreResultFloat(kResultAndThree, NativeMath::Lerp(t->ArgFloat(12), t->ArgFloat(8), t->ArgFloat(4)));
}

// [SECTION] Random numbers: one draw of the engine's generator per call

int Native_RandomInt(KThread* t, Managed*)
{
    return t->StoreResultInt(kResultAndOne, NativeMath::RandomIntFromUnit(DrawUnit(), t->ArgInt(4)));
}

// The single 4-byte slot here is the result, not an argument, so kOneArg fits the size. The two
// natives below share this shape.
int Native_Random(KThread* t, Managed*) { return t->StoreResultFloat(kOneArg, DrawUnit()); }
int Native_RandomSigned(KThread* t, Managed*) { return t->StoreResultFloat(kOneArg, NativeMath::SignedFromUnit(DrawUnit())); }
int Native_RandomArcsine(KThread* t, Managed*) { return t->StoreResultFloat(kOneArg, NativeMath::ArcsineFromUnit(DrawUnit())); }

// [SECTION] Installation

void InstallEngineNatives(NativeTable& table)
{
    struct Entry { uint32_t index; ScriptNative native; };
    // Each row names its own index, so rows may change order freely, but changing a number moves
    // that native to another table entry. Indices 2 to 19 and 23 to 29 are not set here.
    static const Entry entries[] = {
        {1, Native_Nothing},       {20, Native_LogString},     {21, Native_LogInt},
        {22, Native_LogFloat},     {30, Native_DegToRad},      {31, Native_RadToDeg},
        {32, Native_Sin},          {33, Native_Cos},           {34, Native_Tan},
        {35, Native_Asin},         {36, Native_Acos},          {37, Native_Atan2},
        {38, Native_Sqrt},         {39, Native_InvSqrt},       {40, Native_RandomInt},
        {41, Native_Random},       {42, Native_RandomSigned},  {43, Native_RandomArcsine},
        {44, Native_AbsInt},       {45, Native_AbsFloat},      {46, Native_ClampInt},
        {47, Native_ClampFloat},   {48, Native_MinInt},        {49, Native_MinFloat},
        {50, Native_MaxInt},       {51, Native_MaxFloat},      {52, Native_Floor},
        {53, Native_Ceil},         {54, Native_Lerp},
    };
    for (const Entry& entry : entries) table.Install(entry.index, entry.native);
}

}  // namespace KEngine::Script
