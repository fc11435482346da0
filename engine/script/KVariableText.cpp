// The text form of script values inside object text: one assignment per variable,
// "name = value;", "name[n] = { v, v }", structs as brace blocks of assignments.
#include "engine/script/KVariable.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KStream.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/KProgram.h"

namespace KEngine::Script {

// [SECTION] Tokens and numbers

namespace {

// The longest float text is 47 characters: a sign, 39 digits, the point and 6 decimals. That
// leaves ample room for the terminator.
constexpr int kNumberBufferSize = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a token's leading decimal digits, held within the int range.
int64_t LeadingDigits(const char* text, bool& any)
{
    int64_t value = 0;
    any = false;
    for (const char* p = text; IsDigit(*p); ++p) {
        any = true;
        // Digits stop counting once the value has passed INT32_MAX, so a long token cannot
        // overflow 64 bits: "99999999999" ends as 9999999999. The result can therefore still
        // exceed the int range, and callers clamp it. "12ab" gives 12.
        if (value <= INT32_MAX) value = value * 10 + (*p - '0');
    }
    return value;
}

// A decimal number with fraction and exponent at the token's start; hex, "nan" and "inf" are
// not numbers of the text form.
double LeadingDecimal(const char* text, bool& any)
{
    // The sign has already been taken off by ReadSignedToken, so ".5" and "5" pass here while "."
    // alone does not.
    any = IsDigit(text[0]) || (text[0] == '.' && IsDigit(text[1]));
    double value = 0.0;
    if (any) std::from_chars(text, text + strlen(text), value, std::chars_format::general);
    return value;
}

// A token, or "-" and the token after it; false at the end of the text.
bool ReadSignedToken(KLexer& lexer, KString& text, bool& negative)
{
    // The minus sign is expected as a token of its own. A "-" with nothing after it counts as the
    // end of the text.
    negative = false;
    if (lexer.ReadToken(text) == KLexer::kTokenEnd) return false;
    if (text.Equals("-")) {
        negative = true;
        if (lexer.ReadToken(text) == KLexer::kTokenEnd) return false;
    }
    return true;
}

// The message is passed as an argument, so a percent sign in it is not taken for a format.
bool Fail(const char* message) { return LogStatus(kStatusFailure, "%s", message); }

bool ReadIntValue(KLexer& lexer, int32_t& out)
{
    KString text;
    bool negative;
    if (!ReadSignedToken(lexer, text, negative)) return Fail("KIntVar::ReadSingleValue(): Value expected.\n");
    bool any;
    int64_t value = LeadingDigits(text.CStr(), any);
    // A token that is no number is still consumed and counts as a successful read of 0, so one bad
    // value does not stop the rest of the text.
    if (!any) Log("KIntVar::ReadSingleValue(): '%s' is not a number, 0 taken.\n", text.CStr());
    // Negated in 64 bits before clamping, which keeps the lowest int reachable: "-2147483648"
    // arrives exactly, while "3000000000" becomes 2147483647.
    value = negative ? -value : value;
    out = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
    return true;
}

bool ReadFloatValue(KLexer& lexer, float& out, const char* where)
{
    KString text;
    bool negative;
    if (!ReadSignedToken(lexer, text, negative))
        return LogStatus(kStatusFailure, "%s: Value expected.\n", where);
    bool any;
    double value = LeadingDecimal(text.CStr(), any);
    if (!any) Log("%s: '%s' is not a number, 0 taken.\n", where, text.CStr());
    out = static_cast<float>(negative ? -value : value);
    return true;
}

void Put(KStream& stream, const char* text) { stream.WriteText(text, 0); }

// "%f" and "%i" without the locale.
void PutFloat(KStream& stream, float value)
{
    // Six decimals are always written, so 0.1 becomes "0.100000" and anything nearer to zero than
    // half a millionth loses its value.
    char buffer[kNumberBufferSize];
    *std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6).ptr = 0;
    Put(stream, buffer);
}

void PutInt(KStream& stream, int32_t value)
{
    char buffer[kNumberBufferSize];
    *std::to_chars(buffer, buffer + sizeof buffer - 1, value).ptr = 0;
    Put(stream, buffer);
}

}  // namespace

// [SECTION] Whole variables

void KVariable::Write(ScriptAddress variable, KStream& stream) const
{
    uint32_t n = ElementCount(variable);
    // An empty dynamic array leaves no trace in the text, not even its name, so reading that text
    // back does not touch the array.
    if (n == 0) return;
    Put(stream, Name());
    if (count != 1) {
        Put(stream, "[");
        PutInt(stream, int32_t(n));
        Put(stream, "]");
    }
    Put(stream, " = ");
    if (count == 1) {
        WriteSingleValue(variable, stream);
        // A struct value closes itself with "}" and a newline. Read looks for a ";" only after
        // other types, so the two must change together.
        if (!IsStruct()) Put(stream, ";\n");
        return;
    }
    Put(stream, "{\n");
    // Three ints 1, 2 and 3 come out as "name[3] = {", then "1,", "2," and "3}" on lines of their
    // own. ReadElements depends on exactly one separator token between elements.
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) Put(stream, ",\n");
        WriteSingleValue(ElementAddress(variable, i), stream);
    }
    Put(stream, "}\n");
}

