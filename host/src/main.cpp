/*
 * Entry point: the result of run becomes the process exit status.
 */
#include "platform/app.hpp"

int main(int argc, char** argv) { return quillmere::run(argc, argv); }
