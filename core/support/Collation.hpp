#pragma once

#include <memory>
#include <string_view>

namespace klipo {

// Orders text as a reader of the user's language expects, ignoring case
// (but not accents): the order of names in a list. Not for two threads at once.
class CaseInsensitiveCollator {
public:
    CaseInsensitiveCollator();
    ~CaseInsensitiveCollator();
    CaseInsensitiveCollator(const CaseInsensitiveCollator&) = delete;
    CaseInsensitiveCollator& operator=(const CaseInsensitiveCollator&) = delete;

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    // UTF-8; without a collator for the language, the root order.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct State;  // keeps ICU's headers out of this one
    std::unique_ptr<State> state_;
};

// Whether `text` contains `part`, ignoring case as the user's language does
// (Turkish "I" finds "ı"); both in canonical form. UTF-8. An empty part is
// contained in everything.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

}  // namespace klipo
