/*
 * Runs the program through run_app, passing no server options.
 */
#include "lib/app.hpp"

int main(int argc, char** argv) { aw::app::run_app(argc, argv); }
