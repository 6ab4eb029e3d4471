// The file name of a program's title.
#include "library/FileTitle.h"

#include <algorithm>
#include <optional>

#include "platform/base/OrvoPaths.h"

namespace orvo::library {

std::string fileNameForTitle(std::string_view title, std::string_view extension) {
    std::string name(title);
    // A "/" in a title is a separator of its words, not of folders.
    std::replace(name.begin(), name.end(), '/', '-');
    const std::optional<std::string> safe = OrvoSafeFileName(name);
    std::string file = safe ? *safe : std::string("Untitled");
    file += '.';
    file += extension;
    return file;
}

}  // namespace orvo::library
