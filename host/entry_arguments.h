#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command-line arguments as the application receives them: without the program path, each
// one UTF-8; an argument that is not valid UTF-8 becomes an empty text at its position.
namespace EntryArguments {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
std::vector<std::string> collect(int argc, const char *const *argv);

} // namespace EntryArguments
