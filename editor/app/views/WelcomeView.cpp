/*
 * Lays out the welcome screen as two panes and keeps its cards and recent rows in step with the
 * model. The constructor builds both panes before it connects the model's signals and runs both
 * refreshes, because the refreshes write into layouts and widgets that the panes create. Clicks
 * either call one of the host's actions, after a test that it is set, or ask the model to install.
 * Both refreshes end in reorderTabs(), since rebuilt widgets have to be linked into the tab order
 * again.
 */
#include "editor/app/views/WelcomeView.hpp"

#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "core/support/KlipoVersion.hpp"
#include "editor/app/shell/WelcomeModel.hpp"
#include "editor/app/views/AppIcon.hpp"
#include "editor/app/views/WelcomeCards.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/Symbols.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {
namespace {

// Built on the first call and kept for the whole run, so the reference stays valid.
// WelcomeView::paintEvent() fills with it too, so the view's own background matches this pane.
const Color& leftPaneColor() {
    static const Color color = Color::dynamic(0xFFFFFF, 0x1D2022);
    return color;
}
const Color& rightPaneColor() {
    static const Color color = Color::dynamic(0xF5F5F6, 0x292A2F);
    return color;
}
// Invisible in light appearance, a faint halo in dark.
const Color& glowColor() {
    // Colour and opacity for light, then for dark. In light the opacity is 0, which lets Pane stop
    // before drawing a halo; in dark, 0.08 of 255 gives an alpha of about 20.
    static const Color color = Color::dynamic(0xFFFFFF, 0, 0xFFFFFF, 0.08);
    return color;
}

// A pane filled with one dynamic colour, with the glow behind `glowCentre`
// when it has one: a 260-point circle blurred by 70 points, drawn as the
// radial falloff such a blur gives. It ignores clicks.
class Pane : public QWidget {
public:
    explicit Pane(const Color& color) : color_(color) {}
    // Keeps a bare pointer and reads its geometry at paint time. The widget must be a direct child
    // of this pane, because geometry() is in its parent's coordinates, and it must live as long as
    // the pane paints.
    void setGlowCentre(QWidget* widget) { glowCentre_ = widget; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ColorScheme scheme = colorScheme(this);
        p.fillRect(rect(), qcolor(color_, scheme));
        const QColor glow = qcolor(glowColor(), scheme);
        if (!glowCentre_ || glow.alpha() == 0) return;
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(glowCentre_->geometry()).center();
        constexpr double radius = 130, blur = 70;
        QRadialGradient halo(centre, radius + blur);
        // The same colour at alpha 0, so only the opacity changes along the fade and the tint
        // stays as it is.
        QColor clear = glow;
        clear.setAlpha(0);
        halo.setColorAt(0, glow);
        // Full strength ends at (130 - 70) / (130 + 70) = 0.3 of the gradient. With an outer
        // radius of 200 points, the glow is even for the first 60 points and fades to nothing at
        // 200.
        halo.setColorAt((radius - blur) / (radius + blur), glow);
        halo.setColorAt(1, clear);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, radius + blur, radius + blur);
    }

private:
    Color color_;
    QWidget* glowCentre_ = nullptr;
};

// The application's icon over its name and version.
class Identity : public QWidget {
public:
    Identity(QWidget* name, QWidget* version) {
        setFixedWidth(300);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Keeps the top free for the icon, which is painted and is no widget: 96 points for the
        // picture and 14 below it. The 96 has to agree with the size used in paintEvent().
        column->addSpacing(96 + 14);
        column->addWidget(name);
        column->addSpacing(6);
        column->addWidget(version);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is kept between paints and asked for again only when there is none yet or
        // the widget's pixel ratio differs from it, as after a move to a screen of another
        // density.
        if (icon_.isNull() || icon_.devicePixelRatio() != devicePixelRatioF())
            icon_ = AppIcon::image(96, devicePixelRatioF());
        p.drawImage(QRectF((width() - 96) / 2.0, 0, 96, 96), icon_);
    }

private:
    QImage icon_;
};

}  // namespace

WelcomeView::WelcomeView(WelcomeModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setAccessibleName(QStringLiteral("Welcome to Klipo"));
    close_ = new CloseButton(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeLeftPane(), 1);
    layout->addWidget(makeRightPane());

    close_->move(14, 14);
    // The panes became children after the button did, so they lie above it in the stacking order
    // and would cover it.
    close_->raise();
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (actions_.close) actions_.close();
    });

    connect(&model_, &WelcomeModel::cardsChanged, this, &WelcomeView::refreshCards);
    connect(&model_, &WelcomeModel::recentsChanged, this, &WelcomeView::refreshRecents);
    // The signals report only later changes, so the first contents are filled in by hand. Both
    // panes must exist by now: reorderTabs() also links the two buttons of the right one.
    refreshCards();
    refreshRecents();
}

