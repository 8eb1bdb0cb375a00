// The Linux build's test configuration of the program: the same program with
// the hooks of lib/test_hooks.hpp.
#include "lib/app.hpp"
#include "lib/test_hooks.hpp"

int main(int argc, char** argv) { aw::app::run_app(argc, argv, aw::app::test_hook_server_options()); }
