/*
 * Stores elements and attributes as doubly linked lists of heap objects, each with its own copy of
 * its strings. The parser appends ready-made nodes directly, while the public methods check names
 * first and then use the same append and find helpers. Typed getters and setters go through the
 * text form, so a value is held only as a string and converted at each access. Deleting a node
 * deletes everything below it.
 */
#include "engine/foundation/XmlNode.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstring>

namespace Utility {

namespace {

constexpr int kNumberTextSize = 64;

// Takes a length because the parser's strings are not terminated. The result is released with
// delete[].
char* CopyText(const char* text, int length)
{
    char* copy = new char[size_t(length) + 1];
    memcpy(copy, text, size_t(length));
    copy[length] = 0;
    return copy;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool IsXmlIdentifier(const char* text)
{
    if (!text || !(IsLetter(*text) || *text == '_')) return false;
    for (++text; *text; ++text)
        if (!(IsLetter(*text) || IsDigit(*text) || *text == '_')) return false;
    return true;
}

int XmlTextToInt(const char* text)
{
    while (IsSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; IsDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // Clamping at each digit to 2147483648 keeps the product far below overflow and still lets
        // INT_MIN be reached. "9999999999" ends at that limit and returns INT_MAX; with a minus
        // sign it returns INT_MIN.
        if (value > -(long long)INT_MIN) value = -(long long)INT_MIN;
    }
    if (negative) value = -value;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

float XmlTextToFloat(const char* text)
{
    while (IsSpace(*text)) ++text;
    // std::from_chars accepts a leading minus but no plus.
    if (*text == '+') ++text;
    double value = 0;
    std::from_chars_result result = std::from_chars(text, text + strlen(text), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large overflows to infinity like strtod; too small underflows to zero.
        const char* exponent = strpbrk(text, "eE");
        // Only a minus after the exponent letter marks the number as too small: "1e400" becomes
        // infinity and "1e-400" becomes 0.
        bool huge = !exponent || exponent[1] != '-';
        value = huge ? (*text == '-' ? -HUGE_VAL : HUGE_VAL) : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0;
    }
    return static_cast<float>(value);
}

// [SECTION] Attributes

XmlAttribute::XmlAttribute(const char* attributeName, int nameLength, const char* text, int valueLength)
{
    name = CopyText(attributeName, nameLength);
    if (text) value = CopyText(text, valueLength);
}

XmlAttribute::~XmlAttribute()
{
    delete[] name;
    delete[] value;
}

// The old value is freed before the copy, so text must not point into it, and pointers obtained
// earlier from GetAttribute become invalid.
void XmlAttribute::SetValue(const char* text, int length)
{
    delete[] value;
    value = text ? CopyText(text, length) : nullptr;
}

// [SECTION] Elements

XmlNodeImpl::XmlNodeImpl(const char* elementName, int nameLength) { name = CopyText(elementName, nameLength); }

XmlNodeImpl::~XmlNodeImpl()
{
    // Iterative over siblings so a long list of children costs no stack depth.
    for (XmlNodeImpl* child = firstChild; child;) {
        // The link is read before the delete, which destroys it. Deleting a child runs this
        // destructor again, so stack use grows with nesting depth.
        XmlNodeImpl* following = child->next;
        delete child;
        child = following;
    }
    for (XmlAttribute* attribute = firstAttribute; attribute;) {
        XmlAttribute* following = attribute->next;
        delete attribute;
        attribute = following;
    }
    delete[] name;
}

void XmlNodeImpl::AppendChild(XmlNodeImpl* child)
{
    // With an empty list lastChild is null, so the child becomes firstChild as well. The child
    // must not already be in another list, as its links are overwritten.
    child->previous = lastChild;
    child->next = nullptr;
    (lastChild ? lastChild->next : firstChild) = child;
    lastChild = child;
}

void XmlNodeImpl::AppendAttribute(XmlAttribute* attribute)
{
    attribute->previous = lastAttribute;
    attribute->next = nullptr;
    (lastAttribute ? lastAttribute->next : firstAttribute) = attribute;
    lastAttribute = attribute;
}

// The length lets the parser pass a name straight from its buffer. The zero check rejects longer
// stored names that merely begin with it.
XmlAttribute* XmlNodeImpl::FindAttribute(const char* attributeName, int length) const
{
    for (XmlAttribute* a = firstAttribute; a; a = a->next)
        if (strncmp(a->name, attributeName, size_t(length)) == 0 && a->name[length] == 0) return a;
    return nullptr;
}

XmlNode* XmlNodeImpl::FindChild(const char* childName) const
{
    if (!childName) return nullptr;
    for (XmlNodeImpl* child = firstChild; child; child = child->next)
        if (strcmp(child->name, childName) == 0) return child;
    return nullptr;
}

XmlNode* XmlNodeImpl::AddChild(const char* childName)
{
    if (!IsXmlIdentifier(childName)) return nullptr;
    auto* child = new XmlNodeImpl(childName, static_cast<int>(strlen(childName)));
    AppendChild(child);
    return child;
}

const char* XmlNodeImpl::GetAttribute(const char* attributeName, const char* fallback) const
{
    if (!attributeName) return fallback;
    XmlAttribute* a = FindAttribute(attributeName, static_cast<int>(strlen(attributeName)));
    if (!a) return fallback;
    return a->value ? a->value : "";
}

int XmlNodeImpl::GetAttributeInt(const char* attributeName, int fallback) const
{
    // The null fallback tells a missing attribute from one without value: the first returns the
    // caller's fallback, the second reads as "" and gives 0.
    const char* text = GetAttribute(attributeName, nullptr);
    return text ? XmlTextToInt(text) : fallback;
}

float XmlNodeImpl::GetAttributeFloat(const char* attributeName, float fallback) const
{
    const char* text = GetAttribute(attributeName, nullptr);
    return text ? XmlTextToFloat(text) : fallback;
}

void XmlNodeImpl::SetAttribute(const char* attributeName, const char* value)
{
    if (!IsXmlIdentifier(attributeName)) return;
    int nameLength = static_cast<int>(strlen(attributeName));
    int valueLength = value ? static_cast<int>(strlen(value)) : 0;
    // An existing attribute is changed in place and so keeps its position in the list.
    if (XmlAttribute* a = FindAttribute(attributeName, nameLength)) a->SetValue(value, valueLength);
    else AppendAttribute(new XmlAttribute(attributeName, nameLength, value, valueLength));
}

void XmlNodeImpl::SetAttributeInt(const char* attributeName, int value)
{
    // One byte is held back for the terminator; an int needs at most 11 characters.
    char text[kNumberTextSize];
    *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
    SetAttribute(attributeName, text);
}

void XmlNodeImpl::SetAttributeFloat(const char* attributeName, float value)
{
    // "%f" of a float can need 39 digits before the point.
    char text[kNumberTextSize];
    // The longest result has a sign, 39 digits, the point and 6 decimals, 47 characters in all, so
    // it fits. For example, 1.5 is written as "1.500000".
    std::to_chars_result result = std::to_chars(text, text + sizeof text - 1, double(value), std::chars_format::fixed, 6);
    *result.ptr = 0;
    SetAttribute(attributeName, text);
}

}  // namespace Utility
