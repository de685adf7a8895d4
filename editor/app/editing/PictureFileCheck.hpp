#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace klipo {

// Whether the picture a file field names can be drawn, asked as the
// inspector redraws. The file is read away from the asking thread (a large
// picture takes a good part of a second, a damaged one up to the reader's
// time limit), once while it stays as it is, and the answer comes back on
// the asking thread. One check serves one field.
class PictureFileCheck {
public:
    // Why the picture at the path cannot be drawn; empty when it can. Once
    // `stop` is requested (the check goes) it may end early: no one asks.
    using Reader = std::function<std::string(const std::filesystem::path&, std::stop_token stop)>;
    // Runs work: away from the asking thread, or back on it (from any thread).
    using Runner = std::function<void(std::function<void()>)>;

    PictureFileCheck(Reader read, Runner aside, Runner back);
    ~PictureFileCheck();
    PictureFileCheck(const PictureFileCheck&) = delete;
    PictureFileCheck& operator=(const PictureFileCheck&) = delete;

    // Runs on the asking thread when an answer lands, so that the field asks
    // again and shows it.
    void setAnswered(std::function<void()> answered);

    // Why the file cannot be read as far as known now: empty when it reads,
    // while it is being read, and when there is no file at all (a file field
    // never reports a missing file). A file not read in its present state is
    // read; its answer lands only while it is still the file asked for last.
    std::string problem(const std::filesystem::path& file);
    // `path` as a document holds it, found as the renderer finds it.
    std::string problem(const std::string& path, const std::optional<std::filesystem::path>& assetRoot);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace klipo
