/*
 * Builds the gallery's detail pane and keeps it in step with the model. The connected model
 * signals lead to refresh(), which reads the state afresh and hands it to the preview box,
 * buttons, pills and labels. Clicks go the other way: they only call the model, and the pane
 * changes once the model signals back. makeColumn() has to run before the connections and the
 * first refresh(), since it creates the widgets they use. Inside the preview box, video, edge and
 * overlays share one 9:16 rectangle, recomputed at each resize.
 */
#include "editor/app/gallery/PresetGalleryDetailPane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "editor/app/preview/VideoPreviewView.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/domain/gallery/PresetGalleryModel.hpp"
#include "editor/app/galleryrules/PresetGalleryTexts.hpp"
#include "editor/app/gallery/GalleryFonts.hpp"
#include "editor/app/gallery/GalleryWidgets.hpp"
#include "player/playback/PreviewPlayer.hpp"

namespace klipo {

namespace {

// Shared by the video, its edge and its shadow, whose corners must coincide.
constexpr double boxRadius = 14;
// Room below the box for its shadow (7 down, blur 16).
constexpr int shadowRoom = 18;
// The box gives way to the controls below it down to this height; a pane
// shorter still scrolls.
constexpr int shortestBox = 160;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QWidget* overlayColumn(QWidget* parent, int spacing) {
    auto* overlay = new QWidget(parent);
    // Lets clicks pass through to what lies under the overlay.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(overlay);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignCenter);
    return overlay;
}

// The label has no parent yet; the layout it is added to gives it one.
QLabel* whiteCaption(const QString& text, double opacity) {
    auto* label = new QLabel(text);
    label->setFont(galleryFont(TextStyle::caption, QFont::Normal));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Error messages are shown here too, and any markup characters in them must appear as written.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // The cast cuts off the fraction: an opacity of 0.85 gives 216.75 and so an alpha of 216.
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, int(255 * opacity)));
    label->setPalette(palette);
    return label;
}

// A caption of the pane: caption2, semibold, tracked 0.8, secondary colour.
ThemedLabel* caption(const QString& text) {
    return new ThemedLabel(text, galleryFont(TextStyle::caption2, QFont::DemiBold, 0.8), &ControlTheme::secondaryColor);
}

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = qcolor(ControlTheme::of(this).secondaryColor, colorScheme(this));
        // Leaves 0.35 * 0.55 = 0.1925 of the secondary colour's own alpha. The colour is looked up
        // at each paint, so nothing here needs updating when the theme changes.
        c.setAlphaF(c.alphaF() * 0.35f * 0.55f);
        p.fillRect(rect(), c);
    }
};

class LoopBadge : public QWidget {
public:
    LoopBadge() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* dot = new QWidget;
        dot->setFixedSize(6, 6);
        row->addWidget(dot);
        dot_ = dot;
        row->addWidget(caption(QStringLiteral("LOOP")));
        // `dot_` must be set by now, as the filter compares against it. The dot is a plain widget,
        // and the badge paints it by catching its paint events.
        dot->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dot_ && event->type() == QEvent::Paint) {
            QPainter p(dot_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(52, 199, 89));
            p.drawEllipse(QRectF(dot_->rect()));
            // Ends the event here, so the dot's own paint handler does not run. Other events go on
            // as usual.
            return true;
        }
        return false;
    }

private:
    QWidget* dot_;
};

}  // namespace

// The box's faint white edge, over the video.
class BoxEdge : public QWidget {
public:
    explicit BoxEdge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        strokeInside(p, rect(), boxRadius, 1, QColor(255, 255, 255, int(255 * 0.18)));
    }
};

PresetGalleryPreviewBox::PresetGalleryPreviewBox(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // 160 for the box and 18 for its shadow make 178, the height below which the pane starts to
    // scroll.
    setMinimumHeight(shortestBox + shadowRoom);
    setAccessibleName(tr("Preview"));
    video_ = new VideoPreviewView(nullptr, Qt::black, boxRadius, this);
    edge_ = new BoxEdge(this);

    loadingOverlay_ = overlayColumn(this, 9);
    auto* spinner = new SpinnerView(Qt::white);
    loadingOverlay_->layout()->addWidget(spinner);
    // Keeps the spinner centred at its own size instead of stretched across the column.
    loadingOverlay_->layout()->setAlignment(spinner, Qt::AlignHCenter);
    loadingOverlay_->layout()->addWidget(whiteCaption(tr("Building preview…"), 0.8));

    errorOverlay_ = overlayColumn(this, 8);
    auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14);
    warning->setColor(Color(RGBAColor(1, 1, 1, 0.85)));
    errorOverlay_->layout()->addWidget(warning);
    errorOverlay_->layout()->setAlignment(warning, Qt::AlignHCenter);
    errorLabel_ = whiteCaption({}, 0.85);
    errorOverlay_->layout()->addWidget(errorLabel_);
    errorOverlay_->layout()->setContentsMargins(16, 16, 16, 16);
    // Nothing is loading and there is no error yet, so this hides both overlays before they can
    // appear with the box.
    refreshOverlays();
}

