#pragma once
// The GUI library's settings file (its windows' places and sizes), read and written here rather
// than by the library, which would open it the blocking way (a FIFO there stops the program at
// its first frame and again at its end) and read a file of any size with a cost that grows with
// the square of its sections. Loaded once at set-up, saved when the library asks and at the end,
// each time through platform/file: a regular file of at most maxSettingsBytes, replaced whole.
#include <cstdint>
#include <string>

namespace gui {

// A real settings file holds a few hundred bytes per GUI window (this demo's: under 200 bytes
// in all); 64 KiB holds a thousand windows and loads in milliseconds, while the library's
// loading time grows with the square of the sections that a larger file can hold.
inline constexpr std::uint64_t maxSettingsBytes = std::uint64_t{64} << 10;

class SettingsFile {
  public:
    // Takes the current GUI context's settings file over: the library no longer opens it.
    explicit SettingsFile(std::string path);
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Loads the file into the current context. A file that is not a regular file, is over the
    // limit or cannot be read is refused with one line on stderr, and is then never written
    // either; a missing file is no error (the first save makes it).
    void load();
    // Saves when the library asks for it (it does a few seconds after a window moved or was
    // resized). Call after each ImGui::NewFrame.
    void saveIfWanted();
    // Saves now, if anything changed since the file was loaded or last saved (call at the end).
    void save();

    // False once the file has been refused: it is neither loaded nor saved.
    bool inUse() const { return !refused; }

  private:
    void refuse(const std::string& why);

    std::string path;     // the file, relative to the working directory
    std::string written;  // the settings as the file last held them (loaded or saved)
    bool refused = false; // refused at load or when a save failed: never touched again
};

} // namespace gui
