/*
 * Parses small documents and checks which texts are accepted, the resulting tree, attribute order
 * and bytes, number conversion, editing, and loading from disk or from a pak. Most tests keep the
 * tree in a Document, which frees it on leaving scope, and Shape turns a tree into one string to
 * compare. The tests for replaced roots and file loading handle the raw root pointer and delete it
 * themselves. Deep nesting and very long sibling lists have their own tests, as both could exhaust
 * the stack.
 */
#include "engine/foundation/XmlDocument.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/foundation/PakArchive.h"
#include "tests/support/PakFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingFolder.h"

using Utility::XmlNode;

namespace {

// Owns a parsed document for one test.
struct Document {
    XmlNode* root = nullptr;
    // Runs after a refused parse too, when root is null.
    ~Document() { Utility::DeleteXmlDocument(root); }
    // An empty text passes length 0, which makes the parser read up to the terminator; it still
    // finds no element there.
    bool Parse(const std::string& text) { return Utility::XmlParse(text.c_str(), root, int(text.size())); }
};

// "name[attr=value ...](children)" of a tree, to compare whole documents in one line.
std::string Shape(const XmlNode* node)
{
    // Names and nesting are all that goes into the text: <a x="1"><b/></a> gives "a(b())".
    std::string text = node->GetName();
    text += "(";
    for (XmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child != node->GetFirstChild()) text += " ";
        text += Shape(child);
    }
    return text + ")";
}

}  // namespace

TEST(XmlParse, AcceptsAndRefusesDocuments)
{
    struct Case { std::string text; const char* shape; };  // shape null: the parse fails
    // The accepted cases fix how lenient the parser is: text around elements is skipped, the first
    // top-level element ends the document, "</>" closes the innermost open element, attributes
    // need no space between them, and a name ends at a byte above 0x7F. The refused ones fix its
    // limits: values need quotes, the same attribute name in the same case may not occur twice,
    // and an open element needs its end tag.
    const Case cases[] = {
        {"<a x=\"1\" y='2'/>", "a()"},
        {"<a>text <b/> more <c></c> end</a>", "a(b() c())"},
        {"<?xml version=\"1.0\"?>\n<!-- note -->\n<a/>", "a()"},
        {"<!DOCTYPE x \"quoted > is one token\"><a/>", "a()"},
        {"leading text <a/> <b/> trailing <", "a()"},
        {"<a><b><c/></></a>", "a(b(c()))"},
        {"<a x=\"1\"y=\"2\"/>", "a()"},
        {"<a x=\"1\" X=\"2\"/>", "a()"},
        {"<a\xC3\xA9><b/></a>", "a(b())"},
        {"<a volume=1.0/>", nullptr},
        {"<a-b/>", nullptr},
        {"<a x=\"1\" x=\"2\"/>", nullptr},
        {"<a x/>", nullptr},
        {"<a x=/>", nullptr},
        {"<a x=\"open/>", nullptr},
        {"<a\xE9" "b/>", nullptr},
        {"<a></b>", nullptr},
        {"<a></a junk>", nullptr},
        {"</a>", nullptr},
        {"<a>", nullptr},
        {"<a><b/>", nullptr},
        {"<1a/>", nullptr},
        {"<a/ >", "a()"},
        {"<a / x>", nullptr},
        {"", nullptr},
        {"no elements at all", nullptr},
        {"<!-- only a comment -->", nullptr},
        // Quotes outside tags are plain text; a comment ends at its "-->".
        {"<!-- don't touch -->\n<a><b/></a>", "a(b())"},
        {"<a>it's <b/> a \"quote</a>", "a(b())"},
        {"<a><!-- \"> <c/> --><b/></a>", "a(b())"},
        {"<a><!-- -> > -- --></a>", "a()"},
        {"<!-- never closed <a/>", nullptr},
    };
    for (const Case& c : cases) {
        Document doc;
        bool parsed = doc.Parse(c.text);
        EXPECT_EQ(parsed, c.shape != nullptr) << c.text;
        if (parsed && c.shape) {
            EXPECT_EQ(Shape(doc.root), c.shape) << c.text;
        } else if (!parsed) {
            // A refused document leaves no partial tree behind.
            EXPECT_EQ(doc.root, nullptr) << c.text;
        }
    }
}

