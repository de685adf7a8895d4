#include "editor/app/editing/PictureFileCheck.hpp"

#include "core/composition/CompositionAssetPath.hpp"
#include "core/support/FileStamp.hpp"
#include "core/support/Files.hpp"

namespace klipo {

namespace fs = std::filesystem;

// Lives on the asking thread; reads hold it weakly, so an answer arriving
// after the check has gone is dropped.
struct PictureFileCheck::State {
    Reader read;
    Runner aside, back;
    std::function<void()> answered;
    std::optional<FileStamp> asked;    // the file asked for last
    std::optional<FileStamp> checked;  // the file `problem` answers for
    std::string problem;
    std::stop_source stop;  // the check has gone
};

PictureFileCheck::PictureFileCheck(Reader read, Runner aside, Runner back) : state_(std::make_shared<State>()) {
    state_->read = std::move(read);
    state_->aside = std::move(aside);
    state_->back = std::move(back);
}

PictureFileCheck::~PictureFileCheck() { state_->stop.request_stop(); }

void PictureFileCheck::setAnswered(std::function<void()> answered) { state_->answered = std::move(answered); }

std::string PictureFileCheck::problem(const fs::path& file) {
    State& s = *state_;
    FileStamp stamp = FileStamp::of(file);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        s.asked = std::move(stamp);
        return {};
    }
    if (s.checked == stamp) {
        s.asked = std::move(stamp);
        return s.problem;
    }
    if (s.asked == stamp) return {};  // being read
    s.asked = stamp;
    s.aside([weak = std::weak_ptr<State>(state_), read = s.read, back = s.back, stop = s.stop.get_token(), stamp]() {
        std::string why = read(stamp.path, stop);
        back([weak, stamp, why = std::move(why)]() mutable {
            const std::shared_ptr<State> state = weak.lock();
            // The field shows another file now: this answer is not for it.
            if (!state || state->asked != stamp) return;
            state->checked = stamp;
            state->problem = std::move(why);
            if (state->answered) state->answered();
        });
    });
    return {};
}

std::string PictureFileCheck::problem(const std::string& path, const std::optional<fs::path>& assetRoot) {
    return problem(CompositionAssetPath::resolve(path, assetRoot));
}

}  // namespace klipo
