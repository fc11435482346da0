// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace KTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path; }
    // Path of a file inside the folder.
    std::string File(const std::string& name) const { return path + "/" + name; }

    // Writes bytes to a file inside the folder (parent folders created); returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Whole contents of a file, empty when missing.
    static std::string Read(const std::string& path);

private:
    std::string path;
};

}  // namespace KTest
