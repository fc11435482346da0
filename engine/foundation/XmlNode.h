// The element tree of the XML reader. Only elements and their attributes are kept; children and
// attributes stay in document order. A node owns its attributes and all its descendants.
#pragma once

namespace Utility {

class XmlNode {
public:
    virtual ~XmlNode() = default;
    virtual const char* GetName() const = 0;
    virtual XmlNode* GetFirstChild() const = 0;
    virtual XmlNode* GetNextSibling() const = 0;
    // First child of exactly this name (case-sensitive); null when none or name is null.
    virtual XmlNode* FindChild(const char* name) const = 0;
    // A new empty element appended as the last child; null unless the name is an identifier.
    virtual XmlNode* AddChild(const char* name) = 0;
    // The value; "" for an attribute without value; fallback when the attribute is missing.
    virtual const char* GetAttribute(const char* name, const char* fallback) const = 0;
    // Leading decimal digits (0 when none); fallback when missing.
    virtual int GetAttributeInt(const char* name, int fallback) const = 0;
    virtual float GetAttributeFloat(const char* name, float fallback) const = 0;
    // Replaces or appends; a null value leaves the attribute without value. Ignored unless the
    // name is an identifier.
    virtual void SetAttribute(const char* name, const char* value) = 0;
    virtual void SetAttributeInt(const char* name, int value) = 0;
    // Written like "%f", independent of the locale.
    virtual void SetAttributeFloat(const char* name, float value) = 0;
};

// Name, previous and next: what elements and attributes have in common.
template <typename T>
struct XmlObject {
    char* name = nullptr;
    T* previous = nullptr;
    T* next = nullptr;
};

struct XmlAttribute : XmlObject<XmlAttribute> {
    char* value = nullptr;
    XmlAttribute(const char* name, int nameLength, const char* value, int valueLength);
    ~XmlAttribute();
    XmlAttribute(const XmlAttribute&) = delete;
    XmlAttribute& operator=(const XmlAttribute&) = delete;
    void SetValue(const char* text, int length);
};

class XmlNodeImpl final : public XmlNode, public XmlObject<XmlNodeImpl> {
public:
    XmlNodeImpl(const char* name, int nameLength);
    ~XmlNodeImpl() override;
    XmlNodeImpl(const XmlNodeImpl&) = delete;
    XmlNodeImpl& operator=(const XmlNodeImpl&) = delete;

    const char* GetName() const override { return name; }
    XmlNode* GetFirstChild() const override { return firstChild; }
    XmlNode* GetNextSibling() const override { return next; }
    XmlNode* FindChild(const char* name) const override;
    XmlNode* AddChild(const char* name) override;
    const char* GetAttribute(const char* name, const char* fallback) const override;
    int GetAttributeInt(const char* name, int fallback) const override;
    float GetAttributeFloat(const char* name, float fallback) const override;
    void SetAttribute(const char* name, const char* value) override;
    void SetAttributeInt(const char* name, int value) override;
    void SetAttributeFloat(const char* name, float value) override;

    // For the parser: appends without checks; the node takes ownership.
    void AppendChild(XmlNodeImpl* child);
    void AppendAttribute(XmlAttribute* attribute);
    XmlAttribute* FindAttribute(const char* name, int length) const;

private:
    XmlAttribute* firstAttribute = nullptr;
    XmlAttribute* lastAttribute = nullptr;
    XmlNodeImpl* firstChild = nullptr;
    XmlNodeImpl* lastChild = nullptr;
};

// A letter or "_", then letters, digits or "_" (ASCII).
bool IsXmlIdentifier(const char* text);

// The standard conversions of attribute values, without the locale: leading decimal digits
// (clamped to the int range) and the leading floating-point number.
int XmlTextToInt(const char* text);
float XmlTextToFloat(const char* text);

}  // namespace Utility
