// The inspector in the assembled editor (offscreen widgets, the real preview
// player): a keystroke in the copy field until the preview shows a new frame
// (goal: one debounce, 120 ms, plus a frame), refreshing the column after an
// edit (goal ≤ 5 ms) and switching between layers of different kinds
// (goal ≤ 30 ms). Medians after a warm-up. A frame counts as shown once the
// preview has painted it.
//
// klipo_bench_inspector picture FILE: the image layer's picture replaced by
// FILE through its file field, as the user chooses it, until the preview
// paints it; prints how many picture reader programs ran (and at most at
// once, with their processor time) and the time against the picture
// library's own tool copying the file (`vips copy FILE out.v`).
#include <QApplication>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSettings>
#include <QKeyEvent>

#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/EditorBenchSupport.hpp"
#include "bench/ReferenceComposition.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/ServiceContainer.hpp"
#include "editor/app/inspector/CompositionInspectorView.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/InspectorSections.hpp"
#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/domain/runtime/EditorRuntime.hpp"
#include "editor/domain/services/EditorServices.hpp"
#include "render/media/SyntheticSource.hpp"

namespace {

namespace fs = std::filesystem;
using namespace klipo;

CompositionSpec everyKind(ScreenSource screen) {
    CompositionSpec spec;
    spec.output = {1920, 1080, 30};
    CompositionScene scene;
    scene.durationSec = 4;
    auto layer = [](LayerContent content, PixelPoint at) {
        CompositionLayer l;
        l.position = at;
        l.content = std::move(content);
        return l;
    };
    TextContent text;
    text.text = "Ship faster";
    ImageContent image;
    image.path = "screen.png";
    image.heightFraction = 0.3;
    DeviceContent device;
    device.screen = std::move(screen);
    scene.layers = {layer({text}, {960, 200}), layer({image}, {400, 600}), layer({device}, {1300, 600}),
                    layer({ShapeContent{}}, {960, 900})};
    spec.scenes = {scene};
    return spec;
}

bool spinUntil(const std::function<bool()>& done, double seconds) { return bench::spinUntil(done, seconds, 1); }

// How many frames the preview had received when it last painted.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(VideoPreviewView& view) : view_(view) { view.installEventFilter(this); }
    int framesPainted() const { return painted_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ = view_.framesPresented();
        return false;
    }

private:
    VideoPreviewView& view_;
    int painted_ = 0;
};

// A key as the user types it: a press and a release to the focused field.
void type(QWidget* field, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

// The editor as the program assembles it on a composition, its preview and
// inspector shown.
struct Session {
    std::unique_ptr<bench::OpenedEditor> opened;
    std::unique_ptr<VideoPreviewView> preview;
    std::unique_ptr<PaintWatch> shown;
    std::unique_ptr<CompositionInspectorView> inspector;

    CompositionEditorModel& model() { return *opened->editor.model; }
    ~Session() {
        inspector.reset();
        shown.reset();
        preview.reset();
        if (opened) opened->editor.model.reset();
    }
};

std::unique_ptr<Session> openSession(const fs::path& dir, const CompositionSpec& spec) {
    auto session = std::make_unique<Session>();
    session->opened = bench::openInEditor(dir, "Inspector", spec);
    if (!session->opened) return nullptr;
    session->preview = std::make_unique<VideoPreviewView>(session->opened->editor.player.get());
    session->preview->resize(960, 540);
    session->preview->show();
    session->shown = std::make_unique<PaintWatch>(*session->preview);
    session->inspector = std::make_unique<CompositionInspectorView>(session->model(), ControlTheme::theme());
    session->inspector->resize(330, 900);
    session->inspector->show();
    session->model().seek(1);
    spinUntil([] { return false; }, 1.0);
    return session;
}

struct Keystrokes {
    std::vector<double> alone, following, refreshes;  // ms
};

// A keystroke in the text layer's copy field alone (the model refreshes at
// once) and one right after another (it waits the 120 ms debounce), each
// until its frame is painted; then the column's refresh.
std::optional<Keystrokes> typeKeys(Session& session, int rounds) {
    session.model().selectLayer(0, 0);
    spinUntil([] { return false; }, 0.3);
    auto* text = dynamic_cast<BasicLayerInspector*>(session.inspector->currentSection());
    QPlainTextEdit* copy = text->copyField();
    copy->setFocus();
    copy->moveCursor(QTextCursor::End);
    const VideoPreviewView& preview = *session.preview;
    const PaintWatch& shown = *session.shown;
    Keystrokes times;
    for (int i = 0; i < rounds + 3; ++i) {
        spinUntil([] { return false; }, 0.4);
        int frames = preview.framesPresented();
        auto start = bench::Clock::now();
        type(copy, Qt::Key_A, QStringLiteral("a"));
        if (!spinUntil([&] { return shown.framesPainted() > frames; }, 10)) return std::nullopt;
        if (i >= 3) times.alone.push_back(bench::since(start) * 1000);

        type(copy, Qt::Key_B, QStringLiteral("b"));
        spinUntil([] { return false; }, 0.03);
        frames = preview.framesPresented();
        start = bench::Clock::now();
        type(copy, Qt::Key_Backspace, QString());
        if (!spinUntil([&] { return shown.framesPainted() > frames; }, 10)) return std::nullopt;
        if (i >= 3) times.following.push_back(bench::since(start) * 1000);

        const auto refreshStart = bench::Clock::now();
        session.inspector->refresh();
        if (i >= 3) times.refreshes.push_back(bench::since(refreshStart) * 1000);
    }
    return times;
}

// The picture reader programs this process has started, running now: their
// process ids and processor seconds so far.
std::vector<std::pair<int, double>> runningReaders() {
    std::vector<std::pair<int, double>> found;
    const int self = ::getpid();
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (comm) state ppid ... utime stime": the name may hold spaces.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != "klipo-read-pict") continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13 || std::stoi(fields[1]) != self) continue;
        const double ticks = double(::sysconf(_SC_CLK_TCK));
        found.emplace_back(std::stoi(name), (std::stod(fields[11]) + std::stod(fields[12])) / ticks);
    }
    return found;
}

