#pragma once
// Moved to the test-support library.
#include "aw/testing/seeded_machine.hpp"
