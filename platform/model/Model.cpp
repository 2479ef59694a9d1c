/*
 * Picks a model format from the file name, reads the file under that format's size limit, and
 * drives conversion into a ModelData. loadFile ends in loadFromMemory, which runs the format's
 * reader, then detail::finish, and returns either the model or one line of error. The Source
 * methods hold the budgets that the readers draw down during one load: bytes of named files, mesh
 * bytes and texels. loadFromMemory builds a fresh Source, so the model file that loadFile read
 * takes nothing from the named-file budget.
 */
#include "platform/model/Model.h"

#include "platform/model/Internal.h"

#include <algorithm>
#include <cctype>

namespace model {
namespace {

std::string lowerExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "v1.2/chair" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Names inside a file may hold any character: a message stays one printable line.
std::string oneLine(std::string text) {
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

std::uint64_t fileLimit(Format format) {
    return format == Format::Glb ? maxBinaryFileBytes : maxTextFileBytes;
}

} // namespace

namespace detail {

Source::Source(const std::string& path, const LoadOptions& options)
    : modelPath(path), loadOptions(options), meshBytesLeft(options.maxMeshBytes),
      namedBytesLeft(maxBinaryFileBytes), texelsLeft(maxModelTexels) {
    const std::size_t slash = path.find_last_of("/\\");
    // Keeps the separator so resolve can simply append: "a/b.obj" gives "a/", and a bare "b.obj"
    // gives an empty folder.
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Source::resolve(const std::string& relative) const {
    // A second character ':' marks a drive path such as "C:\x.png".
    const bool absolute = !relative.empty() && (relative[0] == '/' || relative[0] == '\\' ||
                                                (relative.size() > 1 && relative[1] == ':'));
    return absolute ? relative : folder + relative;
}

file::ReadResult Source::read(const std::string& path, std::uint64_t limit) {
    const std::uint64_t allowed = std::min(limit, namedBytesLeft);
    file::ReadResult result =
        loadOptions.readFile ? loadOptions.readFile(path, allowed) : file::readWhole(path, allowed);
    if (result.outcome.ok()) {
        // Only a successful read is charged. The min keeps the unsigned count from wrapping if a
        // caller's readFile returns more than it was allowed.
        namedBytesLeft -= std::min<std::uint64_t>(result.bytes.size(), namedBytesLeft);
    }
    return result;
}

std::uint64_t Source::texelsAllowed() const {
    return std::min(loadOptions.maxTexels, texelsLeft);
}

void Source::takeTexels(std::uint64_t texels) {
    // Stops at zero instead of wrapping to a huge allowance.
    texelsLeft -= std::min(texels, texelsLeft);
}

bool Source::takeMeshBytes(std::uint64_t bytes) {
    // Compared before subtracting, so a refusal leaves the budget intact for a smaller request.
    if (bytes > meshBytesLeft) {
        return false;
    }
    meshBytesLeft -= bytes;
    return true;
}

} // namespace detail

bool formatOf(const std::string& path, Format& format) {
    const std::string extension = lowerExtension(path);
    if (extension == "gltf") {
        format = Format::Gltf;
    } else if (extension == "glb") {
        format = Format::Glb;
    } else if (extension == "obj") {
        format = Format::Obj;
    } else {
        // `format` is left unchanged here.
        return false;
    }
    return true;
}

LoadResult loadFile(const std::string& path, const LoadOptions& options) {
    Format format{};
    if (!formatOf(path, format)) {
        return LoadResult::failure(path + ": not a model file: the name must end in .gltf, "
                                          ".glb or .obj");
    }
    detail::Source source(path, options);
    file::ReadResult read = source.read(path, fileLimit(format));
    if (!read.outcome.ok()) {
        return LoadResult::failure(file::explain(path, read.outcome));
    }
    return loadFromMemory(format, read.bytes, path, options);
}

LoadResult loadFromMemory(Format format, std::span<const std::uint8_t> bytes,
                          const std::string& path, const LoadOptions& options) {
    if (bytes.empty()) {
        return LoadResult::failure(path + ": is empty");
    }
    // Checked here too, since callers may pass bytes that never went through loadFile.
    if (bytes.size() > fileLimit(format)) {
        return LoadResult::failure(file::explain(
            path, file::Outcome{.status = file::Status::TooLarge, .limit = fileLimit(format)}));
    }
    detail::Source source(path, options);
    ModelData data;
    std::string error = format == Format::Obj ? detail::readObj(source, bytes, data)
                                              : detail::readGltf(source, format, bytes, data);
    // finish runs only on what a reader completed; its refusal is reported the same way.
    if (error.empty()) {
        error = detail::finish(data);
    }
    if (!error.empty()) {
        return LoadResult::failure(oneLine(path + ": " + error));
    }
    for (std::string& warning : data.warnings) {
        warning = oneLine(std::move(warning));
    }
    return LoadResult::success(std::move(data));
}

} // namespace model