int choosePicture(const fs::path& file) {
    const fs::path dir = fs::temp_directory_path() / "klipo-inspector-bench-picture";
    auto session = openSession(dir, everyKind(ScreenSource::still("screen.png")));
    if (!session) return 1;
    session->model().selectLayer(0, 1);
    session->inspector->refresh();
    spinUntil([] { return false; }, 0.5);
    auto* image = dynamic_cast<BasicLayerInspector*>(session->inspector->currentSection());
    if (!image || !image->fileField()) return std::puts("no image section"), 1;
    image->fileField()->setChooser([&](const QStringList&, QWidget*) { return QString::fromStdString(file.string()); });
    const int frames = session->preview->framesPresented();
    const auto start = bench::Clock::now();
    image->fileField()->chooseButton()->click();
    std::map<int, double> readers;
    std::size_t atOnce = 0;
    auto watch = [&] {
        const auto running = runningReaders();
        atOnce = std::max(atOnce, running.size());
        for (const auto& [pid, cpu] : running) readers[pid] = cpu;
    };
    double drawn = -1;
    bench::spinUntil(
        [&] {
            watch();
            if (drawn < 0 && session->shown->framesPainted() > frames) drawn = bench::since(start);
            return drawn >= 0 && runningReaders().empty();
        },
        300, 20);
    if (drawn < 0) return std::puts("the picture was not drawn"), 1;
    std::string cpu;
    for (const auto& [pid, seconds] : readers) cpu += fmt::format(" {:.1f} s", seconds);
    std::printf("%s chosen: drawn after %.2f s; %zu picture reader programs, %zu at once, processor time%s; "
                "load average %s\n",
                file.filename().c_str(), drawn, readers.size(), atOnce, cpu.c_str(), bench::loadAverage().c_str());
    session.reset();

    const auto copyStart = bench::Clock::now();
    const std::string copied = (dir / "out.v").string();
    if (!bench::run({"vips", "copy", file.string(), copied}))
        return std::puts("vips copy failed"), 1;
    std::printf("vips copy of the same file: %.2f s\n", bench::since(copyStart));
    fs::remove_all(dir);
    return 0;
}

double most(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "picture") return choosePicture(argv[2]);
    const fs::path dir = fs::temp_directory_path() / "klipo-inspector-bench";
    auto session = openSession(dir, everyKind(ScreenSource::still("screen.png")));
    if (!session) return 1;
    CompositionEditorModel& model = session->model();
    const VideoPreviewView& preview = *session->preview;
    const PaintWatch& shown = *session->shown;
    CompositionInspectorView& inspector = *session->inspector;

    const std::optional<Keystrokes> keys = typeKeys(*session, 10);
    if (!keys) return std::puts("no frame"), 1;

    // One frame: a seek until its frame shows, what "one frame" costs here.
    std::vector<double> seekFrames;
    for (int i = 0; i < 13; ++i) {
        spinUntil([] { return false; }, 0.4);
        const int frames = preview.framesPresented();
        const auto start = bench::Clock::now();
        model.seek(0.5 + 0.2 * i);
        if (!spinUntil([&] { return shown.framesPainted() > frames; }, 10)) return std::puts("no frame"), 1;
        if (i >= 3) seekFrames.push_back(bench::since(start) * 1000);
    }

    // Layers of every kind in turn, the section built once per kind.
    std::vector<double> switches;
    for (int i = 0; i < 43; ++i) {
        const auto start = bench::Clock::now();
        model.selectLayer(0, i % 4);
        inspector.refresh();
        QApplication::sendPostedEvents();
        if (i >= 3) switches.push_back(bench::since(start) * 1000);
    }
    session.reset();

    // The same with an app recording on the phone's screen: its decoder is
    // open when the edit comes.
    const fs::path recording = fs::temp_directory_path() / "klipo-inspector-bench-recording.mp4";
    SyntheticSource::blackClip(6, 886, 1920, 30, recording);
    session = openSession(dir, everyKind(ScreenSource::video(VideoClip{recording.string(), 0, std::nullopt, std::nullopt})));
    if (!session) return 1;
    const std::optional<Keystrokes> clipKeys = typeKeys(*session, 6);
    if (!clipKeys) return std::puts("no frame"), 1;
    session.reset();

    std::printf("keystroke to a new preview frame, 1920x1080: alone median %.1f ms (max %.1f), within the "
                "debounce median %.1f ms (max %.1f) (goal <= 120 ms + one frame)\n",
                bench::median(keys->alone), most(keys->alone), bench::median(keys->following), most(keys->following));
    std::printf("  with a recording on the phone's screen: alone median %.1f ms, within the debounce median %.1f ms "
                "(max %.1f)\n",
                bench::median(clipKeys->alone), bench::median(clipKeys->following), most(clipKeys->following));
    std::printf("  one frame here (a seek until its frame shows): median %.1f ms; load average %s\n",
                bench::median(seekFrames), bench::loadAverage().c_str());
    std::printf("inspector refresh after an edit: median %.2f ms, max %.2f ms (goal <= 5 ms)\n",
                bench::median(keys->refreshes), most(keys->refreshes));
    std::printf("switching between layers of different kinds: median %.2f ms, max %.2f ms (goal <= 30 ms)\n",
                bench::median(switches), most(switches));
    fs::remove_all(dir);
    fs::remove(recording);
    return 0;
}
