// Placeholder; the audio file type detection lands with the framework utilities.
