#pragma once

#include <filesystem>

// The program that renders the windows for the README: each window registers a function
// that shows it offscreen (with real signal or its defaults) and saves it as
// OUT_DIR/<program>.png.
namespace tonlark::screenshots {

// `sourceDir` holds samples/; the picture goes into `outDir`. False when it failed.
using RenderFunction = bool (*)(const std::filesystem::path& sourceDir,
                                const std::filesystem::path& outDir);

// A static Registration in a window's screenshot file adds it to the program.
struct Registration {
  Registration(const char* program, RenderFunction render);
};

}  // namespace tonlark::screenshots
