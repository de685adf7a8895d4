#include "editor/domain/models/EditorModelSupport.hpp"

#include <stdexcept>

namespace klipo {

std::string errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace klipo