TEST(XmlParse, AttributesKeepOrderAndBytes)
{
    Document doc;
    ASSERT_TRUE(doc.Parse("<e b=\"2\" a='single \"q\"' c=\"caf\xE9 <&amp;> 'x'\" d=\"\"/>"));
    // A value ends at the kind of quote that opened it, so the other kind can stand inside.
    EXPECT_STREQ(doc.root->GetAttribute("a", "-"), "single \"q\"");
    // Entities stay undecoded, and the byte 0xE9, which is not valid UTF-8 here, passes through
    // unchanged.
    EXPECT_STREQ(doc.root->GetAttribute("c", "-"), "caf\xE9 <&amp;> 'x'");
    EXPECT_STREQ(doc.root->GetAttribute("d", "-"), "");
    EXPECT_STREQ(doc.root->GetAttribute("B", "-"), "-");
    EXPECT_STREQ(doc.root->GetAttribute(nullptr, "-"), "-");
    auto* impl = static_cast<Utility::XmlNodeImpl*>(doc.root);
    // The list keeps the order of the text: b was written first and a follows it, so nothing is
    // sorted by name.
    EXPECT_STREQ(impl->FindAttribute("b", 1)->next->name, "a");
}

TEST(XmlParse, LengthAndReplacedRoot)
{
    XmlNode* root = nullptr;
    // Length 0 means up to the terminator. The broken "<junk" does no harm because parsing stops
    // after the first element.
    ASSERT_TRUE(Utility::XmlParse("<first/><junk", root, 0));
    EXPECT_STREQ(root->GetName(), "first");
    // Only the given bytes count: the second document ends inside its element.
    EXPECT_FALSE(Utility::XmlParse("<b></b>", root, 4));
    // The failed parse also clears the earlier root, so the caller is not left with a pointer to
    // the first tree.
    EXPECT_EQ(root, nullptr);
    ASSERT_TRUE(Utility::XmlParse("<b/>trailing", root, 4));
    EXPECT_STREQ(root->GetName(), "b");
    // A negative length works like 0.
    ASSERT_TRUE(Utility::XmlParse("<c/>", root, -1));
    EXPECT_STREQ(root->GetName(), "c");
    Utility::DeleteXmlDocument(root);
}

TEST(XmlParse, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    // nested(2) gives "<n><n></n></n>".
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<n>";
        for (int i = 0; i < depth; ++i) text += "</n>";
        return text;
    };
    Document ok, tooDeep, hostile;
    // The limit is inclusive: kMaxXmlDepth levels parse, one more fails.
    EXPECT_TRUE(ok.Parse(nested(Utility::kMaxXmlDepth)));
    EXPECT_FALSE(tooDeep.Parse(nested(Utility::kMaxXmlDepth + 1)));
    // Replacing zero characters inserts, so the text is "<a>" followed by a million "<".
    EXPECT_FALSE(hostile.Parse(std::string(1000000, '<').replace(0, 0, "<a>")));
    std::string opens;
    for (int i = 0; i < 200000; ++i) opens += "<n>";
    // Missing end tags would refuse this text anyway; the point is that the parser returns instead
    // of recursing 200000 levels deep.
    EXPECT_FALSE(hostile.Parse(opens));
}

TEST(XmlParse, ManySiblingsAreFreedWithoutRecursion)
{
    std::string text = "<list>";
    for (int i = 0; i < 200000; ++i) text += "<i/>";
    text += "</list>";
    // The tree is freed when doc leaves scope. Freeing siblings by recursion would nest 200000
    // calls there, so getting past the end of the test is part of the check.
    Document doc;
    ASSERT_TRUE(doc.Parse(text));
    int count = 0;
    for (XmlNode* child = doc.root->GetFirstChild(); child; child = child->GetNextSibling()) ++count;
    EXPECT_EQ(count, 200000);
}

TEST(XmlNode, NumbersReadWithoutTheLocale)
{
    struct Case { const char* value; int asInt; float asFloat; };
    // Reading stops at the first character that does not fit: "12abc" is 12 and "1,5" is 1, as a
    // comma is no decimal point. An integer also stops at the point or exponent, so "2.5e1" is 2
    // as int but 25 as float. Integers out of range clamp to INT_MAX or INT_MIN, while floats go
    // to infinity or 0.
    const Case cases[] = {
        {"12abc", 12, 12.0f},   {"", 0, 0.0f},       {"-7", -7, -7.0f},
        {" 42", 42, 42.0f},     {"+3", 3, 3.0f},     {"1.5", 1, 1.5f},
        {"1,5", 1, 1.0f},       {".25", 0, 0.25f},   {"2.5e1", 2, 25.0f},
        {"abc", 0, 0.0f},       {"99999999999", INT_MAX, 99999999999.0f},
        {"-99999999999", INT_MIN, -99999999999.0f},  {"1e999", 1, HUGE_VALF},
        {"1e-999", 1, 0.0f},
    };
    Document doc;
    ASSERT_TRUE(doc.Parse("<a/>"));
    for (const Case& c : cases) {
        doc.root->SetAttribute("v", c.value);
        // The fallback of -1 differs from each expected value, so "" and "abc" must yield 0 by
        // themselves.
        EXPECT_EQ(doc.root->GetAttributeInt("v", -1), c.asInt) << c.value;
        EXPECT_EQ(doc.root->GetAttributeFloat("v", -1.0f), c.asFloat) << c.value;
    }
    EXPECT_EQ(doc.root->GetAttributeInt("missing", -9), -9);
    EXPECT_EQ(doc.root->GetAttributeFloat("missing", 0.5f), 0.5f);
}

