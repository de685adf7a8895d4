/*
 * Builds a window-modal sheet whose controls write the user's changes straight to the model and
 * take what they show back from it. Data runs in a loop: a control's signal calls a model setter,
 * binding or update, the model's change signals run refresh(), and refresh() sets the controls
 * again from the model. Canvas, width, height and frame rate go into the composition's spec, while
 * format, codec, container and resolution go through setters of their own. The frame rate switch
 * can be replaced while the sheet lives, so code must reach it through fps_ each time.
 */
#include "editor/app/window/CompositionExportModal.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "editor/app/editing/ExportSheetRules.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedButtonStyle.hpp"
#include "editor/design/ThemedCard.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedSegmented.hpp"
#include "editor/domain/models/CompositionEditorModel.hpp"

namespace klipo {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); }

// The title at the leading edge, the control at the trailing edge.
QWidget* exportRow(const QString& title, QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new ThemedLabel(title, &ControlTheme::labelColor));
    layout->addStretch(1);
    layout->addWidget(content);
    return row;
}

// The tag of each row is the enum's integer value, which lets a handler cast the picked tag back
// to E. Rows keep the order of the cases table; the name stored beside each value is not used
// here, as label() supplies the text.
template <class E>
std::vector<Picker::Row> labelledRows() {
    std::vector<Picker::Row> rows;
    for (const auto& [value, name] : JsonEnum<E>::cases) rows.emplace_back(text(label(value)), int(value));
    return rows;
}

}  // namespace

