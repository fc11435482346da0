// The object text reader against the XML reader on the same 10,000 generated objects (int, float,
// bool, string, vec3, enum, int[4]; every tenth with a child). Ours creates every object with its
// script object, reads the values into it and destroys the objects; the XML reader builds its
// tree, every attribute is read through its typed getter, and the tree is freed. Both sides sum
// what they read, and the sums must agree.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/XmlDocument.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptVariable.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;

namespace {

// Times two readers on the same generated objects and checks what each one read. ValuesOf is the
// single source of the values: MakeObjectText and MakeXmlText write them out as text, while
// Expected sums them directly. ReadArchive and ReadXml turn their text back into a sum, and each
// benchmark compares that with Expected in its timed loop. The archive side needs LoadProgram
// before its first read and unloads the program and factories at the end; the XML side needs
// neither.
constexpr int kObjects = 10000;
constexpr int kChildEvery = 10;
// The position in this list is the enum's value, so the order has to match the Kind line in
// kProgram: 2 is written as Blue, and KindIndex turns Blue back into 2.
const char* const kKinds[] = {"Red", "Green", "Blue"};

// The size follows from the last variable: quad starts at 36 and holds four ints of 4 bytes, which
// ends at 52. The vec3 at 20 takes 12 bytes, which puts the enum at 32.
const char* const kProgram = R"(
enum Kind Red Green Blue
class Global
  size 8
end
class ClassObject
  size 52
  var i int 4 serialised
  var f float 8 serialised
  var b bool 12 serialised
  var s string 16 serialised
  var v3 vec3 20 serialised
  var e enum 32 serialised param Kind
  var quad int 36 serialised count 4
end
)";
// ReadArchive reads script data at these offsets without looking up names, so a variable moved in
// kProgram has to be moved here too.
constexpr uint32_t kAtInt = 4, kAtFloat = 8, kAtBool = 12, kAtString = 16, kAtVec3 = 20, kAtEnum = 32, kAtQuad = 36;

struct Values {
    int i;
    float f;
    bool b;
    std::string s;
    float v[3];
    int e;
    int quad[4];
};

// Object 7, for example, gets i 7, f 3.5, b false, s name7, the vector 0, 0.25, -1, kind 1 and
// quad 2, 1, 2, 7. The fractions are all multiples of 0.25, which a double adds without rounding,
// so the sums can be compared exactly.
Values ValuesOf(int n)
{
    return Values{n, float(n % 100) * 0.5f, n % 3 == 0, "name" + std::to_string(n),
                  {float(n % 7), 0.25f, -1.0f}, n % 3, {n % 5, 1, 2, n % 11}};
}

std::string Number(float value)
{
    char text[32];
    // Six significant digits hold these values in full, such as 49.5 or 0.25, so nothing is lost
    // on the way through the text.
    snprintf(text, sizeof text, "%g", double(value));
    return text;
}

std::string MakeObjectText()
{
    std::string text;
    for (int n = 0; n < kObjects; ++n) {
        Values v = ValuesOf(n);
        text += "ClassObject \"o" + std::to_string(n) + "\"\n{\n";
        text += "i = " + std::to_string(v.i) + ";\nf = " + Number(v.f) + ";\nb = " + (v.b ? "true" : "false") +
                ";\ns = \"" + v.s + "\";\nv3 = ( " + Number(v.v[0]) + " ; " + Number(v.v[1]) + " ; " +
                Number(v.v[2]) + " );\ne = " + kKinds[v.e] + ";\nquad[4] = {\n";
        for (int k = 0; k < 4; ++k) text += std::to_string(v.quad[k]) + (k < 3 ? ",\n" : "}\n");
        // The child sets only i, and ReadArchive reads nothing else from it.
        if (n % kChildEvery == 0) text += "ClassObject \"child\"\n{\ni = 1;\n}\n\n";
        text += "}\n\n";
    }
    return text;
}

std::string MakeXmlText()
{
    std::string text = "<Objects>\n";
    for (int n = 0; n < kObjects; ++n) {
        Values v = ValuesOf(n);
        text += "<Object name=\"o" + std::to_string(n) + "\" i=\"" + std::to_string(v.i) + "\" f=\"" + Number(v.f) +
                "\" b=\"" + (v.b ? "true" : "false") + "\" s=\"" + v.s + "\" x=\"" + Number(v.v[0]) + "\" y=\"" +
                Number(v.v[1]) + "\" z=\"" + Number(v.v[2]) + "\" e=\"" + kKinds[v.e] + "\"";
        for (int k = 0; k < 4; ++k) text += " q" + std::to_string(k) + "=\"" + std::to_string(v.quad[k]) + "\"";
        text += n % kChildEvery == 0 ? ">\n<Object name=\"child\" i=\"1\"/>\n</Object>\n" : "/>\n";
    }
    return text + "</Objects>\n";
}

// What both sides sum: every value read, strings by length, plus one per child.
struct Sum {
    double total = 0;
    void Add(double value) { total += value; }
};

void LoadProgram()
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(kProgram, bytes, error) ||
        !Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "bench"))
        abort();
    // The factory has to be in the list before BindFactories goes through it.
    Script::ClassFactoryList::Append("ClassObject", &CreatePlainObject);
    Script::ClassFactoryList::BindFactories();
}

