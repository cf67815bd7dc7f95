/*
 * Copies the command line into owned strings, checking each argument's bytes by decoding them one
 * code point at a time. A refused argument still takes up its place, so the positions of the
 * others do not shift.
 */
#include "entry_arguments.h"

namespace EntryArguments {

bool isValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // Tested before the following bytes are read, so a sequence cut off at the end is refused
        // without reading past it.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: 0xC3 0xA9 starts as 0x03 and becomes 0xE9.
            code = (code << 6) | (p[i] & 0x3F);
        }
        // 0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

std::vector<std::string> collect(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    if (argc <= 1 || !argv)
        return arguments;
    arguments.reserve(std::size_t(argc - 1));
    for (int i = 1; i < argc; ++i) {
        const char *value = argv[i];
        if (value && isValidUtf8(value))
            arguments.emplace_back(value);
        else
            arguments.emplace_back();
    }
    return arguments;
}

} // namespace EntryArguments