void PresetGalleryPreviewBox::setPlayer(PreviewPlayer* player) { video_->setPlayer(player); }

void PresetGalleryPreviewBox::setLoading(bool loading) {
    // The pane passes the value on at every model signal, so unchanged ones stop here.
    if (loading == loading_) return;
    loading_ = loading;
    refreshOverlays();
}

void PresetGalleryPreviewBox::setError(const QString& message) {
    if (message == error_) return;
    // Kept even while loading, so the message appears by itself once loading ends.
    error_ = message;
    errorLabel_->setText(message);
    refreshOverlays();
}

// isHidden() tells whether the overlay itself was hidden, so the answer holds even while the box
// is not on screen, where isVisible() would be false.
bool PresetGalleryPreviewBox::loadingShown() const { return !loadingOverlay_->isHidden(); }
bool PresetGalleryPreviewBox::errorShown() const { return !errorOverlay_->isHidden(); }
QString PresetGalleryPreviewBox::errorText() const { return errorLabel_->text(); }

// At most one overlay shows, and loading wins over an error.
void PresetGalleryPreviewBox::refreshOverlays() {
    loadingOverlay_->setVisible(loading_);
    errorOverlay_->setVisible(!loading_ && !error_.isEmpty());
}

// For a width of 330 the box is 586.67 high, rounded to 587, and the shadow's 18 make it 605.
int PresetGalleryPreviewBox::fullHeight(int width) { return int(std::lround(width * 16.0 / 9.0)) + shadowRoom; }

// The largest 9:16 rectangle above the shadow's room, centred sideways. At 330 x 338 the height
// left is 320, so the box is 180 wide and starts at x 75. Heights under 18 count as an empty box.
QRectF PresetGalleryPreviewBox::boxRect() const {
    const double h = std::max(0, height() - shadowRoom);
    double w = std::min<double>(width(), h * 9.0 / 16.0);
    return QRectF((width() - w) / 2, 0, w, w * 16.0 / 9.0);
}

// The maximum height depends on the width alone, so setting it during a resize settles at once.
// The minimum takes over in narrow panes: a width of 80 asks for 142 + 18 = 160, less than 178.
void PresetGalleryPreviewBox::resizeEvent(QResizeEvent*) {
    // Height beyond the full box would open a gap above the buttons: the
    // column's spare height goes below its last row instead.
    setMaximumHeight(std::max(minimumHeight(), fullHeight(width())));
    // Rounds outwards to whole pixels, so the children cover the box even where its edges fall
    // between pixels.
    const QRect box = boxRect().toAlignedRect();
    video_->setGeometry(box);
    edge_->setGeometry(box);
    // Keeps the edge on top of the video and also of the overlays, which were created after it.
    edge_->raise();
    loadingOverlay_->setGeometry(box);
    errorOverlay_->setGeometry(box);
}

void PresetGalleryPreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted by the box itself, so it lies beneath the video and the overlays, which are its
    // children.
    paintShadow(p, boxRect(), boxRadius, QColor(0, 0, 0, int(255 * 0.22)), 16, 7);
}

PresetGalleryDetailPane::PresetGalleryDetailPane(PresetGalleryModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    stack_ = new QStackedLayout(this);
    placeholder_ = new UnavailableContentView(tr("Select a Preset"), QStringLiteral("play.rectangle"),
                                              tr("Click a card to play its video example."));
    stack_->addWidget(placeholder_);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(makeColumn());
    // Has to follow setWidget(), which turns the background fill on for the widget it takes.
    scroll_->widget()->setAutoFillBackground(false);
    stack_->addWidget(scroll_);

    connect(&model_, &PresetGalleryModel::selectedIDChanged, this, &PresetGalleryDetailPane::refresh);
    connect(&model_, &PresetGalleryModel::isLoadingChanged, this, &PresetGalleryDetailPane::refresh);
    connect(&model_, &PresetGalleryModel::isPlayingChanged, this, &PresetGalleryDetailPane::refresh);
    connect(&model_, &PresetGalleryModel::errorMessageChanged, this, &PresetGalleryDetailPane::refresh);
    // With the model as context, the connection ends when either the button or the model goes, so
    // the lambda cannot run after that.
    connect(play_, &QAbstractButton::clicked, &model_, [this] { model_.togglePlayback(); });
    connect(restart_, &QAbstractButton::clicked, &model_, [this] { model_.restart(); });
    preview_->setPlayer(&model_.player());
    // The signals report only changes, so the state and colours at the start are fetched here.
    refresh();
    refreshColors();
}

// The player comes from the model and may outlive the pane, so the preview lets go of it here. The
// child widgets still exist at this point; QWidget's destructor deletes them later.
PresetGalleryDetailPane::~PresetGalleryDetailPane() { preview_->setPlayer(nullptr); }

