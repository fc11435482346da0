// Reading XML documents into XmlNode trees. Text content, comments, declarations and processing
// instructions are skipped; there are no entities and no writer.
#pragma once

#include "engine/foundation/XmlNode.h"

namespace Utility {

// Elements nested deeper than this fail the parse instead of exhausting the stack.
constexpr int kMaxXmlDepth = 256;

// Parses length bytes (up to the first zero byte when length <= 0). An existing tree in root is
// destroyed first; on failure root stays null.
bool XmlParse(const char* text, XmlNode*& root, int length);

// Reads the whole file through KFile (loose file, then pak) and parses it. False when the file
// cannot be opened, is empty or reads short.
bool LoadXmlFile(const char* path, XmlNode*& root);

// Destroys a document's root and everything below it.
void DeleteXmlDocument(XmlNode* root);

}  // namespace Utility
