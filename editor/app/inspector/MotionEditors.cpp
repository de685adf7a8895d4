/*
 * Builds the controls that edit a layer's easing curve, an optional motion phase and a text's
 * kinetic preset. The edited value is not kept here: a user's edit goes through an EditorBinding
 * that sets the new value whole, and refresh() reads it back to fill the widgets. The handlers do
 * not call refresh() themselves, so a change shows once it is called from outside. PhaseEditor
 * holds an EaseControl and refreshes it along with its own fields.
 */
#include "editor/app/inspector/MotionEditors.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/flow/KineticVocabulary.hpp"
#include "core/typography/Kinetics.hpp"
#include "editor/app/editing/EasePreset.hpp"
#include "editor/app/editing/InspectorRules.hpp"
#include "editor/app/inspector/InspectorControls.hpp"
#include "editor/design/ScrubField.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/ThemedToggle.hpp"

namespace klipo {

namespace {

// Pairs each enum name with its value as an int. The int travels in the picker's QVariant, so a
// handler can cast v.toInt() back to the enum, and refresh() must select by the same int.
template <class E>
std::vector<Picker::Row> enumRows() {
    std::vector<Picker::Row> rows;
    for (const auto& [value, name] : JsonEnum<E>::cases)
        rows.emplace_back(QString::fromUtf8(name.data(), qsizetype(name.size())), int(value));
    return rows;
}

}  // namespace

EaseControl::EaseControl(EditorBinding<TimingCurve> ease, QWidget* parent) : QWidget(parent), ease_(std::move(ease)) {
    auto* layout = Inspector::stack(this, 4);
    menu_ = new QToolButton;
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setAutoRaise(true);
    menu_->setFont(Typography::font(TextStyle::caption));
    menu_->setAccessibleName(QStringLiteral("Ease"));
    // QToolButton::setMenu takes no ownership, so the button is made the menu's parent and deletes
    // it.
    auto* menu = new QMenu(menu_);
    for (const auto& row : EasePreset::named()) {
        const TimingCurve curve = row.curve;
        menu->addAction(QString::fromUtf8(row.name.data(), qsizetype(row.name.size())), this,
                        [this, curve] { ease_.set(curve); });
    }
    menu->addSeparator();
    // Spring and Custom are starting curves, not stored modes: refresh() works out from the curve
    // alone which rows to show.
    menu->addAction(QStringLiteral("Spring"), this, [this] { ease_.set(EasePreset::springCurve); });
    menu->addAction(QStringLiteral("Custom\u2026"), this, [this] { ease_.set(EasePreset::customCurve); });
    menu_->setMenu(menu);
    layout->addWidget(Inspector::row(
        {new ThemedLabel(QStringLiteral("Ease"), Typography::font(TextStyle::caption)), nullptr, menu_}));

    // The order is fixed: 0 and 1 belong to the spring, 2 to 5 to the Bezier curve, and the
    // handler, rows and refresh() index by it. X stays within 0 to 1 because that axis is time; Y
    // may leave it, which lets the motion overshoot.
    const struct {
        const char* title;
        ClosedRange range;
    } specs[6] = {{"Response", {0.1, 1.2}}, {"Damping", {0.3, 1.5}}, {"X1", {0, 1}},
                  {"Y1", {-0.6, 1.7}},      {"X2", {0, 1}},          {"Y2", {-0.6, 1.7}}};
    for (int i = 0; i < 6; ++i) {
        fields_[i] = new ScrubField(QString::fromLatin1(specs[i].title), 0, specs[i].range, QStringLiteral("%.2f"));
        connect(fields_[i], &ScrubField::valueEdited, this, [this, i](double value) {
            // The curve is read again at each edit, and its type decides what the index means. On
            // a spring, field 0 replaces the response and keeps the damping. On a Bezier curve the
            // handles start at field 2, so setting field 3 (Y1) to 1.2 writes p[1] and leaves the
            // other three alone. This relies on refresh() showing only the rows that fit the type.
            const TimingCurve curve = ease_.get();
            if (const auto* s = curve.asSpring()) {
                ease_.set(i == 0 ? TimingCurve::spring(value, s->damping) : TimingCurve::spring(s->response, value));
            } else if (const auto* b = curve.asBezier()) {
                double p[4] = {b->x1, b->y1, b->x2, b->y2};
                p[i - 2] = value;
                ease_.set(TimingCurve::bezier(p[0], p[1], p[2], p[3]));
            }
        });
    }
    springRow_ = Inspector::row({fields_[0], fields_[1]});
    bezierRows_ = new QWidget;
    auto* bezier = Inspector::stack(bezierRows_, 4);
    bezier->addWidget(Inspector::row({fields_[2], fields_[3]}));
    bezier->addWidget(Inspector::row({fields_[4], fields_[5]}));
    layout->addWidget(springRow_);
    layout->addWidget(bezierRows_);
    refresh();
}

void EaseControl::refresh() {
    const TimingCurve curve = ease_.get();
    const std::string name = EasePreset::name(curve);
    menu_->setText(QString::fromStdString(name));
    const auto* spring = curve.asSpring();
    const auto* bezier = curve.asBezier();
    springRow_->setVisible(spring != nullptr);
    // The handles show only for a Bezier curve whose name comes back as "Custom"; for others the
    // menu text is enough.
    bezierRows_->setVisible(bezier && name == "Custom");
    if (spring) {
        fields_[0]->setValue(spring->response);
        fields_[1]->setValue(spring->damping);
    }
    if (bezier) {
        fields_[2]->setValue(bezier->x1);
        fields_[3]->setValue(bezier->y1);
        fields_[4]->setValue(bezier->x2);
        fields_[5]->setValue(bezier->y2);
    }
}

PhaseEditor::PhaseEditor(const QString& title, EditorBinding<std::optional<KineticPhase>> phase, KineticPhase seed,
                         QWidget* parent)
    : QWidget(parent), phase_(std::move(phase)), seed_(std::move(seed)) {
    auto* layout = Inspector::stack(this, 8);
    toggle_ = new ThemedToggle(title, false);
    toggle_->switchButton()->setAccessibleName(title);
    layout->addWidget(toggle_);
    // Switching on keeps a phase that already exists and otherwise starts from the seed. Switching
    // off stores nullopt, so an opacity edited to 0.4 is dropped, and switching on again brings
    // back the seed's.
    connect(toggle_, &ThemedToggle::isOnEdited, this, [this](bool on) {
        if (on)
            phase_.set(phase_.get().value_or(seed_));
        else
            phase_.set(std::nullopt);
    });
    body_ = new QWidget;
    auto* body = Inspector::stack(body_, 8);
    layout->addWidget(body_);

    // Three tables share one order: these specs, the accessors below and the values in refresh().
    // A reordered entry must move in all three; index 5 is Rotation here and rotationDeg.z in the
    // other two.
    const struct {
        const char* title;
        ClosedRange range;
        const char* format;
    } specs[8] = {{"Duration", {0, 3}, "%.2fs"},     {"Opacity", {0, 1}, "%.2f"},  {"X", {-0.6, 0.6}, "%.3f"},
                  {"Y", {-0.6, 0.6}, "%.3f"},        {"Scale", {0.05, 3}, "%.2f"}, {"Rotation", {-180, 180}, "%.0f°"},
                  {"Blur", {0, 0.25}, "%.3f"},       {"Motion blur", {0, 1}, "%.2f"}};
    const std::function<double&(KineticPhase&)> access[8] = {
        [](KineticPhase& p) -> double& { return p.durationSec; },
        [](KineticPhase& p) -> double& { return p.opacity; },
        [](KineticPhase& p) -> double& { return p.offset.x; },
        [](KineticPhase& p) -> double& { return p.offset.y; },
        [](KineticPhase& p) -> double& { return p.scale; },
        [](KineticPhase& p) -> double& { return p.rotationDeg.z; },
        [](KineticPhase& p) -> double& { return p.blurRadiusFraction; },
        [](KineticPhase& p) -> double& { return p.motionBlur; },
    };
    for (int i = 0; i < 8; ++i) {
        fields_[i] = new ScrubField(QString::fromUtf8(specs[i].title), 0, specs[i].range,
                                    QString::fromUtf8(specs[i].format));
        // The phase title goes in front so that a screen reader can tell one phase's Opacity field
        // from another's.
        fields_[i]->textField()->setAccessibleName(title + QLatin1Char(' ') + QString::fromUtf8(specs[i].title));
        // Copied into the handler, because the access table ends with the constructor.
        const auto field = access[i];
        connect(fields_[i], &ScrubField::valueEdited, this,
                [this, field](double value) { edit([&](KineticPhase& p) { field(p) = value; }); });
    }
    body->addWidget(Inspector::row({fields_[0], fields_[1]}));
    body->addWidget(Inspector::caption(QStringLiteral("Offset")));
    body->addWidget(Inspector::row({fields_[2], fields_[3]}));
    body->addWidget(Inspector::row({fields_[4], fields_[5]}));
    body->addWidget(Inspector::row({fields_[6], fields_[7]}));
    // EaseControl refreshes in its own constructor, so this getter runs at once, even while no
    // phase is stored; the seed is passed along for that case. The setter uses edit(), so a new
    // curve is saved with the whole phase.
    ease_ = new EaseControl({[this] { return activePhase(phase_.get(), seed_).curve; },
                             [this](TimingCurve curve) { edit([&](KineticPhase& p) { p.curve = curve; }); }});
    body->addWidget(ease_);
    refresh();
}

// Changes a copy and sets it whole, so one edit is one write to the binding. The result is stored
// as a present phase even if there was none before.
void PhaseEditor::edit(const std::function<void(KineticPhase&)>& change) {
    KineticPhase phase = activePhase(phase_.get(), seed_);
    change(phase);
    phase_.set(phase);
}

void PhaseEditor::refresh() {
    const std::optional<KineticPhase> phase = phase_.get();
    toggle_->setOn(phase.has_value());
    body_->setVisible(phase.has_value());
    // The hidden fields keep their last values until a refresh finds a phase.
    if (!phase) return;
    const KineticPhase& p = *phase;
    const double values[8] = {p.durationSec, p.opacity, p.offset.x, p.offset.y,
                              p.scale,       p.rotationDeg.z, p.blurRadiusFraction, p.motionBlur};
    for (int i = 0; i < 8; ++i) fields_[i]->setValue(values[i]);
    ease_->refresh();
}

TextKineticControls::TextKineticControls(EditorBinding<KineticSelector> kinetic, bool showsDivider, QWidget* parent)
    : QWidget(parent), kinetic_(std::move(kinetic)) {
    auto* layout = Inspector::stack(this, 8);
    if (showsDivider) layout->addWidget(Inspector::divider(0.4));
    presetBox_ = new QWidget;
    auto* preset = Inspector::stack(presetBox_, 8);
    // Preset and weight rows carry strings, speed and intensity rows carry ints; each handler and
    // refresh() must use the same form as the rows.
    std::vector<Picker::Row> ids;
    for (const std::string& id : KineticVocabulary::presetIDs())
        ids.emplace_back(QString::fromStdString(id), QString::fromStdString(id));
    // Auto stands for a reference without a weight; refresh() selects this same empty QString when
    // ref->weight is not set.
    std::vector<Picker::Row> weights = {{QStringLiteral("Auto"), QString()}};
    for (const auto& [value, name] : JsonEnum<KineticWeight>::cases)
        weights.emplace_back(QString::fromUtf8(name.data(), qsizetype(name.size())),
                             QString::fromUtf8(name.data(), qsizetype(name.size())));
    pickers_[0] = new Picker(QStringLiteral("Kinetic"), ids);
    pickers_[1] = new Picker(QStringLiteral("Speed"), enumRows<KineticSpeed>());
    pickers_[2] = new Picker(QStringLiteral("Intensity"), enumRows<KineticIntensity>());
    pickers_[3] = new Picker(QStringLiteral("Weight"), weights);
    for (Picker* picker : pickers_) preset->addWidget(picker);
    connect(pickers_[0], &Picker::chosen, this, [this](const QVariant& v) {
        setKinetic([&](KineticPresetRef& r) { r.preset = v.toString().toStdString(); });
    });
    connect(pickers_[1], &Picker::chosen, this,
            [this](const QVariant& v) { setKinetic([&](KineticPresetRef& r) { r.speed = KineticSpeed(v.toInt()); }); });
    connect(pickers_[2], &Picker::chosen, this, [this](const QVariant& v) {
        setKinetic([&](KineticPresetRef& r) { r.intensity = KineticIntensity(v.toInt()); });
    });
    connect(pickers_[3], &Picker::chosen, this, [this](const QVariant& v) {
        setKinetic([&](KineticPresetRef& r) { r.weight = enumFromName<KineticWeight>(v.toString().toStdString()); });
    });
    layout->addWidget(presetBox_);

    styleBox_ = new QWidget;
    auto* style = Inspector::stack(styleBox_, 6);
    usePreset_ = new QPushButton(QStringLiteral("Use preset"));
    usePreset_->setFlat(true);
    usePreset_->setCursor(Qt::PointingHandCursor);
    style->addWidget(Inspector::row({new ThemedLabel(QStringLiteral("Kinetic"), &ControlTheme::labelColor), nullptr,
                                     Inspector::caption(QStringLiteral("Custom")), usePreset_}));
    auto* note = new ThemedLabel(QStringLiteral("This item has hand-authored values. Choose a preset to replace them "
                                                "with editable semantic controls."),
                                 Typography::font(TextStyle::caption2), &ControlTheme::secondaryColor);
    note->setWordWrap(true);
    style->addWidget(note);
    layout->addWidget(styleBox_);
    connect(usePreset_, &QPushButton::clicked, this, [this] {
        // A new reference replaces the whole selector, so the hand-authored values are not carried
        // over.
        KineticPresetRef ref;
        ref.preset = std::string(KineticVocabulary::defaultPreset);
        kinetic_.set(KineticSelector{ref});
    });
    refresh();
}

// Shared by the four picker handlers. ref points into the local selector, so the change lands in
// that copy, which is then set whole. With a hand-authored style nothing is written; only "Use
// preset" replaces one.
void TextKineticControls::setKinetic(const std::function<void(KineticPresetRef&)>& change) {
    KineticSelector selector = kinetic_.get();
    auto* ref = std::get_if<KineticPresetRef>(&selector.value);
    if (!ref) return;
    change(*ref);
    kinetic_.set(selector);
}

void TextKineticControls::refresh() {
    const KineticSelector selector = kinetic_.get();
    const auto* ref = std::get_if<KineticPresetRef>(&selector.value);
    presetBox_->setVisible(ref != nullptr);
    styleBox_->setVisible(ref == nullptr);
    if (!ref) return;
    pickers_[0]->setSelection(QString::fromStdString(ref->preset));
    pickers_[1]->setSelection(int(ref->speed));
    pickers_[2]->setSelection(int(ref->intensity));
    // The weight is turned back into its name, because the rows are matched by name.
    QString weight;
    if (ref->weight)
        for (const auto& [value, name] : JsonEnum<KineticWeight>::cases)
            if (value == *ref->weight) weight = QString::fromUtf8(name.data(), qsizetype(name.size()));
    pickers_[3]->setSelection(weight);
}

}  // namespace klipo
