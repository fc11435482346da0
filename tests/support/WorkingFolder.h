// Makes a folder the working folder for the lifetime of the object (engine paths such as
// "Data\..." are relative to it), then restores the previous one.
#pragma once

#include <string>

namespace KTest {

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string previous;
};

}  // namespace KTest