// Returns the column without a parent; the scroll area takes ownership in setWidget(). Its texts
// stay empty until refresh() fills them.
QWidget* PresetGalleryDetailPane::makeColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* previewSymbol = new SymbolView(QStringLiteral("play.rectangle.fill"), 11);
    header->addWidget(previewSymbol);
    header->addWidget(caption(QStringLiteral("PREVIEW")));
    header->addStretch(1);
    loopBadge_ = new LoopBadge;
    header->addWidget(loopBadge_);
    layout->addLayout(header);

    // Fitted into the height the rows below leave it, so that the pane's
    // buttons and facts show whole at the window's every size; the scroll
    // view takes over only below the box's shortest.
    preview_ = new PresetGalleryPreviewBox;
    layout->addWidget(preview_, 1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(10);
    play_ = new GalleryButton(GalleryButton::Kind::prominent, tr("Play"), QStringLiteral("play.fill"));
    restart_ = new GalleryButton(GalleryButton::Kind::bordered, tr("Restart"), QStringLiteral("arrow.counterclockwise"));
    transport->addWidget(play_);
    transport->addWidget(restart_);
    transport->addStretch(1);
    duration_ = new ThemedLabel({}, galleryFont(TextStyle::caption, QFont::Normal), &ControlTheme::secondaryColor);
    transport->addWidget(duration_);
    layout->addLayout(transport);

    layout->addWidget(new Divider);

    title_ = new ThemedLabel({}, galleryFont(20, QFont::DemiBold), &ControlTheme::labelColor);
    layout->addWidget(title_);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    // A reference to the pointer, so that the assignment fills the member array.
    for (auto*& pill : pills_) {
        pill = new GalleryPill({}, {});
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    layout->addLayout(pills);

    auto* box = new ControlChromeBox(10.0);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(10, 10, 10, 10);
    boxColumn->setSpacing(5);
    boxColumn->addWidget(caption(QStringLiteral("AUTHORING NAME")));
    authoring_ = new QLabel;
    authoring_->setTextFormat(Qt::PlainText);
    authoring_->setFont(Typography::font(TextStyle::callout, QFont::Medium, FontDesign::monospaced));
    authoring_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set after the interaction flags, since setting those can change the focus policy. Strong
    // focus lets the Tab key as well as a click reach the name.
    authoring_->setFocusPolicy(Qt::StrongFocus);
    authoring_->setCursor(Qt::IBeamCursor);
    boxColumn->addWidget(authoring_);
    layout->addWidget(box);
    // Takes the height left over once the preview has reached its maximum.
    layout->addStretch(0);
    return column;
}

bool PresetGalleryDetailPane::placeholderShown() const { return stack_->currentWidget() == placeholder_; }
QString PresetGalleryDetailPane::durationText() const { return duration_->text(); }
QString PresetGalleryDetailPane::titleText() const { return title_->text(); }
QString PresetGalleryDetailPane::authoringText() const { return authoring_->text(); }
bool PresetGalleryDetailPane::loopBadgeShown() const { return !loopBadge_->isHidden(); }

void PresetGalleryDetailPane::refresh() {
    const auto item = model_.selectedItem();
    stack_->setCurrentWidget(item ? static_cast<QWidget*>(scroll_) : placeholder_);
    // The column keeps its last contents behind the placeholder until the next selection replaces
    // them.
    if (!item) return;
    preview_->setLoading(model_.isLoading());
    // No error becomes an empty string, which the preview box treats as nothing to show.
    preview_->setError(model_.errorMessage() ? qs(*model_.errorMessage()) : QString());
    const bool playing = model_.isPlaying();
    play_->setText(playing ? tr("Pause") : tr("Play"));
    play_->setAccessibleName(play_->text());
    play_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    // The new text may need another width, so the layout is told to ask for the size hint again.
    play_->updateGeometry();
    // Both buttons stay off while loading and for as long as an error stands.
    const bool enabled = !model_.isLoading() && !model_.errorMessage();
    play_->setEnabled(enabled);
    restart_->setEnabled(enabled);
    duration_->setText(qs(PresetGalleryTexts::duration(item->durationSec)));
    title_->setText(qs(item->title));
    const PresetGalleryTexts::Pill facts[] = {PresetGalleryTexts::familyPill(*item),
                                              PresetGalleryTexts::dimensionPill(*item),
                                              PresetGalleryTexts::elementsPill(*item)};
    // The count must match both `facts` and `pills_`; the order here is the one pill() indexes.
    for (int i = 0; i < 3; ++i) pills_[i]->set(qs(facts[i].text), qs(facts[i].symbol));
    authoring_->setText(qs(item->authoringName()));
}

// The authoring name is a plain label, so the pane has to hand it the theme's colour.
void PresetGalleryDetailPane::refreshColors() {
    QPalette palette = authoring_->palette();
    palette.setColor(QPalette::WindowText, qcolor(ControlTheme::of(this).labelColor, colorScheme(this)));
    authoring_->setPalette(palette);
}

bool PresetGalleryDetailPane::event(QEvent* event) {
    // The new palette goes to the label and not to the pane, so it does not bring this event back.
    // The event is still passed on to QWidget.
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::PaletteChange) refreshColors();
    return QWidget::event(event);
}

}  // namespace klipo