bool KVariable::Read(ScriptAddress variable, KLexer& lexer) const
{
    KString token;
    lexer.ReadToken(token);
    // Stays 0 for an array given without a subscript, which then accepts only an empty pair of
    // braces and keeps its elements.
    uint32_t n = 0;
    if (token.Equals("[")) {
        if (lexer.ReadToken(token) != KLexer::kTokenNumber)
            return Fail("KVariable::Read(): Array subscript expected.\n");
        bool any;
        int64_t subscript = LeadingDigits(token.CStr(), any);
        // Clamped rather than cut to 32 bits: 4294967297 would otherwise turn into 1 and pass the
        // size checks below.
        n = uint32_t(subscript > int64_t(UINT32_MAX) ? UINT32_MAX : subscript);
        if (count == 1) return Fail("KVariable::Read(): Unexpected array subscript found.\n ");
        if (count == 0) {
            // The resize has to come before any element is read, because element addresses depend
            // on the block it leaves. It is not undone if the text fails later on.
            if (!ResizeDynamic(n, variable)) return false;
        } else if (count < n) {
            return Fail("KVariable::Read(): Specified array size too big.\n ");
        }
        lexer.ReadToken(token);
        if (!token.Equals("]")) return Fail("KVariable::Read(): ']' expected.\n ");
        lexer.ReadToken(token);
    }
    if (!token.Equals("=")) return Fail("KVariable::Read(): '=' expected.\n ");
    if (count == 1) {
        if (!ReadSingleValue(variable, lexer)) return false;
        // Only a ";" is dropped: a "}" or the next name after a value without one stays.
        if (!IsStruct()) {
            // The mark is taken before looking ahead, so that a token belonging to the next
            // assignment can be put back. The token's kind is checked too, so text of another kind
            // that happens to read ";" is not dropped.
            KLexer::Mark afterValue = lexer.GetMark();
            if (lexer.ReadToken(token) != KLexer::kTokenOperator || !token.Equals(";")) lexer.Rewind(afterValue);
        }
    } else if (!ReadElements(variable, n, lexer)) {
        return false;
    }
    SetStatus(kStatusSuccess);
    return true;
}

bool KVariable::ReadElements(ScriptAddress variable, uint32_t n, KLexer& lexer) const
{
    KString token;
    lexer.ReadToken(token);
    if (!token.Equals("{")) return Fail("KVariable::Read(): '{' expected.\n ");
    for (uint32_t i = 0; i < n; ++i) {
        // Skips one separator token without looking at what it is.
        if (i > 0) lexer.ReadToken(token);
        // Elements are stored as they are read, so a failure part way leaves the earlier ones
        // changed.
        if (!ReadSingleValue(ElementAddress(variable, i), lexer)) return false;
    }
    lexer.ReadToken(token);
    // More values than the subscript announced end up here: after n elements the next token is a
    // separator instead of the brace, and the read fails.
    if (!token.Equals("}")) return Fail("KClass::Read(): '}' expected.\n ");
    return true;
}

// [SECTION] Scalars

bool KBoolVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    KString token;
    if (lexer.ReadToken(token) == KLexer::kTokenEnd) return Fail("KBoolVar::ReadSingleValue(): Value expected.\n");
    // Case does not matter, so "TRUE" is accepted. Digits are not: "1" is logged, the old value
    // stays and reading goes on.
    if (strcasecmp(token.CStr(), "false") == 0)
        ScriptArena::WriteInt(value, 0);
    else if (strcasecmp(token.CStr(), "true") == 0)
        ScriptArena::WriteInt(value, 1);
    else
        Log("KBoolVar::ReadSingleValue(): '%s' is neither true nor false, value kept.\n", token.CStr());
    return true;
}

void KBoolVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    Put(stream, ScriptArena::ReadWord(value) != 0 ? "true" : "false");
}

bool KIntVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    int32_t read = 0;
    // The variable is written only after a successful read, so text that ends early leaves it
    // unchanged.
    if (!ReadIntValue(lexer, read)) return false;
    ScriptArena::WriteInt(value, read);
    return true;
}

void KIntVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    PutInt(stream, ScriptArena::ReadInt(value));
}

