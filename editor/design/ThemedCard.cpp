#include "editor/design/ThemedCard.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include "core/support/Text.hpp"
#include "editor/design/ControlTheme.hpp"
#include "editor/design/Painting.hpp"
#include "editor/design/ThemeEnvironment.hpp"
#include "editor/design/ThemedLabel.hpp"
#include "editor/design/Typography.hpp"

namespace klipo {

QString ThemedCard::caption(const QString& title) {
    return QString::fromStdString(Text::uppercased(title.toStdString()));
}

ThemedCard::ThemedCard(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(title), content_(content) {
    QFont font = Typography::font(TextStyle::caption2, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.3);
    caption_ = new ThemedLabel(caption(title), font, &ControlTheme::secondaryColor, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_, 0, Qt::AlignLeft);
    if (content_) {
        // Leading-aligned: content that cannot grow to the full width keeps
        // to the left instead of being centred.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(content_, 1);
        row->addStretch(0);
        layout->addLayout(row);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
    applyTheme();
}

void ThemedCard::applyTheme() {
    const ControlTheme theme = ControlTheme::of(this);
    auto* box = static_cast<QVBoxLayout*>(layout());
    const int padding = int(std::lround(theme.card.padding));
    box->setContentsMargins(padding, padding, padding, padding);
    box->setSpacing(int(std::lround(theme.density.card())));
}

void ThemedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ControlTheme theme = ControlTheme::of(this);
    themedCardChrome(painter, rect(), theme, theme.card.cornerRadius, colorScheme(this));
}

bool ThemedCard::event(QEvent* event) {
    // Polish too: a card is often built before the container that gives it
    // its theme takes it in, and a move of an ancestor reaches no card.
    if (event->type() == ThemeEvent::type() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Polish)
        applyTheme();
    return QWidget::event(event);
}

}  // namespace klipo
