// Command-line words of the generator tools: numbers read whole and in range, or a Failure whose
// message the tool prints as its one "Error: ..." line.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace KTools {

using Words = std::vector<std::string>;

struct Failure {
    std::string message;
};

inline long Integer(const std::string& word, long low, long high)
{
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end || value < low || value > high)
        throw Failure{"'" + word + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high)};
    return value;
}

inline float Real(const std::string& word)
{
    char* end = nullptr;
    const float value = std::strtof(word.c_str(), &end);
    if (word.empty() || *end) throw Failure{"'" + word + "' is not a number"};
    return value;
}

}  // namespace KTools
