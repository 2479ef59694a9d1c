#pragma once

#include "framework/FrameInspector.h"
#include "platform/shaderc/ShaderWatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BaseShader;
namespace gpu {
class Device;
}

// Live reload for an application. It watches the HLSL sources recorded beside the program
// (shader-sources.txt in the working directory; ISLES_SHADER_SOURCE=<folder> or =off changes
// that), recompiles an edited source off the frame's thread, and at a frame boundary puts the
// new program into every shader made on the application's device that loaded the file: all of
// them or, when it does not fit one, none. A program that fails to compile or to fit is said
// once on stderr and shown in the "Shader error" window until it compiles again; the last good
// program keeps drawing.
class ShaderReload {
  public:
    // Watches nothing yet.
    explicit ShaderReload(gpu::Device* device);
    ~ShaderReload();
    ShaderReload(const ShaderReload&) = delete;
    ShaderReload& operator=(const ShaderReload&) = delete;

    // Starts watching the sources of the programs the device's shaders loaded; once, after
    // they are loaded. What the watcher has to say (a refused record, a folder it cannot
    // watch) goes to stderr.
    void start();
    bool isWatching() const { return static_cast<bool>(watcher); }

    // At a frame boundary, before anything of the frame is recorded: the finished compiles.
    void takeUpdates();
    // Replaces `file`'s program in every shader that loaded it, or in none when it does not
    // fit one of them (why says how); true also when no shader uses the file.
    bool replaceProgram(const std::wstring& file, const std::vector<std::uint8_t>& code,
                        std::string* why) const;

    // The programs that failed to compile or did not fit, with what to show, by file.
    const std::map<std::string, std::string>& errors() const { return shaderErrors; }
    // The "Shader error" window, at the top right of a display `displayWidth` wide, while any
    // program has an error.
    void drawErrors(float displayWidth) const;
    // Each watched program's state for the "Frame" window; none while nothing is watched.
    std::vector<ProgramReloadRow> states() const;

  private:
    std::vector<BaseShader*> shaders() const;
    void showError(const std::string& file, const std::string& text);
    static void say(const std::vector<std::string>& notes);

    gpu::Device* device;                             // borrowed: whose shaders are reloaded
    std::unique_ptr<shaderc::ShaderWatcher> watcher; // recompiles edited sources; none: off
    std::map<std::string, std::string> shaderErrors; // failed programs' errors, by file
};
