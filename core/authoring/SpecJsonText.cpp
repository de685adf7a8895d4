/*
 * Carries a composition between its in-memory form and the JSON text a user edits, and puts
 * failures into words. Decoding checks the raw text first, then parses it, then tries to replace
 * beat references and, given a bundle, mark references with resolved values. A resolving pass that
 * reports an error leaves the spec as it was before that pass, and the decode still succeeds.
 * Parse failures go through the message builder, so the string side of the result is the message
 * itself.
 */
#include "core/authoring/SpecJsonText.hpp"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/composition/CompositionBeats.hpp"
#include "core/composition/CompositionMarks.hpp"
#include "core/composition/CompositionTimeline.hpp"
#include "core/project/CompositionProjectBundle.hpp"
#include "core/support/Failure.hpp"
#include "core/support/JsonCoding.hpp"
#include "core/support/JsonError.hpp"
#include "core/support/NumberText.hpp"

namespace klipo::SpecJsonText {

namespace {

// U8_NEXT moves the index past one code point and yields a negative value for an ill-formed or
// cut-off sequence. Empty text passes here and is left to the parser.
bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Findings of other levels do not count, so a pass that merely warns is still taken.
bool hasError(const std::vector<CompositionLint::Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const CompositionLint::Finding& f) {
        return f.level == CompositionLint::Finding::Level::error;
    });
}

}  // namespace

std::string text(const CompositionSpec& spec) {
    try {
        return JsonEncoder::bundle().encode(spec);
    } catch (const EncodingError&) {
        return "{}";
    }
}

std::variant<CompositionSpec, std::string> decode(std::string_view text,
                                                  const std::optional<std::filesystem::path>& bundle) {
    // The reader's own cap: text the bundle could not be opened with is not
    // taken from the editor either.
    if (text.size() > CompositionProjectBundle::maxSpecBytes)
        return fmt::format("The composition document is larger than {} MiB.",
                           CompositionProjectBundle::maxSpecBytes >> 20);
    // Runs after the size cap, so the scan never walks more than maxSpecBytes.
    if (!isValidUTF8(text)) return std::string("Text is not valid UTF-8.");
    CompositionSpec spec;
    try {
        // Qualified because the plain name would find this namespace's own decode, which hides the
        // template.
        spec = klipo::decode<CompositionSpec>(text);
    } catch (...) {
        // The pointer is never null inside a handler, which decodeErrorMessage relies on.
        return decodeErrorMessage(std::current_exception());
    }
    // Beats go first, so the mark pass sees their resolved spec. The findings themselves are
    // dropped: on an error the references stay in the returned spec.
    if (CompositionBeats::containsBeatRefs(spec)) {
        CompositionBeats::Result beats = CompositionBeats::resolve(spec);
        if (!hasError(beats.findings)) spec = std::move(beats.spec);
    }
    if (bundle && CompositionMarks::containsMarkRefs(spec)) {
        CompositionMarks::Result marks = CompositionMarks::resolve(spec, *bundle);
        if (!hasError(marks.findings)) spec = std::move(marks.spec);
    }
    return spec;
}

// Rethrows to recover the error's type, since an exception_ptr cannot be inspected directly. The
// pointer must not be null.
std::string decodeErrorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DecodingError& e) {
        std::string message;
        switch (e.kind) {
            case DecodingError::Kind::typeMismatch:
            case DecodingError::Kind::valueNotFound:
                message = e.debugDescription;
                message += " (at ";
                message += e.pathString();
                message += ")";
                return message;
            case DecodingError::Kind::keyNotFound:
                message = "Missing key \"";
                message += e.key;
                message += "\" at ";
                message += e.pathString();
                message += ".";
                return message;
            case DecodingError::Kind::dataCorrupted:
                message = "Invalid JSON \u2014 ";
                message += e.debugDescription;
                return message;
        }
        // Reached when the kind matches none of the cases above.
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

std::string inMemoryStatus(const CompositionSpec& spec) {
    std::string status = std::to_string(spec.output.widthPx);
    status += "\u00d7";
    status += std::to_string(spec.output.heightPx);
    status += " \u2014 ";
    status += NumberText::fixed(CompositionTimeline(spec).totalSec(), 2);
    status += "s";
    return status;
}

}  // namespace klipo::SpecJsonText
