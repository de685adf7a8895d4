#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flow/FlowStep.hpp"
#include "core/support/JsonEnum.hpp"

namespace klipo {

// The voice a copy source is asked to write in. Read and written as its
// name; an unrecognised name fails to read.
enum class CaptionTone { marketing, terse, friendly };

template <>
struct JsonEnum<CaptionTone> {
    static constexpr std::string_view typeName = "CaptionTone";
    static constexpr std::pair<CaptionTone, std::string_view> cases[] = {
        {CaptionTone::marketing, "marketing"},
        {CaptionTone::terse, "terse"},
        {CaptionTone::friendly, "friendly"},
    };
};


// What is known about one captioned moment of a recording.
struct CaptionBeatContext {
    std::int64_t stepIndex = 0;  // the key of the returned line
    Interaction interaction = Interaction::tap;
    // The target's identifier; for a bare recording the event's label or type.
    std::string identifier;
    std::optional<std::string> label;
    std::optional<std::string> textValue;
    std::optional<std::string> stateDescription;
    std::optional<std::string> screen;        // the root view the flow starts on
    std::optional<std::string> providedText;  // written by the flow's author

    CaptionBeatContext(std::int64_t stepIndex, Interaction interaction, std::string identifier,
                       std::optional<std::string> label, std::optional<std::string> textValue,
                       std::optional<std::string> stateDescription, std::optional<std::string> screen,
                       std::optional<std::string> providedText)
        : stepIndex(stepIndex),
          interaction(interaction),
          identifier(std::move(identifier)),
          label(std::move(label)),
          textValue(std::move(textValue)),
          stateDescription(std::move(stateDescription)),
          screen(std::move(screen)),
          providedText(std::move(providedText)) {}

    bool operator==(const CaptionBeatContext&) const = default;
};

using CaptionLines = std::map<std::int64_t, std::string>;

// Writes one line of copy per captioned step. A source may leave out steps it
// has nothing for and may return lines longer than `maxWords` (the caller
// trims). It may throw; the caller passes the error on unchanged. Sources may
// be slow, so callers run caption authoring off the UI thread.
class CaptionCopySource {
public:
    virtual ~CaptionCopySource() = default;
    virtual CaptionLines captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone tone,
                                      std::int64_t maxWords) const = 0;
};

// A line from what the step shows: its label, its identifier in words, or a
// verb for the interaction. Ignores tone and word limit.
class HumanizedCopySource final : public CaptionCopySource {
public:
    CaptionLines captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone tone,
                              std::int64_t maxWords) const override;

    std::string line(const CaptionBeatContext& context) const;

    // A code identifier as lower-case words: "saveButton" → "save button",
    // "settings_row.title" → "settings row title"; runs of capitals stay one word.
    static std::string humanize(std::string_view identifier);

private:
    static std::string_view verb(Interaction interaction);
};

// The flow author's caption where there is one, else the humanized line.
class ProvidedCopySource final : public CaptionCopySource {
public:
    CaptionLines captionLines(const std::vector<CaptionBeatContext>& beats, CaptionTone tone,
                              std::int64_t maxWords) const override;

private:
    HumanizedCopySource fallback_;
};

}  // namespace klipo