bool KFloatVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    float read = 0.0f;
    if (!ReadFloatValue(lexer, read, "KFloatVar::ReadSingleValue()")) return false;
    ScriptArena::WriteFloat(value, read);
    return true;
}

void KFloatVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    PutFloat(stream, ScriptArena::ReadFloat(value));
}

bool KEnumVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    KString token;
    if (lexer.ReadToken(token) == KLexer::kTokenEnd) return Fail("KEnumVar::ReadSingleValue(): Value expected.\n");
    const KProgram& program = KProgram::Get();
    int32_t position = 0;
    int32_t enumerators = type->enumerators.Count();
    while (position < enumerators && !program.Identifier(type->enumerators[position]).Equals(token)) ++position;
    if (position == enumerators)
        Log("KEnumVar::ReadSingleValue(): '%s' is no value of '%s'.\n", token.CStr(),
            program.Identifier(type->name).CStr());
    // An unknown name stores the number of enumerators, one past the last valid position. For an
    // enum of 3 that is 3, which WriteSingleValue then puts out as a number.
    ScriptArena::WriteInt(value, position);
    return true;
}

void KEnumVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    // Read as unsigned, so one comparison also catches negative values: -1 becomes 4294967295,
    // fails the range test and is written as -1.
    uint32_t position = ScriptArena::ReadWord(value);
    if (position < uint32_t(type->enumerators.Count()))
        Put(stream, KProgram::Get().Identifier(type->enumerators[int32_t(position)]).CStr());
    else
        PutInt(stream, int32_t(position));
}

// [SECTION] Strings and references

bool KStringVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    KString token;
    if (lexer.ReadToken(token) == KLexer::kTokenEnd) return Fail("KStringVar::ReadSingleValue(): Value expected.\n");
    // Whatever token comes next is taken as the text, with no check of its kind.
    SetText(value, token);
    return true;
}

void KStringVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    WriteQuotedString(stream, Text(value));
}

// References have no text form. Nothing is consumed here and nothing is written below, so a scalar
// appears as "name = ;", which Read accepts while leaving the reference alone.
bool KObjectVar::ReadSingleValue(ScriptAddress, KLexer&) const { return true; }

void KObjectVar::WriteSingleValue(ScriptAddress, KStream&) const {}

// [SECTION] Structs and vectors

bool KStructVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    KString token;
    lexer.ReadToken(token);
    if (!token.Equals("{")) return Fail("KStructVar::ReadSingleValue(): '{' expected.\n ");
    // Each pass starts at a field name; the field's Read takes the rest of the assignment and
    // leaves the next name or the closing brace. Fields may come in any order, those not mentioned
    // keep their values, and the later of two assignments wins.
    for (lexer.ReadToken(token); !token.Equals("}"); lexer.ReadToken(token)) {
        const KVariable* field = FindField(token);
        if (!field) return Fail("KStructVar::ReadSingleValue(): Field name expected.\n");
        // The field's offset is relative to this struct, so nested structs add up their offsets as
        // the calls go deeper.
        if (!field->Read(value + field->offset, lexer)) return false;
    }
    return true;
}

void KStructVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    Put(stream, "{\n");
    // Each field writes a full assignment with its own name, which is what lets ReadSingleValue
    // find it again by name.
    for (const auto& field : fields) field->Write(value + field->offset, stream);
    Put(stream, "}\n");
}

bool KVecVar::ReadSingleValue(ScriptAddress value, KLexer& lexer) const
{
    KString token;
    lexer.ReadToken(token);
    if (!token.Equals("(")) return Fail("KVecVar::ReadSingleValue(): '(' expected.\n ");
    // Read whole before storing, so a value cut short leaves the vector as it was.
    float read[kMaxComponents] = {};
    for (int i = 0; i < components; ++i) {
        // One token is skipped between components, whatever it is, so "( 1 , 2 )" reads the same
        // as the " ; " form that WriteSingleValue produces.
        if (i > 0) lexer.ReadToken(token);
        if (!ReadFloatValue(lexer, read[i], "KVecVar::ReadSingleValue()")) return false;
    }
    if (lexer.ReadToken(token) == KLexer::kTokenEnd) return Fail("KVecVar::ReadSingleValue(): ')' expected.\n");
    for (int i = 0; i < components; ++i) ScriptArena::WriteFloat(value + 4 * uint32_t(i), read[i]);
    return true;
}

void KVecVar::WriteSingleValue(ScriptAddress value, KStream& stream) const
{
    Put(stream, "( ");
    // A vector of 1 and 2 is written as "( 1.000000 ; 2.000000 )".
    for (int i = 0; i < components; ++i) {
        if (i > 0) Put(stream, " ; ");
        PutFloat(stream, ScriptArena::ReadFloat(value + 4 * uint32_t(i)));
    }
    Put(stream, " )");
}

}  // namespace KEngine::Script
