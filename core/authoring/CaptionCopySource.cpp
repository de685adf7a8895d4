/*
 * Writes caption lines from the contexts alone, falling back from the best wording to the
 * plainest: the author's text, the label, the identifier in words, and last a verb for the
 * interaction. The provided source asks its humanized one, a context at a time, wherever the
 * author's text is missing or blank. Both give each context a line; contexts that share an index
 * overwrite one another, the last one staying.
 */
#include "core/authoring/CaptionCopySource.hpp"

#include "core/support/Text.hpp"
#include "core/typography/CharacterKinds.hpp"

namespace klipo {

std::string_view HumanizedCopySource::verb(Interaction interaction) {
    switch (interaction) {
        case Interaction::tap: return "select";
        case Interaction::longPress: return "press and hold";
        case Interaction::navPush: return "open";
        case Interaction::navPop: return "go back";
        case Interaction::sheetPresent: return "open";
        case Interaction::sheetDismiss: return "close";
        case Interaction::toggle: return "toggle";
        case Interaction::textEntry: return "type";
        case Interaction::scroll: return "scroll";
        case Interaction::swipe: return "swipe";
        case Interaction::listSelection: return "select";
    }
    // Reached only by a value outside the named cases. With no default label, a compiler can warn
    // when a new interaction is not handled.
    return "select";
}

std::string HumanizedCopySource::humanize(std::string_view identifier) {
    std::string out;
    // Whether the previous character was a lower-case letter or a number:
    // only then does a capital start a new word.
    bool afterLowerOrNumber = false;
    for (const std::string& character : Text::graphemeClusters(identifier)) {
        if (character == "-" || character == "_" || character == ".") {
            out += ' ';
            afterLowerOrNumber = false;
        } else if (afterLowerOrNumber && CharacterKinds::isUppercase(character)) {
            out += ' ';
            out += Text::lowercased(character);
            // Cleared so that a capital right after this one joins the same word: "myURL" gives
            // "my url".
            afterLowerOrNumber = false;
        } else {
            out += Text::lowercased(character);
            // A number lets the next capital split just as a lower-case letter does: "row2Title"
            // gives "row2 title".
            afterLowerOrNumber = CharacterKinds::isLowercase(character) || CharacterKinds::isNumber(character);
        }
    }
    std::string joined;
    std::size_t start = 0;
    // Drops the empty pieces left by leading, trailing or doubled separators: "_save__button"
    // gives "save button".
    while (start <= out.size()) {
        std::size_t space = out.find(' ', start);
        if (space == std::string::npos) space = out.size();
        if (space > start) {
            if (!joined.empty()) joined += ' ';
            joined.append(out, start, space - start);
        }
        start = space + 1;
    }
    return CharacterKinds::trimmedHorizontal(joined);
}

std::string HumanizedCopySource::line(const CaptionBeatContext& context) const {
    std::string chosen;
    // A label of nothing but blanks counts as no label.
    std::string label = context.label ? CharacterKinds::trimmedHorizontal(*context.label) : std::string();
    if (!label.empty()) {
        chosen = label;
    } else {
        std::string words = humanize(context.identifier);
        // An identifier of separators alone, such as "--", leaves no words, so the verb steps in.
        if (words.empty())
            chosen = verb(context.interaction);
        else if (context.interaction == Interaction::textEntry)
            chosen = context.textValue && !context.textValue->empty() ? "Enter " + *context.textValue
                                                                      : "Type " + words;
        else
            chosen = words;
    }
    return CharacterKinds::capitalizedFirst(chosen);
}

CaptionLines HumanizedCopySource::captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone,
                                               std::int64_t) const {
    CaptionLines lines;
    for (const auto& context : beats) lines[context.stepIndex] = line(context);
    return lines;
}

CaptionLines ProvidedCopySource::captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone,
                                              std::int64_t) const {
    CaptionLines lines;
    for (const auto& context : beats) {
        // Trimmed before the test, so blank text falls back too; text that is kept is not
        // capitalized.
        std::string provided = context.providedText ? Text::trimmed(*context.providedText) : std::string();
        lines[context.stepIndex] = provided.empty() ? fallback_.line(context) : provided;
    }
    return lines;
}

}  // namespace klipo
