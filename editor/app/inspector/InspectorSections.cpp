/*
 * Connects the inspector's controls to the composition model, with one view for the composition,
 * one for a scene and one for a layer. Edits run from a control's signal into a model_ update;
 * values come back through refresh(), which reads the spec and sets the controls. The scene and
 * layer views hold no copy of the spec, just the indices si_ and li_, which refresh() stores and
 * the handlers read when they run. So refresh() has to follow a change of selection before the
 * user can edit, and indices that have gone stale are met with bounds checks or layerIfPresent().
 */
#include "editor/app/inspector/InspectorSections.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/theme/DeviceCatalog.hpp"
#include "core/theme/DeviceFinish.hpp"
#include "core/typography/FontWeight.hpp"
#include "editor/app/editing/InspectorRules.hpp"
#include "editor/app/inspector/FillEditors.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/app/inspector/MotionEditors.hpp"
#include "editor/design/PlatformLook.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/design/ThemedToggle.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

namespace {

// The value passed as kind to BasicLayerInspector selects the card to build, so these numbers must
// agree with those its creator uses. Any other number gets the notice without controls.
enum KindIndex : std::size_t { textKind = 0, deviceKind = 1, imageKind = 2, videoKind = 3 };

// The box has no parent until the card that receives it takes it over. Unlike in Inspector::row, a
// null entry does not mean a stretch here, so each widget must exist.
QWidget* column(std::vector<QWidget*> widgets, int spacing = 7) {
    auto* box = new QWidget;
    auto* layout = Inspector::stack(box, spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    return box;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- General

GeneralCompositionInspector::GeneralCompositionInspector(CompositionEditorModel& model, QWidget* parent)
    : InspectorSectionView(parent), model_(model) {
    auto* layout = Inspector::stack(this, 12);
    theme_ = new Picker(QStringLiteral("Theme"), {});
    connect(theme_, &Picker::chosen, this, [this](const QVariant& tag) {
        // Only the theme's background is copied into the spec, not the theme's id; refresh() works
        // out the selected row from the background again. A tag that parse() does not know gives
        // null and changes nothing.
        if (const auto* theme = BasicCompositionTheme::parse(tag.toString().toStdString()))
            model_.update([&](CompositionSpec& spec) { spec.background = theme->background; });
    });
    // The accessor returns a reference into whatever spec it is handed, so one function serves
    // both reading and writing. The editor receives just the resulting get and set and needs no
    // knowledge of the model.
    auto background = model_.binding<BackgroundFill>([](CompositionSpec& s) -> BackgroundFill& { return s.background; });
    fill_ = new BackgroundFillEditor({background.get, background.set});
    backgroundCheck_ = Inspector::pictureFileCheck();
    FilePathField* backgroundFile = fill_->imageEditor()->fileField();
    backgroundFile->setCheck([this](const QString& path) {
        return qs(backgroundCheck_->problem(path.toStdString(), model_.bundleURL()));
    });
    // The picture is read in the background, so problem() may have no verdict yet when the field
    // first asks. Once the answer is in, setting the unchanged path makes the field ask again and
    // show it. No pathEdited is emitted, so the spec is not touched.
    backgroundCheck_->setAnswered([backgroundFile] { backgroundFile->setPath(backgroundFile->path()); });
    layout->addWidget(new ThemedCard(
        QStringLiteral("Appearance"),
        column({theme_, Inspector::divider(), Inspector::caption(QStringLiteral("Background")), fill_})));
    layout->addWidget(Inspector::divider());

    track_ = new FilePathField(QStringLiteral("Track"), {"m4a", "mp3", "wav", "aif", "aiff", "caf"});
    connect(track_, &FilePathField::pathEdited, this, [this](const QString& path) {
        const std::string value = path.toStdString();
        // The field's clear button arrives here too, with an empty string as the track.
        model_.update([&](CompositionSpec& spec) { AudioEditing::setTrack(spec, value); });
    });
    mute_ = new ThemedToggle(QStringLiteral("Mute"), false);
    mute_->switchButton()->setAccessibleName(QStringLiteral("Mute"));
    connect(mute_, &ThemedToggle::isOnEdited, this, [this](bool on) {
        // Muting has no flag of its own: it is a gain of 0, the same field the volume writes.
        // Switching back on hands the current gain to unmutedGain(), which picks the gain to
        // store.
        model_.updateMusic([on](MusicBed& bed) { bed.gain = on ? 0 : AudioEditing::unmutedGain(bed.gain); });
    });
    volume_ = new ScrubField(QStringLiteral("Volume"), 0.7, {0, 1.5}, QStringLiteral("%.2f"));
    connect(volume_, &ScrubField::valueEdited, this,
            [this](double value) { model_.updateMusic([value](MusicBed& bed) { bed.gain = value; }); });
    layout->addWidget(new ThemedCard(QStringLiteral("Audio"), column({track_, mute_, volume_})));
    // Fills the controls at once; the theme picker was created without rows. Both arguments are
    // ignored, since this view concerns the whole composition.
    refresh(0, 0);
}

void GeneralCompositionInspector::refresh(std::size_t, std::size_t) {
    const CompositionSpec& spec = model_.spec();
    const std::string selected = selectedTheme(spec.background);
    std::vector<Picker::Row> rows;
    for (const auto& theme : BasicCompositionTheme::all())
        rows.emplace_back(QString::fromUtf8(theme.label.data(), qsizetype(theme.label.size())),
                          QString::fromUtf8(theme.id.data(), qsizetype(theme.id.size())));
    // The extra row exists only while the background matches no theme, and goes away at the next
    // refresh after a theme is chosen.
    if (selected == "custom") rows.emplace_back(QStringLiteral("Custom"), QStringLiteral("custom"));
    // Rows first: setSelection() searches the rows present, so in the other order a newly added
    // "custom" row would not be found and nothing would be selected.
    theme_->setRows(rows);
    theme_->setSelection(qs(selected));
    fill_->refresh();
    const bool hasMusic = AudioEditing::hasMusic(spec);
    const bool muted = AudioEditing::muted(spec);
    track_->setPath(qs(AudioEditing::trackPath(spec)));
    mute_->setOn(muted);
    mute_->setEnabled(hasMusic);
    volume_->setValue(AudioEditing::volume(spec));
    // Volume and mute share the gain, so the volume is locked while muted; otherwise dragging it
    // would silently unmute the track.
    volume_->setEnabled(hasMusic && !muted);
}

// --- Scene

BasicSceneInspector::BasicSceneInspector(CompositionEditorModel& model, QWidget* parent)
    : InspectorSectionView(parent), model_(model) {
    auto* layout = Inspector::stack(this, 12);
    duration_ = new ScrubField(QStringLiteral("Duration"), 0.5, {0.5, 30}, QStringLiteral("%.1fs"));
    connect(duration_, &ScrubField::valueEdited, this, [this](double value) {
        // Copied so that the write and the read after it concern the same scene, even if the
        // update leads to a refresh that changes si_.
        const std::size_t si = si_;
        model_.update([&](CompositionSpec& spec) {
            // The field's lower limit of 0.5 is not enough, because a scene may need longer than
            // that. If minimumDuration() gives 2.5 and the user enters 1.0, 2.5 is stored, which
            // is why the field is set again below.
            if (si < spec.scenes.size())
                SceneAuthoring::setSceneDuration(spec, std::int64_t(si), std::max(value, minimumDuration(spec, si)));
        });
        // The column refreshes later; the field shows the stored length now,
        // also while it keeps the focus.
        if (si < model_.spec().scenes.size()) duration_->setValue(model_.spec().scenes[si].durationSec);
    });
    duplicate_ = new QPushButton(QStringLiteral("Duplicate"));
    delete_ = new QPushButton(QStringLiteral("Delete"));
    PlatformLook::markDestructive(delete_);
    for (QPushButton* button : {duplicate_, delete_}) button->setFont(Typography::font(TextStyle::callout));
    applyIcons();
    connect(duplicate_, &QPushButton::clicked, this, [this] { model_.duplicateScene(std::int64_t(si_)); });
    connect(delete_, &QPushButton::clicked, this, [this] {
        model_.removeScene(std::int64_t(si_));
        // Sent after the model call, so a listener that looks at the scene list finds it as the
        // removal left it. si_ still holds the old index until the next refresh().
        emit removed();
    });
    layout->addWidget(new ThemedCard(QStringLiteral("Scene"),
                                     column({duration_, Inspector::row({duplicate_, nullptr, delete_})})));
}

void BasicSceneInspector::applyIcons() {
    if (!duplicate_ || !delete_) return;  // theme events arrive while building
    // These icons are pixmaps in a fixed colour, so they are painted afresh whenever the theme or
    // palette changes, not just once in the constructor.
    duplicate_->setIcon(Inspector::symbolIcon(QStringLiteral("plus.square.on.square"), this));
    delete_->setIcon(Inspector::symbolIcon(QStringLiteral("trash"), this));
}

bool BasicSceneInspector::event(QEvent* event) {
    // Only the icons need help here; the event is then passed on to the base class so that its own
    // handling still takes place.
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::PaletteChange) applyIcons();
    return InspectorSectionView::event(event);
}

void BasicSceneInspector::refresh(std::size_t scene, std::size_t) {
    // Stored even when the index is out of range; the handlers do their own checking. In that case
    // the controls keep their last values.
    si_ = scene;
    const CompositionSpec& spec = model_.spec();
    if (scene >= spec.scenes.size()) return;
    const double duration = spec.scenes[scene].durationSec;
    // The upper limit grows to fit a scene that is already longer: 12 seconds gives a range of 0.5
    // to 30, while 45 seconds gives 0.5 to 45. The range is set before the value so that the value
    // lies inside it.
    duration_->setRange({0.5, std::max(duration, 30.0)});
    duration_->setValue(duration);
    // The last remaining scene cannot be deleted.
    delete_->setEnabled(spec.scenes.size() >= 2);
}

// --- Layer

BasicLayerInspector::BasicLayerInspector(CompositionEditorModel& model, std::size_t kind, QWidget* parent)
    : InspectorSectionView(parent), model_(model), kind_(kind) {
    auto* layout = Inspector::stack(this, 12);
    // The card is built once for the given kind, and only that kind's controls are created.
    // refreshKindCard() goes by the layer's actual content and uses those controls without testing
    // them, so a view must not be refreshed with a layer of another kind that has a card.
    switch (kind) {
        case textKind: layout->addWidget(new ThemedCard(QStringLiteral("Text"), buildText())); break;
        case imageKind: layout->addWidget(new ThemedCard(QStringLiteral("Image"), buildImage())); break;
        case videoKind: layout->addWidget(new ThemedCard(QStringLiteral("Video"), buildVideo())); break;
        case deviceKind: layout->addWidget(new ThemedCard(QStringLiteral("Device"), buildDevice())); break;
        default: {
            auto* notice = new ThemedLabel(
                QStringLiteral("This element has no basic manual controls. Use your AI agent for advanced edits."),
                Typography::font(TextStyle::callout), &ControlTheme::secondaryColor);
            notice->setWordWrap(true);
            layout->addWidget(new ThemedCard(QStringLiteral("Element"), notice));
        }
    }
    if (kind == textKind) {
        kinetics_ = new TextKineticControls(
            {[this] {
                 const auto layer = model_.layerIfPresent(std::int64_t(si_), std::int64_t(li_));
                 // A layer that is gone or is not text yields a default selector, so the controls
                 // can be refreshed with stale indices.
                 return layer && layer->content.asText() ? layer->content.asText()->kinetic : KineticSelector{};
             },
             [this](KineticSelector k) {
                 model_.updateText(std::int64_t(si_), std::int64_t(li_), [&](TextContent& t) { t.kinetic = k; });
             }},
            false);
        layout->addWidget(new ThemedCard(QStringLiteral("Text animation"), kinetics_));
    }
    // Makes the getter for either phase. The editor receives nullopt both for a missing layer and
    // for a layer without that phase, and cannot tell the two apart.
    auto phaseOf = [this](bool enter) {
        return [this, enter]() -> std::optional<KineticPhase> {
            const auto layer = model_.layerIfPresent(std::int64_t(si_), std::int64_t(li_));
            if (!layer) return std::nullopt;
            return enter ? layer->enter : layer->exit;
        };
    };
    // The two phase editors are built for each kind, including those that only get the notice, so
    // refresh() can use enter_ and exit_ without a test while kinetics_ needs one.
    enter_ = new PhaseEditor(QStringLiteral("Enter"),
                             {phaseOf(true),
                              [this](std::optional<KineticPhase> p) {
                                  model_.setEnterPhase(std::int64_t(si_), std::int64_t(li_), std::move(p));
                              }},
                             LayerCard::enterSeed());
    exit_ = new PhaseEditor(QStringLiteral("Exit"),
                            {phaseOf(false),
                             [this](std::optional<KineticPhase> p) {
                                 model_.setExitPhase(std::int64_t(si_), std::int64_t(li_), std::move(p));
                             }},
                            LayerCard::exitSeed());
    layout->addWidget(new ThemedCard(QStringLiteral("Item motion"), column({enter_, Inspector::divider(), exit_}, 8)));
}

// The title doubles as the key by which field() finds the control, so it must be unique within one
// inspector. "Size" serves both text and image, which works because an inspector builds only one
// kind. The field starts at its lower limit until the first refresh.
ScrubField* BasicLayerInspector::addField(const QString& title, double lower, double upper, const QString& format) {
    auto* field = new ScrubField(title, lower, {lower, upper}, format);
    field->textField()->setAccessibleName(title);
    fields_.push_back(field);
    return field;
}

// Matches the title exactly and returns null if there is none. refreshKindCard() uses the result
// directly, so a renamed title has to be changed there as well.
ScrubField* BasicLayerInspector::field(const QString& title) const {
    for (ScrubField* field : fields_)
        if (field->textField()->accessibleName() == title) return field;
    return nullptr;
}

// Shared by text and image, whose X and Y are the layer's origin. Video makes its own X and Y,
// which mean the centre, and must not call this too, or the titles would clash. The ranges here
// are starting values; refreshKindCard() replaces them with ones based on the output size.
QWidget* BasicLayerInspector::buildPosition() {
    ScrubField* x = addField(QStringLiteral("X"), -960, 1920, QStringLiteral("%.0f"));
    ScrubField* y = addField(QStringLiteral("Y"), -540, 1080, QStringLiteral("%.0f"));
    connect(x, &ScrubField::valueEdited, this, [this](double value) {
        model_.originBinding(std::int64_t(si_), std::int64_t(li_), CompositionEditorModel::Axis::horizontal).set(value);
    });
    connect(y, &ScrubField::valueEdited, this, [this](double value) {
        model_.originBinding(std::int64_t(si_), std::int64_t(li_), CompositionEditorModel::Axis::vertical).set(value);
    });
    return Inspector::row({x, y});
}

QWidget* BasicLayerInspector::buildText() {
    // The indices are read when an edit happens, not when the card is built, so the handlers
    // follow the selection. They capture this function by value because it is a local that ends
    // with the method.
    auto edit = [this](std::function<void(TextContent&)> change) {
        model_.updateText(std::int64_t(si_), std::int64_t(li_), change);
    };
    copy_ = new QPlainTextEdit;
    copy_->setPlaceholderText(QStringLiteral("Copy"));
    copy_->setAccessibleName(QStringLiteral("Copy"));
    // Tab moves to the next control instead of entering a tab character in the copy.
    copy_->setTabChangesFocus(true);
    fitCopyField();
    connect(copy_, &QPlainTextEdit::textChanged, this, [this, edit] {
        const std::string text = copy_->toPlainText().toStdString();
        fitCopyField();
        edit([&](TextContent& t) { t.text = text; });
    });
    alignment_ = new ThemedSegmented({{QStringLiteral("Left"), QStringLiteral("left")},
                                      {QStringLiteral("Center"), QStringLiteral("center")},
                                      {QStringLiteral("Right"), QStringLiteral("right")}},
                                     QStringLiteral("center"));
    connect(alignment_, &ThemedSegmented::selectionEdited, this, [edit](const QVariant& value) {
        const std::string chosen = value.toString().toStdString();
        edit([&](TextContent& t) { t.alignment = chosen; });
    });
    textColor_ = new ColorWell(QStringLiteral("Colour"), false);
    connect(textColor_, &ColorWell::colorEdited, this,
            [edit](const RGBAColor& color) { edit([&](TextContent& t) { t.color = color; }); });
    // A row of its own: beside the weight picker, the column leaves the box
    // too little room for even "System (SF Pro)".
    font_ = new Picker(QStringLiteral("Font"), {});
    connect(font_, &Picker::chosen, this, [edit](const QVariant& value) {
        const std::string id = value.toString().toStdString();
        // The "system" row stands for having no font set: it is stored as nullopt, and the refresh
        // turns nullopt back into "system" to select the row.
        edit([&](TextContent& t) { t.font = id == "system" ? std::nullopt : std::optional(id); });
    });
    std::vector<Picker::Row> weights;
    for (const auto& [value, name] : JsonEnum<FontWeight>::cases) {
        QString label = QString::fromUtf8(name.data(), qsizetype(name.size()));
        // Shows a name such as "bold" as "Bold"; the name must not be empty. The tag is the enum's
        // integer value, which the handler casts back and the refresh passes to setSelection().
        label[0] = label[0].toUpper();
        weights.emplace_back(label, int(value));
    }
    weight_ = new Picker(QStringLiteral("Weight"), weights);
    connect(weight_, &Picker::chosen, this, [edit](const QVariant& value) {
        const auto weight = FontWeight(value.toInt());
        edit([&](TextContent& t) { t.fontWeight = weight; });
    });
    // Limits for the time before the first refresh, which sets those textSizeRange() gives for the
    // spec. The field works in pixels, and the binding carries the value to and from the model.
    ScrubField* size = addField(QStringLiteral("Size"), 18.36, 216, QStringLiteral("%.0f"));
    connect(size, &ScrubField::valueEdited, this, [this](double value) {
        model_.textSizePixelsBinding(std::int64_t(si_), std::int64_t(li_)).set(value);
    });
    ScrubField* maxWidth = addField(QStringLiteral("Max width"), 0.2, 1.0, QStringLiteral("%.2f"));
    connect(maxWidth, &ScrubField::valueEdited, this,
            [edit](double value) { edit([&](TextContent& t) { t.maxWidthFraction = value; }); });
    ScrubField* tracking = addField(QStringLiteral("Tracking"), -0.3, 1.0, QStringLiteral("%.3f"));
    connect(tracking, &ScrubField::valueEdited, this,
            [edit](double value) { edit([&](TextContent& t) { t.trackingEm = value; }); });
    return column({copy_, Inspector::divider(), Inspector::caption(QStringLiteral("Alignment")), alignment_,
                   Inspector::divider(), Inspector::caption(QStringLiteral("Position")), buildPosition(),
                   Inspector::divider(), Inspector::caption(QStringLiteral("Typography")), textColor_,
                   font_, weight_, Inspector::row({size, maxWidth}), tracking});
}

FilePathField::Check BasicLayerInspector::pictureCheck() {
    // One check object is made on first use and shared by the functions returned later. The device
    // card asks for a function at each refresh, and a new object each time would lose the answers
    // already on their way.
    if (!pictureCheck_) {
        pictureCheck_ = Inspector::pictureFileCheck();
        pictureCheck_->setAnswered([this] {
            // Setting the same path again makes the field repeat its question, now that the answer
            // is known, without emitting an edit.
            if (file_) file_->setPath(file_->path());
        });
    }
    return [this](const QString& path) { return qs(pictureCheck_->problem(path.toStdString(), model_.bundleURL())); };
}

// One to five lines high, as the copy needs; longer copy scrolls. Lines
// not laid out yet count one per paragraph.
void BasicLayerInspector::fitCopyField() {
    const QTextDocument* document = copy_->document();
    const int lines = std::clamp(std::max(document->blockCount(), document->lineCount()), 1, 5);
    // With a line spacing of 16 pixels, three lines give 3 * 16 + 14 = 62 pixels, and eight lines
    // are held at five, which gives 94.
    copy_->setFixedHeight(lines * copy_->fontMetrics().lineSpacing() + 14);
}

QWidget* BasicLayerInspector::buildImage() {
    file_ = new FilePathField(QStringLiteral("Replace"), Inspector::pictureExtensions());
    file_->setCheck(pictureCheck());
    connect(file_, &FilePathField::pathEdited, this, [this](const QString& path) {
        const std::string value = path.toStdString();
        // Only the path is replaced, so the image's size and other settings survive a change of
        // file.
        model_.updateImage(std::int64_t(si_), std::int64_t(li_), [&](ImageContent& c) { c.path = value; });
    });
    ScrubField* size = addField(QStringLiteral("Size"), 0.05, 1.0, QStringLiteral("%.2f"));
    connect(size, &ScrubField::valueEdited, this, [this](double value) {
        model_.updateImage(std::int64_t(si_), std::int64_t(li_), [&](ImageContent& c) { c.heightFraction = value; });
    });
    return column({file_, Inspector::divider(), Inspector::caption(QStringLiteral("Position")), buildPosition(), size});
}

QWidget* BasicLayerInspector::buildVideo() {
    file_ = new FilePathField(QStringLiteral("Replace"), {"mov", "mp4", "m4v"});
    connect(file_, &FilePathField::pathEdited, this, [this](const QString& path) {
        const std::string value = path.toStdString();
        model_.updateVideo(std::int64_t(si_), std::int64_t(li_), [&](VideoContent& c) { c.clip.path = value; });
    });
    // The current rectangle is passed as an optional because a video may have none. Each handler
    // supplies a function from the old rectangle to a new one, so the optional case is dealt with
    // in VideoRectEditing and not in every handler.
    auto setRect = [this](std::function<NormalizedRect(const std::optional<NormalizedRect>&)> change) {
        model_.updateVideo(std::int64_t(si_), std::int64_t(li_), [&](VideoContent& c) { c.rect = change(c.rect); });
    };
    ScrubField* x = addField(QStringLiteral("X"), 0, 1920, QStringLiteral("%.0f"));
    ScrubField* y = addField(QStringLiteral("Y"), 0, 1080, QStringLiteral("%.0f"));
    ScrubField* w = addField(QStringLiteral("W"), 0.05, 1.5, QStringLiteral("%.2f"));
    ScrubField* h = addField(QStringLiteral("H"), 0.05, 1.5, QStringLiteral("%.2f"));
    // A zero-sized output, which the lint rejects, leaves the centre alone.
    auto fraction = [](double value, std::int64_t size) -> std::optional<double> {
        if (size <= 0) return std::nullopt;
        // X and Y are entered in output pixels but stored as fractions: 480 on an output 1920 wide
        // becomes 0.25. The size is read from the spec at each edit, so a changed output is
        // respected.
        return value / double(size);
    };
    connect(x, &ScrubField::valueEdited, this, [this, setRect, fraction](double value) {
        const auto fx = fraction(value, model_.spec().output.widthPx);
        setRect([&](const auto& r) { return VideoRectEditing::withCenter(r, fx, std::nullopt); });
    });
    connect(y, &ScrubField::valueEdited, this, [this, setRect, fraction](double value) {
        const auto fy = fraction(value, model_.spec().output.heightPx);
        setRect([&](const auto& r) { return VideoRectEditing::withCenter(r, std::nullopt, fy); });
    });
    connect(w, &ScrubField::valueEdited, this, [setRect](double value) {
        // Width and height are entered as fractions already and need no conversion. The nullopt
        // marks the side that this edit does not set.
        setRect([&](const auto& r) { return VideoRectEditing::withSize(r, value, std::nullopt); });
    });
    connect(h, &ScrubField::valueEdited, this, [setRect](double value) {
        setRect([&](const auto& r) { return VideoRectEditing::withSize(r, std::nullopt, value); });
    });
    return column({file_, Inspector::divider(), Inspector::caption(QStringLiteral("Position")), Inspector::row({x, y}),
                   Inspector::divider(), Inspector::caption(QStringLiteral("Size")), Inspector::row({w, h})});
}

QWidget* BasicLayerInspector::buildDevice() {
    // No extensions are given yet, because they depend on the device; refreshKindCard() sets them
    // along with the check.
    file_ = new FilePathField(QStringLiteral("Replace screen"), {});
    connect(file_, &FilePathField::pathEdited, this, [this](const QString& path) {
        const std::string value = path.toStdString();
        model_.updateDevice(std::int64_t(si_), std::int64_t(li_),
                            [&](DeviceContent& d) { DeviceEditing::setScreenPath(d, value); });
    });
    std::vector<Picker::Row> frames;
    for (const BundledDevice& device : DeviceCatalog::all()) frames.emplace_back(qs(device.displayName), qs(device.id));
    frame_ = new Picker(QStringLiteral("Frame"), frames);
    connect(frame_, &Picker::chosen, this, [this](const QVariant& id) {
        const auto mockup = DeviceEditing::frameMockup(id.toString().toStdString());
        // An id without a mockup leaves the device as it is. Otherwise the whole mockup is
        // replaced, not just its frame.
        if (!mockup) return;
        model_.updateDevice(std::int64_t(si_), std::int64_t(li_), [&](DeviceContent& d) { d.mockup = *mockup; });
    });
    ScrubField* padding = addField(QStringLiteral("Padding"), 0, 300, QStringLiteral("%.0f"));
    connect(padding, &ScrubField::valueEdited, this, [this](double value) {
        model_.updateDevice(std::int64_t(si_), std::int64_t(li_), [&](DeviceContent& d) { d.basePaddingPx = value; });
    });
    toggle3D_ = new ThemedToggle(QStringLiteral("3D"), false);
    toggle3D_->switchButton()->setAccessibleName(QStringLiteral("3D"));
    connect(toggle3D_, &ThemedToggle::isOnEdited, this,
            [this](bool on) { model_.setDevice3D(std::int64_t(si_), std::int64_t(li_), on); });
    std::vector<Picker::Row> finishes;
    for (const auto& [value, name] : JsonEnum<DeviceFinish>::cases) {
        const std::string_view label = displayName(value);
        finishes.emplace_back(QString::fromUtf8(label.data(), qsizetype(label.size())), int(value));
    }
    finish_ = new Picker(QStringLiteral("Finish"), finishes);
    connect(finish_, &Picker::chosen, this, [this](const QVariant& value) {
        const auto finish = DeviceFinish(value.toInt());
        model_.updateDevice3D(std::int64_t(si_), std::int64_t(li_), [&](DeviceScene3D& s) { s.finish = finish; });
    });
    return column({file_, frame_, padding, Inspector::divider(), toggle3D_, finish_});
}

void BasicLayerInspector::refresh(std::size_t scene, std::size_t layer) {
    // The indices come first, since the getters of the kinetic and phase editors read them during
    // the refreshes below.
    si_ = scene;
    li_ = layer;
    refreshKindCard();
    if (kinetics_) kinetics_->refresh();
    enter_->refresh();
    exit_->refresh();
}

void BasicLayerInspector::refreshKindCard() {
    const auto layer = model_.layerIfPresent(std::int64_t(si_), std::int64_t(li_));
    // With no such layer the controls keep their last values.
    if (!layer) return;
    const CompositionSpec& spec = model_.spec();
    const auto W = double(spec.output.widthPx), H = double(spec.output.heightPx);
    auto setPosition = [&] {
        ScrubField* x = field(QStringLiteral("X"));
        ScrubField* y = field(QStringLiteral("Y"));
        // For an output 1280 wide, X runs from -640 to 1280, so a layer can be placed partly or
        // wholly outside the left edge.
        x->setRange({-0.5 * W, W});
        y->setRange({-0.5 * H, H});
        x->setValue(
            model_.originBinding(std::int64_t(si_), std::int64_t(li_), CompositionEditorModel::Axis::horizontal).get());
        y->setValue(
            model_.originBinding(std::int64_t(si_), std::int64_t(li_), CompositionEditorModel::Axis::vertical).get());
    };
    if (const TextContent* text = layer->content.asText()) {
        const QString copy = qs(text->text);
        // Only an outside change rewrites the field, so typing keeps its cursor.
        if (copy_->toPlainText() != copy) {
            // textChanged also fires for changes made by the program; unblocked, this would write
            // the text straight back into the model.
            const QSignalBlocker blocker(copy_);
            const int cursor = copy_->textCursor().position();
            copy_->setPlainText(copy);
            QTextCursor moved = copy_->textCursor();
            // setPlainText() puts the cursor at the start, so the old position is restored,
            // limited to the new length: a cursor at 12 in copy that is now 5 long goes to 5.
            moved.setPosition(std::min<int>(cursor, int(copy.size())));
            copy_->setTextCursor(moved);
            // The blocked textChanged handler would have done this, so the height is adjusted
            // here.
            fitCopyField();
        }
        alignment_->setSelection(qs(text->alignment.value_or("center")));
        setPosition();
        textColor_->setColor(text->color);
        std::vector<Picker::Row> fonts;
        for (const TextFontChoice& choice : fontChoices(spec, text->font))
            fonts.emplace_back(qs(choice.label), qs(choice.id));
        font_->setRows(fonts);
        font_->setSelection(qs(text->font.value_or("system")));
        weight_->setSelection(int(text->fontWeight));
        const auto [lower, upper] = textSizeRange(spec);
        field(QStringLiteral("Size"))->setRange({lower, upper});
        field(QStringLiteral("Size"))->setValue(model_.textSizePixelsBinding(std::int64_t(si_), std::int64_t(li_)).get());
        field(QStringLiteral("Max width"))->setValue(text->maxWidthFraction);
        field(QStringLiteral("Tracking"))->setValue(text->trackingEm);
    } else if (const ImageContent* image = layer->content.asImage()) {
        file_->setPath(qs(image->path));
        setPosition();
        // An image without a stored height shows 0.3. That is display only; nothing is written
        // until the user edits the field.
        field(QStringLiteral("Size"))->setValue(image->heightFraction.value_or(0.3));
    } else if (const VideoContent* video = layer->content.asVideo()) {
        file_->setPath(qs(video->clip.path));
        // The reverse of the edit handlers: it turns the optional stored rectangle into the
        // numbers shown, using the output size. X and Y run from 0 to the output's size, without
        // the negative part that text and image have.
        const auto shown = VideoRectEditing::fields(video->rect, spec.output);
        field(QStringLiteral("X"))->setRange({0, W});
        field(QStringLiteral("Y"))->setRange({0, H});
        field(QStringLiteral("X"))->setValue(shown.x);
        field(QStringLiteral("Y"))->setValue(shown.y);
        field(QStringLiteral("W"))->setValue(shown.width);
        field(QStringLiteral("H"))->setValue(shown.height);
    } else if (const DeviceContent* device = layer->content.asDevice()) {
        QStringList allowed;
        for (const std::string& extension : DeviceEditing::screenExtensions(*device)) allowed << qs(extension);
        file_->setAllowed(allowed);
        // A recording is not a picture: only a still is checked.
        file_->setCheck(device->screen.asVideo() ? FilePathField::Check() : pictureCheck());
        file_->setPath(qs(device->screen.assetPath()));
        frame_->setSelection(qs(DeviceEditing::selectedFrame(*device)));
        // A mockup with a framePath of its own does not take its frame from this list, so the
        // picker is locked.
        frame_->setEnabled(!device->mockup.framePath);
        field(QStringLiteral("Padding"))->setValue(device->basePaddingPx);
        toggle3D_->setOn(device->scene3D.has_value());
        // The finish belongs to the 3D scene and has no value without one, so the picker is hidden
        // rather than shown with a stale selection.
        finish_->setVisible(device->scene3D.has_value());
        if (device->scene3D) finish_->setSelection(int(device->scene3D->finish));
    }
}

}  // namespace klipo
