// The XML reader against libexpat on the same generated 1 MB document. Ours builds the whole
// element tree (and frees it); expat only reports elements and attributes to counting handlers.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "engine/foundation/XmlDocument.h"

namespace {

// A lower bound: MakeDocument tests the size before each Level, so the text passes it by less than
// one Level plus the closing tag and no element is cut off.
constexpr size_t kDocumentSize = 1 << 20;

// Settings-like data: nested elements, attributes, comments and some text.
std::string MakeDocument()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated -->\n<Levels version=\"3\">\n";
    for (int i = 0; text.size() < kDocumentSize; ++i) {
        std::string n = std::to_string(i);
        // For i = 7 this gives map="Data\Maps\level7.mp" and time="7.5". One attribute is in
        // single quotes, so both quote styles are read.
        text += "  <Level id=\"" + n + "\" map=\"Data\\Maps\\level" + n + ".mp\" time=\"" + n + ".5\" mode='classic'>\n";
        text += "    <Goal kind=\"jewels\" count=\"" + n + "\" color=\"red\"/>\n";
        text += "    <!-- tip for level " + n + " -->\n";
        text += "    <Reward coins=\"25\" rune=\"2\">bonus text</Reward>\n";
        text += "  </Level>\n";
    }
    text += "</Levels>\n";
    return text;
}

// Built on the first call and kept, so both readers get the same bytes and no timed loop includes
// generating them.
const std::string& Document()
{
    static const std::string document = MakeDocument();
    return document;
}

void BM_XmlParse(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        Utility::XmlNode* root = nullptr;
        if (!Utility::XmlParse(text.data(), root, int(text.size()))) state.SkipWithError("parse failed");
        // Keeps the compiler from dropping the tree as unused. Freeing it in the same pass holds
        // memory level however many passes run.
        benchmark::DoNotOptimize(root);
        Utility::DeleteXmlDocument(root);
    }
    // Bytes over all passes, which the library prints as a rate; both benchmarks use the same
    // formula, so the rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlParse)->Unit(benchmark::kMillisecond);

struct ExpatCounts {
    long elements = 0;
    long attributes = 0;
};

// Expat passes names and values in turn, ended by a null pointer, hence the step of 2: a Level
// with id, map, time and mode is 8 pointers and counts as 4.
void XMLCALL OnStart(void* data, const XML_Char*, const XML_Char** attributes)
{
    auto* counts = static_cast<ExpatCounts*>(data);
    ++counts->elements;
    for (; *attributes; attributes += 2) ++counts->attributes;
}

// Does nothing, but being set it makes expat report closing tags too.
void XMLCALL OnEnd(void*, const XML_Char*) {}

void BM_Expat(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        ExpatCounts counts;
        // A parser that has been given its final buffer takes no more input, so each pass makes a
        // new one, and its creation and release are part of the time.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, OnStart, OnEnd);
        // The last argument marks this buffer as the end of the document, so an element left open
        // would be an error.
        if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK) state.SkipWithError("parse failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