CompositionExportModal::CompositionExportModal(CompositionEditorModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    const ControlTheme& theme = ControlTheme::theme();
    ControlTheme::setFor(this, theme);
    OptionalColorScheme::apply(this, theme.forcedScheme);
    setWindowTitle(QStringLiteral("Export Composition"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(430, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    auto* icon = new SymbolView(QStringLiteral("square.and.arrow.up"), 16, &ControlTheme::labelColor);
    headerLayout->addWidget(icon);
    headerLayout->addWidget(new ThemedLabel(QStringLiteral("Export Composition"), Typography::font(TextStyle::headline)));
    headerLayout->addStretch(1);
    layout->addWidget(header);
    layout->addWidget(Inspector::divider(1));

    // Format card.
    format_ = new ThemedSegmented({{QStringLiteral("Video"), int(ExportFormat::video)},
                                   {QStringLiteral("GIF"), int(ExportFormat::gif)}},
                                  QVariant());
    // The option tags are the enum's integers, so the cast restores the format. The switch is
    // built with nothing selected and gets its selection from refresh().
    connect(format_, &ThemedSegmented::selectionEdited, this,
            [this](const QVariant& v) { model_.setExportFormat(ExportFormat(v.toInt())); });
    codec_ = new Picker(QString(), labelledRows<VideoCodec>());
    codec_->box()->setAccessibleName(QStringLiteral("Codec"));
    // The row has room for the longest name, "ProRes 422 HQ", whole.
    codec_->box()->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only the user's change of codec runs the codec rule: never showing the
    // sheet, nor picking the codec already chosen.
    connect(codec_, &Picker::chosen, this, [this](const QVariant& v) {
        const auto codec = VideoCodec(v.toInt());
        if (codec == model_.exportVideoCodec()) return;
        // A refresh() set off by this setter sees the new codec with the old container; the next
        // setter then stores the container the rule gives.
        model_.setExportVideoCodec(codec);
        model_.setExportContainer(ExportSheetRules::containerAfterCodecChange(codec, model_.exportContainer()));
    });
    container_ = new ThemedSegmented({{QStringLiteral("MP4"), int(OutputConfig::Container::mp4)},
                                      {QStringLiteral("MOV"), int(OutputConfig::Container::mov)}},
                                     QVariant());
    connect(container_, &ThemedSegmented::selectionEdited, this,
            [this](const QVariant& v) { model_.setExportContainer(OutputConfig::Container(v.toInt())); });
    // Title and control are wrapped in one kept widget so that refresh() can hide both at once for
    // a GIF.
    codecRow_ = exportRow(QStringLiteral("Codec"), codec_);
    containerRow_ = exportRow(QStringLiteral("Container"), container_);
    gifNote_ = new ThemedLabel(QString::fromStdString(ExportSheetRules::gifNote()),
                               Typography::font(TextStyle::caption), &ControlTheme::secondaryColor);
    auto* formatBox = new QWidget;
    auto* formatLayout = new QVBoxLayout(formatBox);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->setSpacing(7);
    formatLayout->addWidget(exportRow(QStringLiteral("Format"), format_));
    formatLayout->addWidget(codecRow_);
    formatLayout->addWidget(containerRow_);
    formatLayout->addWidget(gifNote_);

    // Output card.
    canvas_ = new Picker(QStringLiteral("Canvas"), {});
    connect(canvas_, &Picker::chosen, this, [this](const QVariant& tag) {
        const auto* preset = ExportSheetRules::canvasPreset(tag.toString().toStdString());
        if (!preset) return;
        // Both sides go into one update, so no update leaves the new width beside the old height.
        model_.update([&](CompositionSpec& spec) {
            spec.output.widthPx = preset->width;
            spec.output.heightPx = preset->height;
        });
    });
    width_ = ScrubField::integer(QStringLiteral("W"), 1920, 320, 4096, QStringLiteral("%.0f"));
    height_ = ScrubField::integer(QStringLiteral("H"), 1080, 320, 4096, QStringLiteral("%.0f"));
    width_->textField()->setAccessibleName(QStringLiteral("Width"));
    height_->textField()->setAccessibleName(QStringLiteral("Height"));
    // The accessor returns a reference to the spec's own field, which lets the binding write to
    // it; a copy would lose the edit.
    auto widthBinding = model_.binding<std::int64_t>([](CompositionSpec& s) -> std::int64_t& { return s.output.widthPx; });
    auto heightBinding =
        model_.binding<std::int64_t>([](CompositionSpec& s) -> std::int64_t& { return s.output.heightPx; });
    // The field reports a double, rounded here to the nearest whole pixel: 1279.6 becomes 1280,
    // where a plain cast would give 1279. The bindings are captured by value because the locals
    // end with the constructor.
    connect(width_, &ScrubField::valueEdited, this, [widthBinding](double v) { widthBinding.set(std::llround(v)); });
    connect(height_, &ScrubField::valueEdited, this, [heightBinding](double v) { heightBinding.set(std::llround(v)); });
    resolution_ = new Picker(QString(), {});  // its rows come with refresh()
    resolution_->box()->setAccessibleName(QStringLiteral("Resolution"));
    // As for the frame rate, only video's presets are a choice: a GIF's one
    // row shows the size its export uses.
    connect(resolution_, &Picker::chosen, this, [this](const QVariant& v) {
        if (model_.exportFormat() == ExportFormat::video) model_.setExportResolution(ResolutionPreset(v.toInt()));
    });
    // This empty switch only holds the place: showFpsOptions() finds it in the row and swaps it
    // out, and connects the edit handler on the replacement.
    fps_ = new ThemedSegmented({}, QVariant());  // its rates come with refresh()
    size_ = new QLabel;
    size_->setTextFormat(Qt::PlainText);
    size_->setFont(Typography::font(TextStyle::body, -1, FontDesign::monospaced));
    auto* outputBox = new QWidget;
    auto* outputLayout = new QVBoxLayout(outputBox);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputLayout->setSpacing(7);
    outputLayout->addWidget(canvas_);
    outputLayout->addWidget(Inspector::row({width_, height_, nullptr}));
    outputLayout->addWidget(exportRow(QStringLiteral("Resolution"), resolution_));
    fpsRow_ = exportRow(QStringLiteral("FPS"), fps_);
    outputLayout->addWidget(fpsRow_);
    outputLayout->addWidget(exportRow(QStringLiteral("Size"), size_));

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* cards = new QWidget;
    auto* cardsLayout = new QVBoxLayout(cards);
    cardsLayout->setContentsMargins(16, 16, 16, 16);
    cardsLayout->setSpacing(12);
    cardsLayout->addWidget(new ThemedCard(QStringLiteral("Format"), formatBox));
    cardsLayout->addWidget(new ThemedCard(QStringLiteral("Output"), outputBox));
    cardsLayout->addStretch(1);
    scroll->setWidget(cards);
    layout->addWidget(scroll, 1);
    layout->addWidget(Inspector::divider(1));

    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(16, 12, 16, 12);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Return; this leaves Return to Export.
    cancel_->setAutoDefault(false);
    export_ = new QPushButton(QStringLiteral("Export"));
    export_->setAccessibleName(QStringLiteral("Export"));
    ThemedButtonStyle::apply(export_, QStringLiteral("square.and.arrow.up"));
    export_->setDefault(true);
    export_->setFixedWidth(140);
    buttonsLayout->addWidget(cancel_);
    buttonsLayout->addStretch(1);
    buttonsLayout->addWidget(export_);
    layout->addWidget(buttons);
    // Cancel only closes the sheet: edits have already reached the model, and no handler here
    // takes them back.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, &CompositionExportModal::requestExport);

    // One loop can hold these signals because their member pointers share one type; a signal with
    // other parameters needs its own connect.
    for (auto signal : {&CompositionEditorModel::specChanged, &CompositionEditorModel::exportFormatChanged,
                        &CompositionEditorModel::exportVideoCodecChanged,
                        &CompositionEditorModel::exportContainerChanged,
                        &CompositionEditorModel::exportResolutionChanged, &CompositionEditorModel::isLoadedChanged,
                        &CompositionEditorModel::isExportingChanged})
        connect(&model_, signal, this, &CompositionExportModal::refresh);
    // Comes last because refresh() uses the controls made above and fills the pickers left empty.
    refresh();
}

// Replaces the whole switch when the rates differ, with the new one taking the old one's place in
// the row. A pointer taken from fpsSwitch() earlier is then stale. The new switch has no
// selection; refresh() sets it straight after the call.
void CompositionExportModal::showFpsOptions(const std::vector<std::int64_t>& options) {
    // Equal rates keep the present switch, so a refresh() caused by a click on a rate does not
    // replace the switch being clicked.
    if (options == fpsOptions_) return;
    fpsOptions_ = options;
    std::vector<ThemedSegmented::Option> rates;
    for (const std::int64_t fps : options) rates.emplace_back(QString::number(fps), qint64(fps));
    auto* next = new ThemedSegmented(rates, QVariant());
    // Only video's rates are a choice: a GIF's one rate only shows what its
    // export uses, and the document keeps the rate chosen for video.
    auto fpsBinding = model_.binding<std::int64_t>([](CompositionSpec& s) -> std::int64_t& { return s.output.fps; });
    connect(next, &ThemedSegmented::selectionEdited, this, [this, fpsBinding](const QVariant& v) {
        if (model_.exportFormat() == ExportFormat::video) fpsBinding.set(v.toLongLong());
    });
    // replaceWidget() hands back the old layout item, which the caller owns. Deleting it frees the
    // item alone; the old switch itself lives on.
    delete fpsRow_->layout()->replaceWidget(fps_, next);
    // Later: this may run while the old picker reports a click.
    fps_->hide();
    fps_->deleteLater();
    fps_ = next;
    fps_->show();
}

void CompositionExportModal::requestExport() {
    // Return on a closing sheet, or on a disabled button, asks nothing.
    if (!isVisible() || !export_->isEnabled()) return;
    // Set before accept(), which emits the dialog's finished signal: a listener to that must find
    // the request already on the model.
    model_.setExportRequested(true);
    accept();
}

void CompositionExportModal::refresh() {
    const bool video = model_.exportFormat() == ExportFormat::video;
    format_->setSelection(int(model_.exportFormat()));
    codecRow_->setVisible(video);
    containerRow_->setVisible(video);
    gifNote_->setVisible(!video);
    codec_->setSelection(int(model_.exportVideoCodec()));
    container_->setSelection(int(model_.exportContainer()));
    container_->setEnabled(!isProRes(model_.exportVideoCodec()));

    const CompositionOutput& output = model_.spec().output;
    std::vector<Picker::Row> rows;
    for (const auto& preset : ExportSheetRules::canvasPresets())
        rows.emplace_back(text(preset.label), QString::fromStdString(preset.tag()));
    if (ExportSheetRules::isCustomCanvas(output)) rows.emplace_back(QStringLiteral("Custom"), QStringLiteral("custom"));
    canvas_->setRows(rows);
    canvas_->setSelection(QString::fromStdString(ExportSheetRules::canvasSelection(output)));
    width_->setValue(double(output.widthPx));
    height_->setValue(double(output.heightPx));
    // The selected row comes from this choice and not directly from the stored preset, so showing
    // a GIF's size leaves the preset kept for video untouched.
    const ExportSheetRules::ResolutionChoice resolution =
        ExportSheetRules::resolutionChoice(output, model_.exportResolution(), model_.exportFormat());
    std::vector<Picker::Row> resolutionRows;
    for (const auto& option : resolution.options)
        resolutionRows.emplace_back(QString::fromStdString(option.label), int(option.preset));
    resolution_->setRows(resolutionRows);
    resolution_->setSelection(int(resolution.selected));
    const ExportSheetRules::FpsChoice fps = ExportSheetRules::fpsChoice(output.fps, model_.exportFormat());
    // This may put a new switch in fps_, so the selection has to come after; set earlier, it would
    // go to the switch being discarded.
    showFpsOptions(fps.options);
    fps_->setSelection(fps.selected ? QVariant(qint64(*fps.selected)) : QVariant());
    size_->setText(QString::fromStdString(model_.exportTargetSize()));
    // requestExport() reads this state, so it decides for both a click and Return whether an
    // export may be asked for.
    export_->setEnabled(model_.isLoaded() && !model_.isExporting());
}

}  // namespace klipo