QWidget* WelcomeView::makeLeftPane() {
    auto* pane = new Pane(leftPaneColor());
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(48, 0, 48, 0);
    column->setSpacing(0);
    // Three equal stretches, here, between identity and cards, and below the cards, share the
    // spare height, while the fixed spacings keep a least gap. With 300 points to spare, the gaps
    // become 116, 124 and 128.
    column->addStretch(1);
    column->addSpacing(16);

    auto* name = new ThemedLabel(tr("Klipo"), Typography::systemFont(30, QFont::Bold));
    auto* version = new ThemedLabel(
        tr("Version %1").arg(QString::fromUtf8(KlipoVersion::current.data(), KlipoVersion::current.size())),
        Typography::systemFont(13, QFont::Normal), &ControlTheme::secondaryColor);
    name->setAlignment(Qt::AlignHCenter);
    version->setAlignment(Qt::AlignHCenter);
    auto* identity = new Identity(name, version);
    column->addWidget(identity, 0, Qt::AlignHCenter);
    // The identity is in the pane's own layout and so its direct child, as the glow needs.
    pane->setGlowCentre(identity);

    column->addStretch(1);
    column->addSpacing(24);
    auto* cards = new QWidget;
    cards->setMaximumWidth(370);
    cards->setMinimumWidth(260);
    // Left empty here; refreshCards() fills it.
    cardColumn_ = new QVBoxLayout(cards);
    cardColumn_->setContentsMargins(0, 0, 0, 0);
    cardColumn_->setSpacing(12);
    column->addWidget(cards, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(28);
    return pane;
}

QWidget* WelcomeView::makeRightPane() {
    auto* pane = new Pane(rightPaneColor());
    pane->setFixedWidth(300);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    recentScroll_ = new QScrollArea;
    recentScroll_->setFrameShape(QFrame::NoFrame);
    recentScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentScroll_->setWidgetResizable(true);
    // Without a fill of its own the viewport lets the pane's colour show through.
    recentScroll_->viewport()->setAutoFillBackground(false);
    recentList_ = new QWidget;
    recentList_->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(recentList_);
    rows->setContentsMargins(10, 14, 10, 0);
    rows->setSpacing(2);
    // This stretch stays the last item: refreshRecents() inserts rows before it, and it pushes a
    // short list to the top.
    rows->addStretch(1);
    recentScroll_->setWidget(recentList_);
    recentList_->setAutoFillBackground(false);  // setWidget turned it on
    column->addWidget(recentScroll_, 1);

    emptyState_ = new ThemedLabel(tr("No recent projects"), Typography::font(TextStyle::callout),
                                  &ControlTheme::secondaryColor);
    emptyState_->setAlignment(Qt::AlignCenter);
    emptyState_->setWordWrap(true);
    emptyState_->setContentsMargins(16, 0, 16, 0);
    column->addWidget(emptyState_, 1);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 12);
    bar->setSpacing(8);
    bar->addStretch(1);
    // The window has no menu bar here: its items are one click away.
    menuButton_ = new QPushButton;
    menuButton_->setToolTip(tr("Menu"));
    menuButton_->setAccessibleName(tr("Menu"));
    menuButton_->setFocusPolicy(Qt::StrongFocus);
    menuButton_->setIconSize(QSize(14, 14));
    menu_ = new QMenu(menuButton_);
    connect(menuButton_, &QPushButton::clicked, this, [this] {
        // Opens upwards: the button sits at the window's bottom edge.
        const QSize size = menu_->sizeHint();
        // Aligns the menu's right edge with the button's and leaves 4 points between them. For a
        // button 30 wide and a menu of 180 by 120, the offset is (-150, -124). The size is taken
        // at the click, because the host fills the menu after construction.
        menu_->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width() - size.width(), -size.height() - 4)));
    });
    bar->addWidget(menuButton_);
    // A bordered button, its symbol and label centred together.
    presets_ = new QPushButton;
    presets_->setText(tr("Presets"));
    presets_->setToolTip(tr("Browse every motion preset and video example"));
    presets_->setAccessibleName(tr("Presets"));
    presets_->setFont(Typography::systemFont(12, QFont::Medium));
    presets_->setFocusPolicy(Qt::StrongFocus);
    presets_->setIconSize(QSize(14, 14));
    // Both buttons have to exist before this call, as it draws the icons of both.
    refreshBarIcons();
    presets_->setEnabled(static_cast<bool>(actions_.openPresets));
    connect(presets_, &QPushButton::clicked, this, [this] {
        if (actions_.openPresets) actions_.openPresets();
    });
    bar->addWidget(presets_);
    column->addLayout(bar);
    return pane;
}

// Asks whether the label would show if this view were shown, so the answer also holds before the
// window is on screen.
bool WelcomeView::showsEmptyState() const { return emptyState_->isVisibleTo(this); }

