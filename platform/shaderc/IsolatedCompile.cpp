/*
 * Carries compile results and include lists back from an isolated run as one flat byte string. The
 * work given to runIsolated packs its answer with Writer, and the caller unpacks the returned
 * bytes with Reader. No tags or field names are stored, so encode and decode must treat the same
 * fields in the same order and with the same widths. A run that gives no usable answer becomes an
 * ordinary failed result or empty lists, and only abandonment gives nullopt.
 */
#include "platform/shaderc/IsolatedCompile.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace shaderc {

namespace {

// A result's bytes, as the child sends them and the caller reads them: fixed-size numbers in
// the machine's order (both sides are the same program), strings and lists after their length.
class Writer {
  public:
    // Callers whose value is a size_t or an int name T themselves, so that the width written is
    // the one the reader asks for.
    template <typename T>
    void number(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(const std::string& value) {
        // With its length in front a string may hold any byte, zero included: "abc" takes 8 + 3 =
        // 11 bytes.
        number<std::uint64_t>(value.size());
        bytes_ += value;
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads what Writer wrote; a read past the end leaves the reader failed, and zeros.
class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    T number() {
        T value{};
        if (!take(sizeof value)) {
            return value;
        }
        // take() has already moved at_ past the value, so it starts sizeof value before at_. It is
        // copied because numbers are not aligned: after the one-byte ok flag, the next count
        // starts at offset 1.
        std::memcpy(&value, bytes_.data() + at_ - sizeof value, sizeof value);
        return value;
    }
    std::string text() {
        const auto size = number<std::uint64_t>();
        if (!take(size)) {
            return {};
        }
        return bytes_.substr(at_ - size, size);
    }
    // A count of items of at least `itemBytes` each, no more than what is left can hold.
    std::uint64_t count(std::size_t itemBytes) {
        const auto n = number<std::uint64_t>();
        // Dividing what is left cannot overflow as n * itemBytes could, and it bounds the
        // allocation a caller makes from n. With 40 bytes left and items of 8, a count of 5 passes
        // and 6 fails the reader.
        if (n > (bytes_.size() - at_) / itemBytes) {
            ok_ = false;
            return 0;
        }
        return n;
    }
    // Ask this after the last read: bytes left over count as a failure too.
    bool ok() const { return ok_ && at_ == bytes_.size(); }

  private:
    bool take(std::uint64_t size) {
        // at_ never passes the end, so the subtraction cannot wrap. After one failure each later
        // read fails as well, which lets decode check once at its end.
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += static_cast<std::size_t>(size);
        return true;
    }

    // Only a reference: the string must outlive the reader.
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Enough of the log and the errors for every use; a broken giant source may have thousands.
constexpr std::size_t kMaxLogBytes = 64 << 10;
constexpr std::size_t kMaxErrors = 100;

void writePaths(Writer& out, const std::vector<std::filesystem::path>& paths) {
    out.number<std::uint64_t>(paths.size());
    for (const std::filesystem::path& path : paths) {
        out.text(path.string());
    }
}

std::vector<std::filesystem::path> readPaths(Reader& in) {
    std::vector<std::filesystem::path> paths(in.count(sizeof(std::uint64_t)));
    for (std::filesystem::path& path : paths) {
        path = in.text();
    }
    return paths;
}

std::string encode(const CompileResult& result) {
    Writer out;
    out.number<std::uint8_t>(result.ok ? 1 : 0);
    out.number<std::uint64_t>(result.spirv.size());
    for (const std::uint32_t word : result.spirv) {
        out.number(word);
    }
    // The capped number is what goes out as the count, since the reader loops by it: of 250
    // errors, 100 are counted and written.
    const std::size_t errors = std::min(result.errors.size(), kMaxErrors);
    out.number<std::uint64_t>(errors);
    for (std::size_t i = 0; i < errors; ++i) {
        out.text(result.errors[i].file);
        out.number<std::int32_t>(result.errors[i].line);
        out.text(result.errors[i].message);
    }
    writePaths(out, result.includes);
    out.text(result.log.substr(0, kMaxLogBytes));
    return out.take();
}

std::optional<CompileResult> decode(const std::string& bytes) {
    Reader in(bytes);
    CompileResult result;
    result.ok = in.number<std::uint8_t>() != 0;
    result.spirv.resize(in.count(sizeof(std::uint32_t)));
    for (std::uint32_t& word : result.spirv) {
        word = in.number<std::uint32_t>();
    }
    // The smallest error is two empty strings and a line number, 8 + 8 + 4 = 20 bytes, so 100
    // bytes left allow at most 5 errors.
    result.errors.resize(in.count(2 * sizeof(std::uint64_t) + sizeof(std::int32_t)));
    for (Diagnostic& error : result.errors) {
        error.file = in.text();
        error.line = in.number<std::int32_t>();
        error.message = in.text();
    }
    result.includes = readPaths(in);
    result.log = in.text();
    if (!in.ok()) {
        return std::nullopt;
    }
    return result;
}

CompileResult failedCompile(const CompileRequest& request, const std::string& why) {
    CompileResult result;
    result.errors.push_back({request.source.string(), 0, why});
    result.log = "ERROR: " + why + "\n";
    return result;
}

} // namespace

std::optional<CompileResult> compileIsolated(const CompileRequest& request,
                                             const IsolationLimits& limits,
                                             const Abandon& abandon) {
    // Where the work runs in a child process, only the encoded string comes back; anything else
    // compile() changes in memory is lost with the child.
    const IsolatedRun run =
        runIsolated([&request] { return encode(compile(request)); }, limits, abandon);
    switch (run.end) {
    case IsolatedRun::End::Abandoned:
        return std::nullopt;
    case IsolatedRun::End::Finished:
        if (std::optional<CompileResult> result = decode(run.output)) {
            return result;
        }
        return failedCompile(request, "the compile's answer was cut short");
    case IsolatedRun::End::TooLong:
    case IsolatedRun::End::TooLarge:
        // run.why is a phrase that continues "the compile", such as "took longer than 60 s".
        return failedCompile(request, "the compile " + run.why + " and was stopped");
    case IsolatedRun::End::Failed:
        break;
    }
    return failedCompile(request, "the compile " + run.why);
}

std::optional<std::vector<std::vector<std::filesystem::path>>>
findIncludesIsolated(const std::vector<CompileRequest>& requests, const IsolationLimits& limits,
                     const Abandon& abandon) {
    const auto work = [&requests] {
        Writer out;
        // The lists follow in the order of the requests, and their position is all that ties a
        // list to its request.
        out.number<std::uint64_t>(requests.size());
        for (const CompileRequest& request : requests) {
            writePaths(out, findIncludes(request));
        }
        return out.take();
    };
    const IsolatedRun run = runIsolated(work, limits, abandon);
    if (run.end == IsolatedRun::End::Abandoned) {
        return std::nullopt;
    }
    // Sized before the outcome is known, so the caller can index it by request even when the run
    // failed.
    std::vector<std::vector<std::filesystem::path>> found(requests.size());
    if (run.end == IsolatedRun::End::Finished) {
        Reader in(run.output);
        if (in.count(sizeof(std::uint64_t)) == requests.size()) {
            for (auto& includes : found) {
                includes = readPaths(in);
            }
        }
        // All or nothing: lists read before the failure are dropped, not returned beside empty
        // ones.
        if (!in.ok()) {
            found.assign(requests.size(), {});
        }
    }
    return found;
}

} // namespace shaderc
