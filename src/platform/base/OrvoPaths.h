// File names from outside made safe, and unused file names in a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// folder/name when nothing is there, else the first free folder/<base>k.<ext> for k = 1, 2, ...
// (folder/<base>k when name has no extension), where ext is what follows name's last '.' and
// base what precedes it (so ".cfg" goes on as "1.cfg"). Only looks: another writer may take the
// name before the caller creates it; OrvoCreateUniqueFile does not have that race.
std::string OrvoUniquePath(const std::string& folder, const std::string& name);

// The k-th name OrvoUniquePath tries: folder/name for k = 0, else folder/<base>k.<ext>.
std::string OrvoNumberedPath(const std::string& folder, const std::string& name, uint64_t k);

// Writers that claim a free name exclusively give up after this many names found taken.
inline constexpr uint32_t kOrvoMaxUniqueNameTries = 10000;

// The one way a name from outside (a file, a message, a user) becomes a file name: keeps what
// follows the last '/', and refuses an empty result, "." and "..", and any control character.
std::optional<std::string> OrvoSafeFileName(std::string_view name);

// Makes wantedName safe, then creates an empty file (mode 0644) under the first free name as
// OrvoUniquePath picks them. Creation is exclusive, so writers racing for one name each get
// their own file. The path created; none when the name is refused or the file cannot be created.
std::optional<std::string> OrvoCreateUniqueFile(const std::string& folder, std::string_view wantedName);
