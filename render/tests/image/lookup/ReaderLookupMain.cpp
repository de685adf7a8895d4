// Says which picture reader program the image library finds, as every
// program linking it finds it: its path, or why there is none.
#include <cstdio>
#include <string>
#include <variant>

#include "render/image/PictureReaderProcess.hpp"

int main() {
    const auto found = klipo::PictureReaderProcess::program();
    const std::string said =
        std::holds_alternative<std::filesystem::path>(found) ? std::get<std::filesystem::path>(found).string()
                                                             : std::get<std::string>(found);
    std::puts(said.c_str());
    return 0;
}
