/*
 * Edits a list of points and turns it into object text and back. ReadContourBlock takes a braced
 * block and hands its names to the virtual ReadProperty, so a derived list can add its own, such
 * as nested blocks. Write produces the counted form that ReadProperty parses, with number
 * conversions that ignore the locale.
 */
#include "engine/scene/KPointList.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KStream.h"

namespace KEngine {

namespace {

constexpr int kNumberBufferSize = 64;

// The token is consumed even when it does not match, so a failed read can't be retried from the
// same place.
bool Expect(KLexer& lexer, const char* text)
{
    KString token;
    lexer.ReadToken(token);
    return token.Equals(text);
}

// A number token, or "-" and a number token; written without the locale, so read without it too.
bool ReadNumber(KLexer& lexer, double& value)
{
    KString token;
    KLexer::TokenKind kind = lexer.ReadToken(token);
    bool negative = false;
    if (kind == KLexer::kTokenOperator && token.Equals("-")) {
        negative = true;
        kind = lexer.ReadToken(token);
    }
    if (kind != KLexer::kTokenNumber) return false;
    // from_chars leaves the value untouched when it fails, so the 0 set here is what then remains.
    value = 0.0;
    const char* text = token.CStr();
    std::from_chars(text, text + strlen(text), value, std::chars_format::general);
    if (negative) value = -value;
    return true;
}

// A float of the text: beyond the float range it is held at the largest finite value, so what
// is written reads back.
float ToFloat(double value)
{
    constexpr double kLargest = 3.4028234663852886e38;
    return float(value > kLargest ? kLargest : value < -kLargest ? -kLargest : value);
}

void Put(KStream& stream, const char* text) { stream.WriteText(text, 0); }

void PutFloat(KStream& stream, float value)
{
    // The largest float has 39 digits before the point; with sign, point and 6 decimals that is 47
    // characters, which leaves room for the final 0.
    char buffer[kNumberBufferSize];
    *std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6).ptr = 0;
    Put(stream, buffer);
}

}  // namespace

bool KPointList::SetPoint(int32_t index, Vec2 point)
{
    if (!points.IsValidIndex(index)) return false;
    points[index] = point;
    return true;
}

bool KPointList::InsertPoint(Vec2 point, int32_t index)
{
    points.Append(point);
    // The count has already grown, so Count() - 1 is the old count; an index outside the old list
    // leaves the point at the end.
    if (index < 0 || index >= points.Count() - 1) return true;
    // Shifts from the back so that no point is overwritten before it is copied: inserting X at 1
    // in A B C goes from A B C X to A B B C, then A X B C.
    for (int32_t i = points.Count() - 1; i > index; --i) points[i] = points[i - 1];
    points[index] = point;
    return true;
}

bool KPointList::RemovePoint(int32_t index)
{
    if (points.Count() <= 2 || !points.IsValidIndex(index)) return false;
    points.RemoveAt(index);
    return true;
}

bool KPointList::ReadProperty(const KString& name, KLexer& lexer)
{
    if (!name.Equals("Points")) return false;
    double count = 0.0;
    if (!Expect(lexer, "[") || !ReadNumber(lexer, count) || !Expect(lexer, "]") || !Expect(lexer, "=") ||
        !Expect(lexer, "{"))
        return false;
    // Read point by point, so a huge count costs nothing until its points are there.
    count = std::trunc(count);
    // A double counter avoids converting a huge count to an integer. A count of 2.7 was cut to 2,
    // and a negative one reads no points.
    for (double i = 0.0; i < count; ++i) {
        if (i > 0.0 && !Expect(lexer, ",")) return false;
        double x, y, z;
        if (!Expect(lexer, "(") || !ReadNumber(lexer, x) || !Expect(lexer, ";") || !ReadNumber(lexer, y) ||
            !Expect(lexer, ";") || !ReadNumber(lexer, z) || !Expect(lexer, ")"))
            return false;
        // Adds to the points already there; ReadContourBlock empties the list beforehand. The
        // third coordinate must be present but is dropped, and Write puts 0 in its place.
        points.Append(Vec2{ToFloat(x), ToFloat(y)});
    }
    return Expect(lexer, "}");
}

bool KPointList::Write(KStream& stream)
{
    char header[kNumberBufferSize];
    char* end = std::to_chars(header, header + sizeof header - 1, points.Count()).ptr;
    *end = 0;
    Put(stream, "Points[");
    Put(stream, header);
    Put(stream, "] =\n{\n");
    for (int32_t i = 0; i < points.Count(); ++i) {
        Put(stream, "( ");
        PutFloat(stream, points[i].x);
        Put(stream, " ; ");
        PutFloat(stream, points[i].y);
        Put(stream, " ; 0.000000 )");
        // No comma follows the last point, as ReadProperty expects the closing brace there.
        Put(stream, i + 1 < points.Count() ? ",\n" : "\n");
    }
    Put(stream, "}\n");
    return true;
}

bool ReadContourBlock(KLexer& lexer, KPointList& list)
{
    list.ClearPoints();
    KString token;
    if (lexer.ReadToken(token) != KLexer::kTokenOperator || !token.Equals("{")) return false;
    for (;;) {
        const KLexer::TokenKind kind = lexer.ReadToken(token);
        if (kind == KLexer::kTokenOperator && token.Equals("}")) return true;
        if (kind != KLexer::kTokenIdentifier || !list.ReadProperty(token, lexer)) break;
    }
    // Points read before the failure are dropped, so a refused block leaves none behind.
    list.ClearPoints();
    return false;
}

}  // namespace KEngine