double ReadArchive(const std::string& text)
{
    // The stream takes a mutable pointer, hence the cast; it is only opened for reading, and the
    // text has to outlive it.
    KMemoryStream stream(const_cast<char*>(text.data()), int(text.size()));
    stream.OpenRead();
    KArchive archive;
    archive.OpenRead(&stream);
    std::vector<KUnknownPtr<KObject>> objects;
    // Room for all the top-level objects up front keeps the vector's regrowth out of the timing.
    // The loop below ends at the first null object.
    objects.reserve(kObjects);
    while (KUnknownPtr<KObject> object = archive.ReadObject()) objects.push_back(object);
    Sum sum;
    for (const KUnknownPtr<KObject>& object : objects) {
        Script::ScriptAddress data = object->GetScriptObject()->Data();
        sum.Add(Script::ScriptArena::ReadInt(data + kAtInt));
        sum.Add(Script::ScriptArena::ReadFloat(data + kAtFloat));
        // The bool is read as a whole word and has to be 1 for true, because Expected adds 1.
        sum.Add(Script::ScriptArena::ReadInt(data + kAtBool));
        sum.Add(Script::KStringVar::Text(data + kAtString).Length());
        for (uint32_t k = 0; k < 3; ++k) sum.Add(Script::ScriptArena::ReadFloat(data + kAtVec3 + 4 * k));
        sum.Add(Script::ScriptArena::ReadInt(data + kAtEnum));
        for (uint32_t k = 0; k < 4; ++k) sum.Add(Script::ScriptArena::ReadInt(data + kAtQuad + 4 * k));
        for (KObject* child = object->Children().Head(); child; child = KObjectList::Next(child))
            sum.Add(1 + Script::ScriptArena::ReadInt(child->GetScriptObject()->Data() + kAtInt));
        // Destroyed only after its own values and its children's have been added, since both are
        // read from live script data.
        DestroyManaged(object.Get());
    }
    return sum.total;
}

int KindIndex(const char* name)
{
    for (int k = 0; k < 3; ++k)
        if (strcmp(kKinds[k], name) == 0) return k;
    // An unknown name gives 3, a value no object has, so it shifts the sum instead of passing for
    // a real kind.
    return 3;
}

double ReadXml(const std::string& text)
{
    Utility::XmlNode* root = nullptr;
    // The expected sum is positive, so -1 cannot match it and a failed parse is reported as a
    // wrong read.
    if (!Utility::XmlParse(text.data(), root, int(text.size()))) return -1;
    Sum sum;
    static const char* const kQuad[] = {"q0", "q1", "q2", "q3"};
    for (Utility::XmlNode* node = root->GetFirstChild(); node; node = node->GetNextSibling()) {
        KString name(node->GetAttribute("name", ""));
        sum.Add(node->GetAttributeInt("i", 0));
        sum.Add(node->GetAttributeFloat("f", 0));
        sum.Add(strcmp(node->GetAttribute("b", "false"), "true") == 0 ? 1 : 0);
        sum.Add(KString(node->GetAttribute("s", "")).Length());
        for (const char* axis : {"x", "y", "z"}) sum.Add(node->GetAttributeFloat(axis, 0));
        sum.Add(KindIndex(node->GetAttribute("e", "")));
        for (const char* q : kQuad) sum.Add(node->GetAttributeInt(q, 0));
        for (Utility::XmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            KString childName(child->GetAttribute("name", ""));
            sum.Add(1 + child->GetAttributeInt("i", 0));
        }
        // The name is not part of the sum; this keeps the compiler from dropping the work of
        // making it.
        benchmark::DoNotOptimize(name);
    }
    Utility::DeleteXmlDocument(root);
    return sum.total;
}

const std::string& ObjectText()
{
    // Built on the first call and kept, so repeated runs of the benchmark share one text.
    static const std::string text = MakeObjectText();
    return text;
}

const std::string& XmlText()
{
    static const std::string text = MakeXmlText();
    return text;
}

double Expected()
{
    Sum sum;
    for (int n = 0; n < kObjects; ++n) {
        Values v = ValuesOf(n);
        sum.Add(v.i);
        sum.Add(v.f);
        sum.Add(v.b);
        sum.Add(double(v.s.size()));
        for (float c : v.v) sum.Add(c);
        sum.Add(v.e);
        for (int q : v.quad) sum.Add(q);
        // One for the child itself and one for its i of 1, as both readers count it.
        if (n % kChildEvery == 0) sum.Add(2);
    }
    return sum.total;
}

void BM_ArchiveRead(benchmark::State& state)
{
    LoadProgram();
    const std::string& text = ObjectText();
    const double expected = Expected();
    for (auto _ : state) {
        if (ReadArchive(text) != expected) state.SkipWithError("the archive read other values");
    }
    // Items are the top-level objects; the 1,000 children are not counted.
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    // The library may call this function several times while it settles the iteration count, and
    // each call loads the program and appends the factory again.
    Script::UnloadScriptProgram();
    Script::ClassFactoryList::Clear();
}
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond);

void BM_XmlAttributes(benchmark::State& state)
{
    const std::string& text = XmlText();
    const double expected = Expected();
    for (auto _ : state) {
        if (ReadXml(text) != expected) state.SkipWithError("the XML reader read other values");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_XmlAttributes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
