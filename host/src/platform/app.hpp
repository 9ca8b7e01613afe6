#pragma once

namespace quillmere {

// Builds and runs the application; returns the process exit status.
int run(int argc, char** argv);

}  // namespace quillmere
