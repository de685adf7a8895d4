/*
 * Compares and searches UTF-8 text with ICU by the rules of the user's locale. The collator is
 * built once and kept for later comparisons, while a search folds both of its texts anew on each
 * call. Where ICU reports a failure the code falls back to something simpler instead of raising an
 * error.
 */
#include "core/support/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace klipo {

struct CaseInsensitiveCollator::State {
    std::unique_ptr<icu::Collator> collator_;
};

namespace {

// Without a language setting ICU says en_US_POSIX, whose order is the
// bytes' order; the root locale serves such a user better.
icu::Locale userLocale() {
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    return locale;
}

// The order matters. Normalising first makes "e" plus a combining accent equal to "é". Lowercasing
// by locale comes before the general folding, which would turn a Turkish "I" into "i" instead of
// "ı"; the folding then evens out the rest, such as "ß" to "ss".
icu::UnicodeString foldedForSearch(std::string_view text, const icu::Locale& locale) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    if (const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status)) {
        // Goes into a second string so that a failure leaves the text as it was.
        icu::UnicodeString normal = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = normal;
    }
    s.toLower(locale);
    s.foldCase();
    return s;
}

}  // namespace

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part) {
    // ICU's indexOf gives -1 for an empty string, so this case has to be answered here.
    if (part.empty()) return true;
    const icu::Locale locale = userLocale();
    return foldedForSearch(text, locale).indexOf(foldedForSearch(part, locale)) >= 0;
}

CaseInsensitiveCollator::CaseInsensitiveCollator() : state_(std::make_unique<State>()) {
    auto& collator_ = state_->collator_;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = userLocale();
    collator_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator_) {
        // ICU calls return at once when handed a failed status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    // Secondary strength tells accents apart but not case.
    if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
}

CaseInsensitiveCollator::~CaseInsensitiveCollator() = default;

int CaseInsensitiveCollator::compare(std::string_view a, std::string_view b) const {
    const auto& collator_ = state_->collator_;
    // With no collator at all the bytes decide, which is still a consistent order for sorting.
    if (!collator_) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator_->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                icu::StringPiece(b.data(), int32_t(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace klipo
