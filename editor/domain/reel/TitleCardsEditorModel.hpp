#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "editor/domain/reel/ReelEditingContext.hpp"

namespace klipo {

// Edits the title cards. Every edit is one document update, also when its
// index is out of range, except `deleteCard` and `setCardEmphasis`, which
// then do nothing at all.
class TitleCardsEditorModel : public QObject {
    Q_OBJECT

public:
    explicit TitleCardsEditorModel(ReelEditingContext context);

    const std::vector<TitleCard>& titleCards() const { return context_.document->spec().titleCards; }

    // The new card's index: always the last.
    std::int64_t addCard(const TitleCardAnchor& anchor);
    // Whether a card was removed.
    bool deleteCard(std::int64_t i);
    void moveCard(std::int64_t i, double toInsertionPreCut);
    void setCardDuration(double seconds, std::int64_t i);
    void setCardBackground(std::optional<BackgroundFill> fill, std::int64_t i);
    void setCardHeadlineText(const std::string& text, std::int64_t i);
    void setCardSublineText(const std::string& text, std::int64_t i);
    void setCardPreset(const std::string& presetID, bool subline, std::int64_t i);
    void setCardFont(const FontOption& font, bool subline, std::int64_t i);
    void setCardEmphasis(const std::map<std::int64_t, EmphasisToken>& wordTokens, bool subline, std::int64_t i);
    void updateCardEmphasisStyle(bool subline, std::int64_t i, const std::function<void(EmphasisStyle&)>& change);

private:
    void update(const std::function<void(EffectsSpec&)>& change) { context_.document->update(change); }

    ReelEditingContext context_;
};

}  // namespace klipo