TEST(XmlNode, SetAttributeReplacesAppendsAndWritesNumbersLikePrintf)
{
    Document doc;
    ASSERT_TRUE(doc.Parse("<a x=\"1\" y=\"2\"/>"));
    XmlNode* a = doc.root;
    a->SetAttribute("x", "one");
    a->SetAttribute("z", "three");
    // A hyphen is not allowed in names, so nothing is stored and reading it back gives the
    // fallback.
    a->SetAttribute("bad-name", "ignored");
    a->SetAttribute("y", nullptr);
    EXPECT_STREQ(a->GetAttribute("x", "-"), "one");
    EXPECT_STREQ(a->GetAttribute("y", "-"), "");  // present, without value
    EXPECT_STREQ(a->GetAttribute("bad-name", "-"), "-");
    auto* impl = static_cast<Utility::XmlNodeImpl*>(a);
    // Replacing a value keeps the attribute's place, and a new one goes to the end.
    EXPECT_STREQ(impl->FindAttribute("y", 1)->next->name, "z");

    // INT_MIN has no positive counterpart in int, so a writer that negates first would overflow.
    a->SetAttributeInt("n", INT_MIN);
    EXPECT_STREQ(a->GetAttribute("n", "-"), "-2147483648");
    for (float value : {1.5f, -0.25f, 0.0f, 3.14159274f, 1e20f, -3.4e38f, 1e-7f}) {
        // The longest value, -3.4e38, takes 47 characters: a sign, 39 digits, the point and six
        // decimals.
        char expected[64];
        snprintf(expected, sizeof expected, "%f", double(value));
        a->SetAttributeFloat("f", value);
        EXPECT_STREQ(a->GetAttribute("f", "-"), expected);
    }
}

TEST(XmlNode, ChildrenFindAndAdd)
{
    Document doc;
    ASSERT_TRUE(doc.Parse("<root><Item id=\"1\"/><item id=\"2\"/><item id=\"3\"/></root>"));
    // "Item" is passed over because names match by case, which makes id 2 the first hit.
    EXPECT_EQ(doc.root->FindChild("item")->GetAttributeInt("id", 0), 2);
    EXPECT_EQ(doc.root->FindChild("ITEM"), nullptr);
    EXPECT_EQ(doc.root->FindChild(nullptr), nullptr);
    for (const char* bad : {"", "1x", "a b", "a-b"}) EXPECT_EQ(doc.root->AddChild(bad), nullptr) << bad;
    EXPECT_EQ(doc.root->AddChild(nullptr), nullptr);
    XmlNode* added = doc.root->AddChild("_new1");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Shape(doc.root), "root(Item() item() item() _new1())");
    EXPECT_EQ(added->GetNextSibling(), nullptr);
}

TEST(LoadXmlFile, ReadsLooseFilesAndPakEntries)
{
    KTest::TempDir dir;
    KTest::WorkingFolder here(dir.Path());
    dir.Write("Data/Loose.xml", "<Settings volume=\"0.5\"/>");
    dir.Write("Data/Empty.xml", "");
    dir.Write("Data/x.pak", KTest::MakePak({{"Sound.xml", "<SoundEffects><Click file=\"c.ogg\"/></SoundEffects>"}}));
    KEngine::LoadPakFiles("Data");
    XmlNode* root = nullptr;
    ASSERT_TRUE(Utility::LoadXmlFile("Data\\Loose.xml", root));
    EXPECT_EQ(root->GetAttributeFloat("volume", 0), 0.5f);
    // The entry is found through the pak's folder and in another case. root still holds the loose
    // document here and is replaced.
    ASSERT_TRUE(Utility::LoadXmlFile("data\\sound.XML", root));
    EXPECT_STREQ(root->FindChild("Click")->GetAttribute("file", ""), "c.ogg");
    Utility::DeleteXmlDocument(root);
    // Starting from null again lets the last check show that a failed load leaves no tree.
    root = nullptr;
    EXPECT_FALSE(Utility::LoadXmlFile("Data\\Empty.xml", root));
    EXPECT_FALSE(Utility::LoadXmlFile("Data\\Missing.xml", root));
    EXPECT_EQ(root, nullptr);
    // Loaded paks outlive the test, so they are dropped before their temporary folder goes away.
    KEngine::UnloadPakFiles();
}
