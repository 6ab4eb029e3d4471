// The application's folders on disk (XDG base directories), and folder creation.
#pragma once

#include <string>

namespace orvo {

// Every folder is computed from the environment on each call, so a change of ORVO_HOME (tests)
// or of the XDG variables takes effect at once. When ORVO_HOME is set, the three top folders are
// ORVO_HOME/library, ORVO_HOME/documents and ORVO_HOME/config.

// The private library folder: $XDG_DATA_HOME/orvosynth (XDG_DATA_HOME defaults to ~/.local/share).
std::string libraryDir();

// The user-visible documents folder: <music folder>/OrvoSynth. The music folder is
// $XDG_MUSIC_DIR, else the XDG_MUSIC_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Music.
std::string documentsDir();

// The settings folder: $XDG_CONFIG_HOME/orvosynth (XDG_CONFIG_HOME defaults to ~/.config).
std::string configDir();

// The application's private folder for banks and records: libraryDir()/OrvoPrivate.
std::string privateDir();

// The log's own folder: libraryDir()/SoundLoomPrivate.
std::string logDir();

// The store of named pasteboards shared by the applications of this user:
// $XDG_DATA_HOME/pasteboards (ORVO_HOME/pasteboards when ORVO_HOME is set).
std::string pasteboardsDir();

// Where operations make their private temporary folders: $TMPDIR, else /tmp
// (ORVO_HOME/tmp when ORVO_HOME is set).
std::string temporaryDir();

// Creates path and any missing parent folders (mode 0755, less the umask). True when path
// is a folder afterwards, also when it already was one.
bool makeDirs(const std::string& path);

}  // namespace orvo
