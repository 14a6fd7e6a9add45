// norvista-scene: the scene inspector. Shows what a scene holds, checks that
// every indexed frame is complete, saves frames as JPEG files and rebuilds a
// lost or short index from the data file.
#include <iostream>
#include <string>
#include <vector>

#include "tools/scene/SceneTool.h"

int main(int argc, char** argv) {
  try {
    return norvista::scenetool::RunSceneTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "norvista-scene: " << e.what() << "\n";
    return 1;
  }
}