// Cards are rebuilt only when the sequence of actions changes. Otherwise the same widgets stay,
// with their focus and hover, and only the done and enabled states are written. Icon and title are
// read only when a card is built.
void WelcomeView::refreshCards() {
    const std::vector<WelcomeRules::Card> list = model_.cards();
    std::vector<WelcomeRules::CardAction> kinds;
    for (const auto& card : list) kinds.push_back(card.action);
    if (kinds != cardActions_) {
        // Deletion waits for the event loop, because a refresh may come from the model while a
        // card's own click is still being handled.
        for (ActionCard* card : cards_) card->deleteLater();
        cards_.clear();
        for (const auto& card : list) {
            auto* widget = new ActionCard(QString::fromStdString(card.icon), QString::fromStdString(card.title));
            connect(widget, &QAbstractButton::clicked, this, [this, action = card.action] { run(action); });
            cardColumn_->addWidget(widget);
            cards_.push_back(widget);
        }
        cardActions_ = kinds;
    }
    // The indexes match in both cases: the cards were just built from this list, or from an
    // earlier one with the same actions in the same order.
    for (std::size_t i = 0; i < list.size(); ++i) {
        cards_[i]->setDone(list[i].done);
        cards_[i]->setEnabled(list[i].enabled);
    }
    reorderTabs();
}

void WelcomeView::refreshRecents() {
    auto* rows = static_cast<QVBoxLayout*>(recentList_->layout());
    for (RecentRow* row : rows_) row->deleteLater();
    rows_.clear();
    const std::filesystem::path home = QDir::homePath().toStdString();
    int at = 0;
    // Counting from 0 puts the new rows in the model's order, ahead of the stretch and of old rows
    // still waiting for deletion.
    for (const auto& item : model_.recents()) {
        auto* row = new RecentRow(item, home);
        // The path is captured by value, so the handler does not depend on the model's list
        // staying as it is.
        connect(row, &QAbstractButton::clicked, this, [this, url = item.url] {
            if (actions_.openRecent) actions_.openRecent(url);
        });
        rows->insertWidget(at++, row);
        rows_.push_back(row);
    }
    // The list and the empty label share one place in the pane, so exactly one of them is shown.
    const bool empty = rows_.empty();
    recentScroll_->setVisible(!empty);
    emptyState_->setVisible(empty);
    reorderTabs();
}

// Links neighbours pair by pair, so the order of the calls is the tab order. With no cards and no
// rows, the close button leads straight to the menu button.
void WelcomeView::reorderTabs() {
    // Top to bottom, left to right: close, cards, recent rows, presets.
    QWidget* previous = close_;
    auto chain = [&previous](QWidget* next) {
        setTabOrder(previous, next);
        previous = next;
    };
    for (ActionCard* card : cards_) chain(card);
    for (RecentRow* row : rows_) chain(row);
    // The menu button comes before Presets because it stands to its left in the bar.
    chain(menuButton_);
    chain(presets_);
}

void WelcomeView::run(WelcomeRules::CardAction action) {
    using A = WelcomeRules::CardAction;
    switch (action) {
        case A::open:
            if (actions_.open) actions_.open();
            break;
        case A::setupAgents:
            if (actions_.setupAgents) actions_.setupAgents();
            break;
        // Both of these install with true; only the project card passes false.
        case A::updateEngine:
        case A::installGlobally: model_.installAll(true); break;
        case A::installForProject: model_.installAll(false); break;
    }
}

void WelcomeView::refreshBarIcons() {
    // Drawn in the buttons' text colours, so they follow the appearance and
    // fade with their button.
    auto tinted = [](QPushButton* button, const std::function<void(QPainter&, const QColor&)>& draw) {
        QIcon icon;
        for (auto [mode, group] :
             {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
            // The symbol is drawn at 32 pixels and shown at 14 points, so it stays sharp up to a
            // pixel ratio of 2, which needs 28.
            QImage symbol(32, 32, QImage::Format_ARGB32_Premultiplied);
            symbol.fill(Qt::transparent);
            QPainter p(&symbol);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p, button->palette().color(group, QPalette::ButtonText));
            // Painting has to end before the image is turned into a pixmap.
            p.end();
            icon.addPixmap(QPixmap::fromImage(symbol), mode);
        }
        button->setIcon(icon);
    };
    tinted(presets_, [](QPainter& p, const QColor& color) {
        Symbols::paint(p, QStringLiteral("sparkles.rectangle.stack"), QRectF(0, 0, 32, 32), color);
    });
    tinted(menuButton_, [](QPainter& p, const QColor& color) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {7.0, 16.0, 25.0}) p.drawEllipse(QPointF(x, 16), 3, 3);
    });
}

// Palette events can arrive before the right pane is built. The menu button is created before
// Presets, so a set presets_ means both are there.
void WelcomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // After the children have taken the new palette too.
    if (event->type() == QEvent::PaletteChange && presets_)
        QMetaObject::invokeMethod(this, &WelcomeView::refreshBarIcons, Qt::QueuedConnection);
}

void WelcomeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(leftPaneColor(), colorScheme(this)));
}

// Runs whenever the view is shown, not just the first time, so the model may get appear()
// repeatedly.
void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appear();
}

void WelcomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    close_->raise();
}

// Panes and labels let presses pass to their parent, so they end up here, while the buttons keep
// theirs. Without a native window handle, the press gets the default handling.
void WelcomeView::mousePressEvent(QMouseEvent* event) {
    // The panel has no title bar: its background moves the window.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace klipo
