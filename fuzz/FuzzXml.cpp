// The XML reader over hostile text: parse, then walk the tree and read every kind of value.
#include <cstdint>
#include <string>

#include "engine/foundation/XmlDocument.h"

using Utility::XmlNode;

namespace {

void Walk(XmlNode* node, int depth)
{
    if (depth > Utility::kMaxXmlDepth) __builtin_trap();
    node->GetAttribute("a", nullptr);
    node->GetAttributeInt("id", 0);
    node->GetAttributeFloat("volume", 1.0f);
    node->FindChild(node->GetName());
    for (XmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) Walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser reads exactly size bytes; the copy keeps a terminator behind them regardless.
    std::string text(reinterpret_cast<const char*>(data), size);
    XmlNode* root = nullptr;
    if (Utility::XmlParse(text.c_str(), root, int(size))) {
        Walk(root, 0);
        root->SetAttributeFloat("f", 1.25f);
        root->SetAttributeInt("n", -3);
        root->AddChild("extra");
    }
    Utility::DeleteXmlDocument(root);
    return 0;
}
