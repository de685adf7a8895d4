// Exports a small silent movie with a sound section (so both hidden files of
// the export exist while it runs) for the runtime tests, which kill it.
// Usage: <destination> <seconds>. Writes one byte to standard output once
// the frames are being written.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "editor/domain/export/CompositionExport.hpp"
#include "editor/domain/runtime/RendererExportEngine.hpp"

int main(int argc, char** argv) {
    using namespace klipo;
    if (argc != 3) {
        std::fputs("usage: export-helper <destination> <seconds>\n", stderr);
        return 2;
    }
    CompositionExport::Job job;
    CompositionScene scene;
    scene.durationSec = std::stod(argv[2]);
    job.spec.scenes = {scene};
    job.spec.output = {64, 64, 10};
    job.spec.audio = CompositionAudio{};
    job.destination = argv[1];
    bool said = false;
    try {
        RendererExportEngine engine;
        CompositionExport::run(job, engine, [&](double) {
            if (said) return;
            said = true;
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &byte, 1);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
