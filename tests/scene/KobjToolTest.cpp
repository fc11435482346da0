// kobj run as a user runs it, in a working folder with a program and an object file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/scene/ObjectFixture.h"
#include "tests/support/ToolRun.h"

using namespace KTest;

namespace {

class KobjTool : public ObjectFixture {
protected:
    // Runs kobj in the temporary folder; its standard error is kept apart.
    ToolRun Kobj(const std::string& arguments) { return RunToolIn(temp.Path(), "kobj " + arguments, errors); }
    const std::string& Errors() const { return errors; }

    // Left to the tests instead of SetUp, because one case needs the folder without a program.
    void WriteProgram()
    {
        std::vector<uint8_t> bytes = Assembled(kObjectProgram);
        temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    }

    std::string errors;
};

}  // namespace

TEST_F(KobjTool, WritesBackWhatItRead)
{
    WriteProgram();
    // Rock sets i = 4, yet the object made from it must be written with its own f alone: values
    // from the prefab are not repeated.
    temp.Write("Data/Prefabs/p.pfb", "ClassObject \"Rock\" { i = 4; }");
    // The class "Nothing" does not exist. Its object is reported and skipped, the one after it is
    // still read, and the tool exits with 0.
    temp.Write("level.txt",
               "ClassObject \"a\" { i = 2; s = \"say \"\"hi\"\"\"; Item \"kid\" { i = 1; } }\n"
               "Nothing \"n\" { }\nprefab(\"Rock\") \"b\" { f = 1.5; }\n");
    ToolRun run = Kobj("level.txt");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("ClassObject \"a\"\n{\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("i = 2;\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("s = \"say \"\"hi\"\"\";\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Item \"kid\"\n{\n}\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("prefab(\"Rock\") \"b\"\n{\nf = 1.500000;\n}\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_NE(Errors().find("KObject::LoadPrefabs(): 1 prefabs parsed succefully.\n"), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("KArchive::ReadObject(): can not create object of class 'Nothing'.\n"), std::string::npos);
}

TEST_F(KobjTool, ErrorsAndUsage)
{
    struct Case {
        bool program;
        const char* arguments;
        int exitCode;
        const char* firstError;
    };
    // Exit code 2 stands for a wrong command line and 1 for a file that cannot be used.
    const Case cases[] = {
        {true, "", 2, "usage: kobj FILE\n"},
        {true, "a b", 2, "usage: kobj FILE\n"},
        {true, "-h", 2, "usage: kobj FILE\n"},
        {true, "missing.txt", 1, "Error: cannot open 'missing.txt'.\n"},
        {false, "level.txt", 1, "Error: \"Scripts.prg\" does not load.\n"},
    };
    // The level exists in every case, so the last one can fail only for its missing program.
    temp.Write("level.txt", "ClassObject \"a\" { }");
    for (const Case& c : cases) {
        // Cases share the folder, so a program written by an earlier one has to be removed.
        if (c.program) WriteProgram();
        else std::remove(temp.File("Scripts.prg").c_str());
        ToolRun run = Kobj(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        // Compares only the beginning, since more text may follow the tool's own line.
        EXPECT_EQ(Errors().substr(0, std::string(c.firstError).size()), c.firstError) << c.arguments;
    }
}
